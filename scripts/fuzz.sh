#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 in build-fuzz and runs each for the given number of
# seconds (default 60). Exits non-zero when a target crashes, hangs or reports a sanitizer error;
# the input that did it is left in build-fuzz/fuzz/artifacts/.
#
# The decode target links a libsndfile built here from Debian's source of the installed version,
# with the fuzzer's coverage and the sanitizers, so the fuzzer is steered by the decoder's own
# branches and its faults are caught where they happen. That build is kept outside the clone,
# in ~/.cache/sonabel/ (XDG_CACHE_HOME), under a hash of the version and the flags, so every
# clone and every CI run on the machine builds it once; a machine without it builds it. The
# program itself keeps the system library. `--build-only` stops after building.
set -euo pipefail

build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
mkdir -p "$build"
start=$SECONDS

# Flags for code the fuzzer links but does not drive itself.
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
instrument+=" -fno-omit-frame-pointer -g -O1"

version="$(dpkg-query -W -f='${Version}' libsndfile1)"
stamp="$version $instrument $(clang-14 --version | head -n1)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/sonabel"
sndfile="$cache/sndfile-$(printf '%s' "$stamp" | sha256sum | cut -c1-16)"

# A private apt configuration whose only entries are deb-src twins of the machine's Debian
# entries, with its own lists and cache, so the machine's apt state is never touched.
fetch_sndfile_source() {
  local apt="$sndfile/apt"
  rm -rf "$apt" "$sndfile/src"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$sndfile/src"
  : >"$apt/deb-src.sources"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # Paragraph mode: keep the Debian paragraphs, each as source entries.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$apt/deb-src.sources"
  done
  local list="$apt/deb-src.list"
  : >"$list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list >"$list"
  fi
  local sources="$apt/deb-src.sources"
  if [ ! -s "$sources" ]; then sources="$list"; fi
  if [ ! -s "$sources" ]; then
    echo "fuzz: no Debian entry in the machine's apt sources" >&2
    return 1
  fi
  local opts=(-o "Dir::Etc::SourceList=$sources" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
    -o APT::Sandbox::User=root -q)
  apt-get "${opts[@]}" update >/dev/null
  (cd "$sndfile/src" && apt-get "${opts[@]}" source --download-only "libsndfile=$version" >/dev/null \
    && dpkg-source -x --no-check ./*.dsc tree >/dev/null)
}

# Built in a folder of its own and renamed into place when whole, so a run that is killed
# half way, or two runs at once, never leave a half-built library under the hash.
build_sndfile() {
  if [ -f "$sndfile/stamp" ] && [ "$(cat "$sndfile/stamp")" = "$stamp" ]; then
    echo "fuzz: instrumented libsndfile $version from $sndfile"
    return 0
  fi
  echo "fuzz: building libsndfile $version from Debian's source with the fuzzer's instrumentation"
  mkdir -p "$cache"
  local final=$sndfile
  sndfile=$(mktemp -d "$cache/building.XXXXXX")
  fetch_sndfile_source
  CC=clang-14 CXX=clang++-14 CFLAGS="$instrument" CXXFLAGS="$instrument" \
    cmake -S "$sndfile/src/tree" -B "$sndfile/build" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_INSTALL_PREFIX="$final/prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON \
    >"$sndfile/configure.log" 2>&1
  cmake --build "$sndfile/build" -j"$(nproc)" >/dev/null
  # Installed under the final name's prefix, which pkg-config's file records, by way of
  # DESTDIR into the folder being built.
  DESTDIR="$sndfile/stage" cmake --install "$sndfile/build" >/dev/null
  mv "$sndfile/stage$final/prefix" "$sndfile/prefix"
  rm -rf "$sndfile/build" "$sndfile/src" "$sndfile/stage" "$sndfile/apt"
  echo "$stamp" >"$sndfile/stamp"
  if ! mv -T "$sndfile" "$final" 2>/dev/null; then
    # Another run got there first with the same build.
    rm -rf "$sndfile"
  fi
  sndfile=$final
}

build_sndfile

generator=()
if command -v ninja >/dev/null && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONABEL_FUZZ=ON -DSONABEL_TESTS=OFF -DSONABEL_BENCH=OFF \
  -DSONABEL_FUZZ_SNDFILE_PREFIX="$sndfile/prefix" >/dev/null
cmake --build "$build" --target fuzz_wave_header fuzz_sound_decode -j"$(nproc)"
echo "fuzz: built ($((SECONDS - start)) s)"
if [ "$build_only" -eq 1 ]; then exit 0; fi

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
