#!/usr/bin/env bash
# headless-screenshot.sh PROGRAM OUTPUT.png
# Starts PROGRAM (in the current folder) in a private virtual X server (its size from
# SONABEL_SCREEN, default 1024x768x24), waits for its window
# captioned "Sonabel", saves a screenshot of that window, and ends both.
set -euo pipefail
program=$1
output=$2

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "headless-screenshot: no free X display number" >&2; exit 1; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
Xvfb "$display" -screen 0 "${SONABEL_SCREEN:-1024x768x24}" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=$display XDG_RUNTIME_DIR=$runtime SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$program" &
app=$!

window=""
for _ in $(seq 100); do
  window=$(DISPLAY=$display xdotool search --name '^Sonabel$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "headless-screenshot: the window did not appear" >&2; exit 1; }
sleep 0.5
DISPLAY=$display import -window "$window" "$output"
