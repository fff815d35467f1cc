"""adatta's steps read a run's files once and work its figures out once: a
reader marked read_once gives back what it read of a file it already
read, unchanged, and reads anew a file rewritten meanwhile (orbilla run
again, the companion's own atomic write), one read elsewhere, or one whose
reading failed; a computation marked worked_once works anew on other
values, a zero of the other sign among them."""
import numpy as np
import pytest

from orbilla_dxf.core.atomic_write import write_atomically
from orbilla_dxf.core.fault import Fault
from orbilla_dxf.core.read_once import read_once, reading_once, worked_once


@pytest.fixture
def counted():
    """A reader of a file's text that counts its readings."""
    readings = []

    @read_once
    def read(path, *more):
        readings.append(path)
        with open(path) as f:
            text = f.read()
        if text == "guasto":
            raise Fault(f"'{path}' guasto")
        return [text, *more]
    return read, readings


def rewrite_in_place(path):
    with open(path, "w") as f:
        f.write("due, piu' lungo")


def rewrite_atomically(path):
    write_atomically(str(path), b"tre")


def rename_other(path):
    path.with_name("altro.txt").write_text("uno")
    path.with_name("altro.txt").replace(path)


@pytest.mark.parametrize("change", [rewrite_in_place, rewrite_atomically, rename_other])
def test_a_changed_file_is_read_anew(tmp_path, counted, change):
    read, readings = counted
    path = tmp_path / "orbilla.txt"
    path.write_text("uno")
    with reading_once():
        first = read(str(path))
        assert read(str(path)) is first
        change(path)
        again = read(str(path))
    assert len(readings) == 2
    assert again == [path.read_text()]


def test_other_arguments_and_other_files_are_other_readings(tmp_path, counted):
    read, readings = counted
    one, two = tmp_path / "a.txt", tmp_path / "b.txt"
    one.write_text("uno")
    two.write_text("uno")
    shared = {"k": 1}   # unhashable, taken by identity
    with reading_once():
        assert read(str(one), shared) == read(str(one), shared) == ["uno", shared]
        read(str(one), {"k": 1})
        read(str(two), shared)
    assert readings == [str(one), str(one), str(two)]


def test_outside_a_run_and_after_it_every_call_reads(tmp_path, counted):
    read, readings = counted
    path = tmp_path / "orbilla.txt"
    path.write_text("uno")
    read(str(path))
    read(str(path))
    with reading_once():
        with reading_once():
            read(str(path))
        # The inner block shares the outer one's readings.
        read(str(path))
    read(str(path))
    assert len(readings) == 4


def test_a_failed_reading_fails_again(tmp_path, counted):
    read, readings = counted
    path = tmp_path / "orbilla.txt"
    path.write_text("guasto")
    with reading_once():
        for _ in range(2):
            with pytest.raises(Fault, match="guasto"):
                read(str(path))
        missing = tmp_path / "manca.txt"
        for _ in range(2):
            with pytest.raises(FileNotFoundError):
                read(str(missing))
    assert len(readings) == 4


def test_a_computation_is_remembered_by_the_values_it_is_given():
    worked = []

    @worked_once
    def total(points, *, scale=1.0):
        worked.append(points.copy())
        return float(points.sum()) * scale

    points = np.array([[1.0, 2.0], [3.0, 4.0]])
    with reading_once():
        assert total(points) == total(points.copy()) == 10.0
        # Another value, another scale, a zero of the other sign: worked anew.
        assert total(points + 1) == 14.0
        assert total(points, scale=2.0) == 20.0
        total(np.array([[-0.0, 0.0]]))
        total(np.array([[0.0, 0.0]]))
    total(points)
    assert len(worked) == 6
