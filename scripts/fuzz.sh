#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 in build-fuzz and runs each for the given number of
# seconds (default 60). Exits non-zero when a target crashes, hangs or reports a sanitizer error;
# the input that did it is left in build-fuzz/fuzz/artifacts/.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONABEL_FUZZ=ON -DSONABEL_TESTS=OFF -DSONABEL_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_wave_header fuzz_sound_decode -j2

status=0
for target in fuzz_wave_header fuzz_sound_decode; do
  corpus="$build/fuzz/corpus/$target"
  artifacts="$build/fuzz/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus"; then
    echo "fuzz: $target FAILED; inputs in $artifacts" >&2
    status=1
  fi
done
exit "$status"
