#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Sonabel needs.
# Safe to run again: apt-get only adds what is missing.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libsndfile1-dev libsdl2-dev
  libpng-dev libmount-dev
  # GIO's headers: folders on a desktop share are read through GIO, loaded when first needed
  libglib2.0-dev
  # fontconfig's headers: the window loads its font configuration on a thread of its own at start
  libfontconfig-dev
  # faster builds: Ninja, and ccache, which lets a fresh clone reuse the compiles of earlier ones
  ninja-build ccache
  # a faster linker: a fresh build links over a hundred tests
  lld
  # run: the Qt platform plugins (xcb, offscreen) and the Japanese faces the forms ask for
  qt6-qpa-plugins fonts-ipafont-gothic fonts-ipafont-mincho
  # run: Qt's Wayland platform, so the window is the compositor's own client and not XWayland's
  qt6-wayland
  # tests: a Wayland compositor nested in the tests' X server (weston's X11 backend)
  weston
  # tests: a real X server, clicks, window inspection, screenshots
  xvfb xauth xdotool x11-utils imagemagick
  # tests: a volume that stalls on demand (a FUSE file system of the tests' own)
  fuse3 libfuse3-dev
  # tests: a loop-mounted ext4 volume they can freeze
  mount e2fsprogs
  # tests: a screen reader's view of the window
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0
  # tests: launching the installed desktop entry as a file manager does
  libglib2.0-bin
  # the share tests and bench/share: a NAS of their own (smbd on loopback, run by the tests, not
  # as a service) mounted as a GNOME desktop mounts it (gvfs, its SMB backend and FUSE bridge)
  samba gvfs gvfs-daemons gvfs-backends gvfs-fuse
  # bench_step_click: clicks sent with XTest straight from the bench, and its --strace option
  libxtst6 strace
  # bench_startup: when a window first draws, as the X server's damage reports tell it
  libxdamage1
  # the desktop-sound tests and bench/desktop: a private PipeWire stack (the server, its session
  # manager, its PulseAudio server) with a null sink, recorded with pw-record, driven with pactl
  pipewire pipewire-bin pipewire-pulse wireplumber pulseaudio-utils libspa-0.2-modules
  # fuzzing and ThreadSanitizer runs
  clang-14 libclang-rt-14-dev
  # the instrumented libsndfile of the fuzz build: its MPEG codec needs both of these
  libmpg123-dev libmp3lame-dev
  # the format check
  clang-format-14
  # packaging
  dpkg-dev file
  desktop-file-utils fonts-dejavu-core  # the desktop entry check; the banner script's font
  appstream  # the software-centre metadata check
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

# A run stopped in the middle of an install (a killed CI job, a power cut during man-db's
# trigger) leaves dpkg half done, and every apt-get after it refuses to start until the
# interrupted work is finished. Finishing it is what dpkg itself asks for, so do it first.
if [ -n "$(dpkg --audit 2>/dev/null)" ]; then
  echo "install-deps: finishing an interrupted dpkg run"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg --configure -a
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
