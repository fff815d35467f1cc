#!/bin/sh
# Runs every fuzz target at once, one core each, for SECONDS (default 600),
# from its corpus in fuzz/corpus/<target>; new inputs, logs and any crashing
# input go to WORK (default fuzz/corpus-work/). Build first:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DORBILLA_FUZZ=ON -DORBILLA_BENCH=OFF
#   cmake --build build-fuzz -j
# Usage: fuzz/run.sh [SECONDS] [BUILD] [WORK]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$(cd "${2:-$root/build-fuzz}" && pwd)
work=${3:-$root/fuzz/corpus-work}
mkdir -p "$work"
work=$(cd "$work" && pwd)
pids=""
for target in readdxf readpts readcoef dialogue numread numwrite; do
  # The DXF reader needs room for 2001 vertices; the others do with less.
  case $target in readdxf) len=40000 ;; readpts) len=8192 ;; *) len=4096 ;; esac
  mkdir -p "$work/$target"
  # Absolute paths: the targets change into a private working folder.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=$len \
    -print_final_stats=1 -artifact_prefix="$work/crash-$target-" \
    "$work/$target" "$root/fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
  pids="$pids $!"
done
status=0
for pid in $pids; do wait "$pid" || status=1; done
for target in readdxf readpts readcoef dialogue numread numwrite; do
  printf '%-9s %s\n' "$target" "$(grep -E '^Done' "$work/$target.log" || echo 'FINDING, see the log')"
done
ls "$work"/crash-* 2>/dev/null && status=1
exit $status
