#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree a package would ship:
# the program and its private libraries, its desktop entry and AppStream metadata, its theme
# icons and its man page.
set -uo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cmake --install "$build_dir" --prefix "$prefix" > "$prefix.log" 2>&1; then
  cat "$prefix.log" >&2
  rm -f "$prefix.log"
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi
rm -f "$prefix.log"

program=$prefix/bin/sonabel
if [ ! -x "$program" ]; then
  fail "bin/sonabel is missing or not executable"
else
  file -b "$program" | grep -q '^ELF' || fail "bin/sonabel is not an ELF program: $(file -b "$program")"
  # The installed program must not look for libraries in the build tree.
  if readelf -d "$program" | grep -E 'RPATH|RUNPATH' | grep -qF "$build_dir"; then
    fail "bin/sonabel keeps a run path into the build folder"
  fi
fi

# The program's private library: its sound module, which the program loads from its own folder
# after the window shows. It must find what it needs from where it is installed, and the
# program itself must not need SDL or libsndfile.
private=$(find "$prefix" -type d -path '*/lib*/sonabel' | head -n 1)
if [ -z "$private" ]; then
  fail "no private library folder (lib/sonabel) is installed"
else
  for library in sonabel-sound.so; do
    if [ ! -f "$private/$library" ]; then
      fail "${private#"$prefix"/}/$library is missing"
    elif ldd "$private/$library" | grep -q 'not found'; then
      fail "$library lacks libraries once installed: $(ldd "$private/$library" | grep 'not found')"
    fi
  done
  if [ -x "$program" ]; then
    ldd "$program" | grep -q 'not found' \
      && fail "bin/sonabel lacks libraries once installed: $(ldd "$program" | grep 'not found')"
    readelf -d "$program" | grep NEEDED | grep -qiE 'SDL|sndfile' \
      && fail "bin/sonabel links the sound libraries itself: $(readelf -d "$program" | grep NEEDED)"
    # The module is found where the program looks: beside its private libraries.
    [ "$(cd "$(dirname "$program")" && realpath -m "$(dirname "$(strings "$program" | grep -m1 '/sonabel-sound.so$')")")" = "$(realpath "$private")" ] \
      || fail "bin/sonabel does not look for its sound module in ${private#"$prefix"/}"
  fi
fi

desktop=$prefix/share/applications/org.example.sonabel.desktop
if [ ! -f "$desktop" ]; then
  fail "share/applications/org.example.sonabel.desktop is missing"
else
  report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate rejects the entry: $report"
  if echo "$report" | grep -qiE 'error|warning'; then
    fail "desktop-file-validate complains: $report"
  fi
  # "Open With" hands over one file or folder (%f); folders are offered as well as WAV files.
  for line in 'Type=Application' 'Name=Sonabel_V1.4' 'Exec=sonabel %f' 'Icon=sonabel' \
              'StartupWMClass=sonabel' 'MimeType=audio/x-wav;audio/wav;inode/directory;' \
              'Categories=Audio;AudioVideo;'; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry lacks the line '$line'"
  done
  grep -q '^Comment\[ja\]=' "$desktop" || fail "the desktop entry has no Japanese comment"
  # The Exec program must be the one installed: a file manager looks it up in PATH.
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$prefix/bin/$exec_name" ] || fail "Exec names '$exec_name', which is not installed in bin"
fi

# Software centres find the program by its AppStream metadata, whose id names the entry.
metainfo=$prefix/share/metainfo/org.example.sonabel.metainfo.xml
if [ ! -f "$metainfo" ]; then
  fail "share/metainfo/org.example.sonabel.metainfo.xml is missing"
else
  report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) \
    || fail "appstreamcli rejects the metadata: $report"
  grep -qF '<launchable type="desktop-id">org.example.sonabel.desktop</launchable>' "$metainfo" \
    || fail "the metadata does not launch the installed entry"
  grep -qF "<release version=\"$(sed -n 's/^project(sonabel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")\"" "$metainfo" \
    || fail "the metadata's newest release is not the project's version"
fi

for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/sonabel.png
  if [ ! -f "$icon" ]; then
    fail "the ${size}x${size} theme icon is missing"
  elif ! file -b "$icon" | grep -q "^PNG image data, $size x $size,"; then
    fail "the ${size}x${size} theme icon is $(file -b "$icon")"
  fi
done

man_page=$prefix/share/man/man1/sonabel.1.gz
if [ ! -f "$man_page" ]; then
  fail "share/man/man1/sonabel.1.gz is missing"
elif ! gzip -t "$man_page" 2>/dev/null; then
  fail "the man page is not valid gzip data"
else
  warnings=$(zcat "$man_page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns about the man page: $warnings"
  text=$(zcat "$man_page" | MANWIDTH=80 man -l - 2>/dev/null)
  for heading in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT; do
    echo "$text" | grep -q "^$heading" || fail "the man page has no $heading section"
  done
  echo "$text" | grep -q 'sonabel - ' || fail "the man page's NAME line is not 'sonabel - ...'"
  echo "$text" | grep -A2 '^SYNOPSIS' | grep -qE 'sonabel.*\[.*PATH.*\]' \
    || fail "the man page's SYNOPSIS does not show the PATH argument"
  for option in --help --version; do
    echo "$text" | grep -qe "$option" || fail "the man page does not document $option"
  done
  echo "$text" | grep -q '^EXIT STATUS' || fail "the man page has no EXIT STATUS section"
fi

if [ "$failures" -ne 0 ]; then
  echo "install tree: $failures problem(s)" >&2
  exit 1
fi
echo "PASS: install tree under a scratch prefix is complete"
