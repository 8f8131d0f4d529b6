#!/usr/bin/env bash
# Installs what Sonabel needs, builds it and runs every test.
#   ./test.sh             the normal build, in build-test/
#   ./test.sh --sanitize  the same suite built with AddressSanitizer and UBSan, in build-sanitize/
#   ./test.sh --tsan      the sound service's and the window tests under ThreadSanitizer, in
#                         build-tsan/: those are where threads meet (the playback worker, SDL's
#                         callback, the copy dialog's thread, the window)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

labels=()
case "${1:-}" in
  "") build=$here/build-test; flags=() ;;
  --sanitize) build=$here/build-sanitize; flags=(-DSONABEL_SANITIZE=ON) ;;
  --tsan)
    build=$here/build-tsan; flags=(-DSONABEL_TSAN=ON -DSONABEL_BENCH=OFF)
    # Not the tests in a real X server: the system's X libraries take and release their locks
    # across libraries the sanitizer cannot pair up, and those tests start no threads of ours.
    labels=(-L '^(files|sound|forms|vcl|app)$' -LE '^x11$' -E '^tst_filecopy$')
    # ThreadSanitizer slows every thread several times over; SDL's disk driver then takes a
    # period every 30 ms instead of every 10.7, so the playback worker keeps up. The tests
    # measure sound in captured frames, not in wall time, so they judge the same sound.
    export SDL_DISKAUDIODELAY=30 ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONABEL_TESTS=ON "${flags[@]}"
cd "$build"
if [ "${#labels[@]}" -eq 0 ]; then
  cmake --build . -j"$(nproc)"
else
  # Only the chosen tests are built: each test is a target of the same name.
  mapfile -t targets < <(ctest -N "${labels[@]}" | sed -n 's/^ *Test *#[0-9]*: *//p')
  cmake --build . -j"$(nproc)" --target "${targets[@]}"
fi
ctest --output-on-failure "${labels[@]}"
