#!/usr/bin/env bash
# Builds Sonabel's Debian package from a fresh release configuration in build-package and
# prints the path of the .deb on standard output (everything else goes to standard error),
# so that `deb=$(scripts/package.sh)` works.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$source_dir/build-package

# Optimised as Debian builds its own packages (-O2 with debug information, stripped when
# packed), which is also how the test build compiles: with ccache, the package reuses its
# compiles instead of making them again.
generator=()
if command -v ninja >/dev/null && [ ! -f "$build_dir/Makefile" ]; then generator=(-G Ninja); fi
cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONABEL_TESTS=OFF -DSONABEL_BENCH=OFF -DSONABEL_FUZZ=OFF \
  -DSONABEL_SANITIZE=OFF -DSONABEL_TSAN=OFF >&2
if [ ! -f "$build_dir/CPackConfig.cmake" ]; then
  echo "package.sh: no packaging rules were configured: the build has no 'sonabel' program target yet" >&2
  exit 1
fi
cmake --build "$build_dir" -j"$(nproc)" >&2

rm -f "$build_dir"/sonabel_*.deb
(cd "$build_dir" && cpack -G DEB) >&2
shopt -s nullglob
debs=("$build_dir"/sonabel_*.deb)
if [ "${#debs[@]}" -ne 1 ]; then
  echo "package.sh: expected one sonabel_*.deb in $build_dir, found ${#debs[@]}" >&2
  exit 1
fi
echo "${debs[0]}"
