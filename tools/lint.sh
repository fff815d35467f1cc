#!/bin/sh
# The Python checks, with the configuration of setup.cfg: flake8 on the
# companion, the tools and the tests, mypy on the companion and the tools;
# then shellcheck on every shell script, a file git tracks whose first line
# runs sh or bash, so that a new one is checked without being listed here.
# Any finding fails; CI runs this before anything is built.
set -e
cd "$(dirname "$0")/.."
/usr/bin/python3 -m flake8 companion/orbilla_dxf companion/orbilla-dxf tools tests
/usr/bin/python3 -m mypy
scripts=$(git ls-files | while IFS= read -r file; do
    case $(head -c 80 "$file" | head -n 1) in
        '#!/bin/sh'* | '#!/bin/bash'* | '#!/usr/bin/env sh'* | '#!/usr/bin/env bash'*) printf '%s\n' "$file" ;;
    esac
done)
# None found means the search above is broken, not that all is well.
if [ -z "$scripts" ]; then
    echo "$0: no shell scripts found" >&2
    exit 1
fi
printf '%s\n' "$scripts" | xargs -d '\n' shellcheck
