#!/bin/sh
# Runs clang-tidy with the checks of .clang-tidy over the program's sources
# (src/), JOBS files at a time (default: one per processor), and fails on
# any finding. The compile database comes from a build folder of its own,
# build-tidy/, only configured: nothing is compiled.
# Usage: tools/tidy.sh [JOBS]
set -e
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DORBILLA_TESTS=OFF -DORBILLA_BENCH=OFF >/dev/null
exec run-clang-tidy-14 -p build-tidy -j "$jobs" -quiet "^$(pwd)/src/.*[.]cpp\$"
