#!/bin/sh
# Formats the project's C++ sources (src, tests, bench, fuzz) with the
# .clang-format at the top of the tree. With --check nothing is changed: it
# fails, naming each file and line, when a file is not formatted.
set -e
cd "$(dirname "$0")/.."
sources() {
    git ls-files -z 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' \
        'fuzz/*.cpp' 'fuzz/*.hpp'
}
case "$1" in
    --check) sources | xargs -0 -r clang-format --dry-run -Werror ;;
    "") sources | xargs -0 -r clang-format -i ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
