#!/usr/bin/env bash
# Installs what Sonabel needs, builds it and runs every test.
#   ./test.sh             the normal build, in build-test/
#   ./test.sh --sanitize  the same suite built with AddressSanitizer and UBSan, in build-sanitize/
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

case "${1:-}" in
  "") build=$here/build-test; flags=() ;;
  --sanitize) build=$here/build-sanitize; flags=(-DSONABEL_SANITIZE=ON) ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONABEL_TESTS=ON "${flags[@]}"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure
