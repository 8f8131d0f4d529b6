#!/usr/bin/env bash
# Installs what Sonabel needs, builds it, makes a demo folder of short WAVs and starts the
# program there. On a machine without a display the program runs in a virtual X server just
# long enough to save a screenshot of its window, and the script says where that is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/build
demo=$here/demo

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target sonabel sonabel-make-demo
mkdir -p "$demo"
"$build/tools/wavgen/sonabel-make-demo" "$demo"
cd "$demo"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/app/sonabel"
fi

"$here/scripts/headless-screenshot.sh" "$build/app/sonabel" "$build/sonabel-window.png"
echo "run.sh: no display here, so Sonabel ran in a virtual X server; its window is in $build/sonabel-window.png"
