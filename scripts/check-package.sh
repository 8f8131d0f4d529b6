#!/usr/bin/env bash
# Checks a built Sonabel .deb: its control data, then installs it with apt-get, starts
# /usr/bin/sonabel in a private X server and waits until its window appears.
# Usage: scripts/check-package.sh [path/to/sonabel_*.deb]   (default: the one in build-package)
# Needs root (apt-get install). Exits non-zero with a message on the first failure.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

die() { echo "check-package: FAIL: $*" >&2; exit 1; }

deb=${1:-}
if [ -z "$deb" ]; then
  shopt -s nullglob
  found=("$source_dir"/build-package/sonabel_*.deb)
  [ "${#found[@]}" -eq 1 ] || die "give the .deb to check, or build one with scripts/package.sh"
  deb=${found[0]}
fi
[ -f "$deb" ] || die "$deb does not exist"
deb=$(realpath "$deb")
version=$(sed -n 's/^project(sonabel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || die "cannot read the project version from CMakeLists.txt"

# --- control data
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sonabel ] || die "Package is '$(field Package)', not sonabel"
[ "$(field Version)" = "$version" ] || die "Version is '$(field Version)', not $version"
[ "$(field Section)" = sound ] || die "Section is '$(field Section)', not sound"
[ "$(field Maintainer)" = "The Sonabel project <sonabel@example.org>" ] \
  || die "Maintainer is '$(field Maintainer)'"
depends=$(field Depends)
[ -n "$depends" ] || die "the package has no Depends"
# Each entry must be a dependency of its own, not part of another package's name.
for needed in 'libqt6widgets6' 'libsndfile1' 'libsdl2-[^ ,]*' 'fonts-ipafont-gothic' \
              'fonts-ipafont-mincho' 'qt6-qpa-plugins' 'qt6-wayland'; do
  echo "$depends" | grep -qE "(^|, )$needed( \(|,|\$)" || die "Depends lacks $needed: $depends"
done
echo "check-package: control data fine: sonabel $version, Depends: $depends"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/sonabel ./usr/lib/sonabel/sonabel-sound.so \
            ./usr/share/applications/org.example.sonabel.desktop \
            ./usr/share/metainfo/org.example.sonabel.metainfo.xml \
            ./usr/share/man/man1/sonabel.1.gz ./usr/share/icons/hicolor/48x48/apps/sonabel.png; do
  echo "$contents" | grep -qE " $path\$" || die "the package does not ship $path"
done

# --- install
[ "$(id -u)" -eq 0 ] || die "installing needs root"
# --reinstall: a rebuilt package keeps its version, and apt would otherwise keep the old files.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb" >&2 \
  || die "apt-get could not install $deb"
dpkg-query -W -f='${Status} ${Version}\n' sonabel | grep -qx "install ok installed $version" \
  || die "dpkg does not list sonabel $version as installed"
[ -x /usr/bin/sonabel ] || die "/usr/bin/sonabel is missing after the install"
shipped=$(dpkg-deb -I "$deb" md5sums | awk '$2 == "usr/bin/sonabel" { print $1 }')
[ "$(md5sum < /usr/bin/sonabel | cut -d' ' -f1)" = "$shipped" ] \
  || die "/usr/bin/sonabel is not the program in $deb"

# --- what software centres read: the AppStream metadata, valid, naming the installed entry
metainfo=/usr/share/metainfo/org.example.sonabel.metainfo.xml
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || die "appstreamcli rejects $metainfo: $report"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ -f "/usr/share/applications/$launchable" ] || die "the metadata launches '$launchable', which is not installed"
echo "check-package: AppStream metadata valid, launching $launchable"

# --- start it in Xvfb and wait for its window
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
cat > "$work/start.sh" <<'INNER'
#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program and waits up to 20 s for a window named "Sonabel",
# then for the loader to have run the sound module's initialisers (it loads after the window).
cd "$1"
XDG_RUNTIME_DIR=$1/runtime QT_QPA_PLATFORM=xcb LD_DEBUG=files LD_DEBUG_OUTPUT=$1/loader \
  /usr/bin/sonabel > "$1/sonabel.log" 2>&1 &
pid=$!
for _ in $(seq 1 40); do
  if ! kill -0 "$pid" 2> /dev/null; then
    wait "$pid"; status=$?
    echo "check-package: FAIL: /usr/bin/sonabel ended by itself with status $status:" >&2
    cat "$1/sonabel.log" >&2
    exit 1
  fi
  # xdotool matches names ignoring case, and Qt's hidden leader window is named after the
  # application ("sonabel"): only a shown window whose name is exactly "Sonabel" counts.
  shown=no
  for window in $(xdotool search --onlyvisible --name '^Sonabel$' 2> /dev/null); do
    [ "$(xdotool getwindowname "$window" 2> /dev/null)" = Sonabel ] && shown=yes
  done
  if [ "$shown" = yes ]; then
    for _ in $(seq 1 40); do
      grep -qs 'calling init: /usr/.*lib/sonabel/sonabel-sound.so$' "$1"/loader.* && break
      sleep 0.5
    done
    if ! grep -qs 'calling init: /usr/.*lib/sonabel/sonabel-sound.so$' "$1"/loader.*; then
      echo "check-package: FAIL: the window showed but its sound module was not loaded:" >&2
      cat "$1/sonabel.log" >&2
      kill -KILL "$pid"; exit 1
    fi
    if grep -q 'no sound' "$1/sonabel.log"; then
      echo "check-package: FAIL: the program says it has no sound:" >&2
      cat "$1/sonabel.log" >&2
      kill -KILL "$pid"; exit 1
    fi
    kill -TERM "$pid"
    for _ in $(seq 1 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2> /dev/null && { echo "check-package: FAIL: the program ignored SIGTERM" >&2; kill -KILL "$pid"; exit 1; }
    exit 0
  fi
  sleep 0.5
done
kill -KILL "$pid" 2> /dev/null
echo "check-package: FAIL: no window named 'Sonabel' appeared within 20 s; the program said:" >&2
cat "$1/sonabel.log" >&2
exit 1
INNER
chmod +x "$work/start.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/start.sh" "$work" || die "the installed program did not show its window or load its sound module"
echo "check-package: PASS: $deb installs and /usr/bin/sonabel shows its window and loads its sound module"
