"""Fixtures of the script tests (tests/e2e, tests/companion, tests/interop,
tests/package): the built program, the source tree, a scratch folder,
and, once per test file, the two-curve example's run and its far copy.
tests/companion/conftest.py adds the companion's own.

ctest runs each test file under pytest with --orbilla naming the built
program (tests/CMakeLists.txt); by hand, from the source tree:
PYTHONPATH=tests:tests/reference /usr/bin/python3 -B -m pytest -p no:cacheprovider \
    tests/e2e/test_fit.py --orbilla build/orbilla"""
import os

import pytest

from runs import runexample

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pytest_addoption(parser):
    parser.addoption("--orbilla", default=os.path.join(ROOT, "build", "orbilla"),
                     help="the orbilla program under test (default: build/orbilla of the source tree)")


def pytest_configure(config):
    # Generated cases must not leave a database in the source tree, nor fail
    # on a slow shared machine for their time alone.
    try:
        from hypothesis import settings
    except ImportError:
        return
    settings.register_profile("orbilla", database=None, deadline=None)
    settings.load_profile("orbilla")


@pytest.fixture(scope="session")
def orbilla(request):
    """The absolute path of the program under test."""
    path = os.path.abspath(request.config.getoption("--orbilla"))
    if not os.access(path, os.X_OK):
        pytest.fail(f"no program to test at {path}: build it first or give --orbilla")
    return path


@pytest.fixture(scope="session")
def root():
    """The source tree."""
    return ROOT


@pytest.fixture
def scratch(tmp_path):
    """A fresh empty folder for one test, removed by pytest afterwards."""
    return str(tmp_path)


@pytest.fixture(scope="module")
def example_run(orbilla, root, tmp_path_factory):
    """The run folder of the two-curve example, run once per test file in a
    fresh copy of the examples, as the README's first command runs it."""
    folder, r = runexample(orbilla, root, str(tmp_path_factory.mktemp("example")), "duecurve.risposte")
    assert r.rc == 0, f"example run: exit status {r.rc}, {r.errtext.strip()}"
    return folder


def shifted(folder, source, name, dx, dy, stretch):
    """A copy of the drawing `source` stretched upright by `stretch` and
    moved by (dx, dy), far from the origin: one that no page laid at the
    origin shows."""
    import ezdxf

    doc = ezdxf.readfile(source)
    for e in doc.modelspace():
        e.scale(1, stretch, 1)
        e.translate(dx, dy, 0)
    doc.saveas(os.path.join(folder, name))


@pytest.fixture(scope="module")
def example_drawings(example_run):
    """The two-curve example's run folder with lontano.dxf beside its
    orbilla.dxf: the same drawing stretched upright and moved far from the
    origin, where no page laid at the origin shows it."""
    shifted(example_run, os.path.join(example_run, "orbilla.dxf"), "lontano.dxf", 25000.0, -8000.0, 3.0)
    return example_run
