#!/usr/bin/env bash
# Redraws every picture into a scratch folder and compares it byte for byte with the
# committed one, so a picture edited by hand or a script changed without redrawing fails.
set -euo pipefail
python=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$python" "$source_dir/resources/draw_resources.py" --out "$scratch" > "$scratch/written.txt"
if [ ! -s "$scratch/written.txt" ]; then
  echo "FAIL: the drawing script wrote nothing" >&2
  exit 1
fi
status=0
while read -r relative; do
  if ! cmp -s "$scratch/$relative" "$source_dir/$relative"; then
    echo "FAIL: $relative differs from what resources/draw_resources.py draws" >&2
    status=1
  fi
done < "$scratch/written.txt"
# Every committed picture must come from the script: a stray one has no source.
while read -r committed; do
  grep -qxF "$committed" "$scratch/written.txt" || { echo "FAIL: $committed is not drawn by the script" >&2; status=1; }
done < <(cd "$source_dir" && find resources packaging -name '*.png' | sort)
[ "$status" -eq 0 ] && echo "PASS: $(wc -l < "$scratch/written.txt") pictures match their script"
exit "$status"
