#!/bin/sh
# The Python checks, with the configuration of setup.cfg: flake8 on the
# companion, the tools and the tests, mypy on the companion and the tools.
# Any finding fails; CI runs this before anything is built.
set -e
cd "$(dirname "$0")/.."
/usr/bin/python3 -m flake8 companion/orbilla_dxf companion/orbilla-dxf tools tests
/usr/bin/python3 -m mypy
