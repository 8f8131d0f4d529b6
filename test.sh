#!/usr/bin/env bash
# Installs what Sonabel needs, builds it and runs every test, several at a time.
#   ./test.sh             the normal build, in build-test/
#   ./test.sh --sanitize  the same suite built with AddressSanitizer and UBSan, in build-sanitize/
#   ./test.sh --tsan      every test where threads meet (the file services, the sound service,
#                         the window and its controls, the program's entry) under
#                         ThreadSanitizer, in build-tsan/
# After the build, one of these may follow:
#   --build-only          stop after the build (.ci/run builds one tree while another is tested)
#   --no-build            test what the last build left, without building again
# Ninja builds when it is installed, ccache caches compiles when it is installed; neither is
# needed. SONABEL_TEST_JOBS sets how many tests run at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
start=$SECONDS

labels=()
case "${1:-}" in
  "" | --build-only | --no-build) build=$here/build-test; flags=() ;;
  --sanitize) build=$here/build-sanitize; flags=(-DSONABEL_SANITIZE=ON); shift ;;
  --tsan)
    build=$here/build-tsan; flags=(-DSONABEL_TSAN=ON)
    # Not the tests in a real X server: the system's X libraries take and release their locks
    # across libraries the sanitizer cannot pair up, and those tests start no threads of ours.
    # Not tst_filecopy: it starts its helper as nobody in a child process, and ThreadSanitizer
    # refuses every thread the test starts after that fork.
    labels=(-L '^(files|sound|forms|vcl|app)$' -LE '^x11$' -E '^tst_filecopy$')
    # ThreadSanitizer slows every thread several times over; SDL's disk driver then takes a
    # period every 30 ms instead of every 10.7, so the playback worker keeps up. The tests
    # measure sound in captured frames, not in wall time, so they judge the same sound.
    export SDL_DISKAUDIODELAY=30
    shift ;;
  *) echo "usage: $0 [--sanitize|--tsan] [--build-only|--no-build]" >&2; exit 2 ;;
esac
step=${1:-}
case "$step" in
  "" | --build-only | --no-build) ;;
  *) echo "usage: $0 [--sanitize|--tsan] [--build-only|--no-build]" >&2; exit 2 ;;
esac

say() { echo "test.sh: $* ($((SECONDS - start)) s)"; }

if [ "$step" != --no-build ]; then
  "$here/scripts/install-deps.sh"
  generator=()
  if command -v ninja >/dev/null; then
    generator=(-G Ninja)
    # A tree configured earlier with another generator cannot switch; its cache is remade.
    if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
      rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
  fi
  cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSONABEL_TESTS=ON "${flags[@]}" >/dev/null
  cd "$build"
  if [ "${#labels[@]}" -eq 0 ]; then
    cmake --build . -j"$(nproc)"
  else
    # Only the chosen tests are built: each test is a target of the same name.
    mapfile -t targets < <(ctest -N "${labels[@]}" | sed -n 's/^ *Test *#[0-9]*: *//p')
    cmake --build . -j"$(nproc)" --target "${targets[@]}"
  fi
  say "built $(basename "$build")"
  [ "$step" = --build-only ] && exit 0
fi

cd "$build"
# Most tests spend their time waiting on a sound device that plays in real time, a volume
# that answers slowly or a window that paints, not computing: twice as many at once as there
# are cores keeps the cores busy. Tests that need the machine to themselves say so with a
# resource lock (RUN_SERIAL), and ctest keeps them apart.
jobs=${SONABEL_TEST_JOBS:-$(($(nproc) * 2))}
status=0
ctest --output-on-failure -j"$jobs" "${labels[@]}" || status=$?
say "tested $(basename "$build")"
exit "$status"
