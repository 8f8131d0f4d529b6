#!/usr/bin/env bash
# Runs the end-to-end tests of an existing build while every core is kept busy, so a test that
# waits a fixed time instead of for its condition shows itself here rather than on a loaded
# machine. Two tests run at once beside one busy loop per core. The bad-input corpus is left
# out: it waits for conditions like the rest, and its minutes are spent once, in ./test.sh.
#   scripts/e2e-under-load.sh [BUILD_DIR]   (default: build-test, as ./test.sh leaves it)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-test}
[[ -f $build/CTestTestfile.cmake ]] || { echo "no ctest build in $build: run ./test.sh first" >&2; exit 2; }

loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_loops EXIT
for _ in $(seq "$(nproc)"); do
  ( while :; do :; done ) &
  loops+=("$!")
done

echo "end-to-end tests beside ${#loops[@]} busy loop(s)"
ctest --test-dir "$build" -L e2e -LE corpus -j2 --output-on-failure
