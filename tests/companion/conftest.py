"""Fixtures of the companion's tests: its modules importable, for the tests
that call them directly, and the source tree's orbilla-dxf as an argument
list."""
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "companion"))


@pytest.fixture(scope="session")
def companion_command(root):
    """The source tree's orbilla-dxf, as an argument list."""
    return [os.path.join(root, "companion", "orbilla-dxf")]
