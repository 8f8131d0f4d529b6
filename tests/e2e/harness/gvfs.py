"""The desktop's SMB client: gvfs on a test's own session bus, with its FUSE bridge.

    gvfs = Gvfs(desktop)                 # the desktop was made with Desktop(gvfs=True)
    path = gvfs.mount("smb://127.0.0.1:PORT/share")
    ...                                  # path is $XDG_RUNTIME_DIR/gvfs/smb-share:...
    gvfs.close()                         # unmount, stop gvfsd-fuse and gvfsd, lift what is left

As on a GNOME desktop: `gio mount` asks gvfsd, which the session bus starts on demand and which
starts gvfsd-fuse to show every mount under $XDG_RUNTIME_DIR/gvfs. Both, and the volume
monitors that `gio` asks the bus for, live as long as the bus unless stopped, and a gvfsd-fuse
killed with its bus leaves a dead mount ("Transport endpoint is not connected"); so close()
takes them down in order, before the desktop ends the bus. What the bus started is found by the
address it hands every process it starts (DBUS_STARTER_ADDRESS), so nothing of another test or
of the machine's own session is touched.
"""

import contextlib
import os
import signal
import subprocess
import tempfile
import time

from . import mountinfo, processes
from .samba import ShareUnavailable

LIBEXEC = "/usr/libexec"
_NEEDED = [("gvfsd", "gvfs-daemons"), ("gvfsd-fuse", "gvfs-fuse"), ("gvfsd-smb", "gvfs-backends")]
# What marks a test's own temporary root, for finding mounts that outlived their test.
ROOT_PREFIX = "sonabel-e2e-"
OWNER_FILE = "owner.pid"


def check_equipment():
    """Fails with what is missing where the share tests cannot run."""
    for program, package in _NEEDED:
        if not os.access(os.path.join(LIBEXEC, program), os.X_OK):
            raise ShareUnavailable(f"{LIBEXEC}/{program} not found: the share tests need gvfs "
                                   f"(package {package}, installed by scripts/install-deps.sh)")
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        raise ShareUnavailable("cannot use /dev/fuse here: gvfs shows a share as a FUSE folder")
    for tool in ("gio", "fusermount3"):
        if not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(":")):
            raise ShareUnavailable(f"{tool} not found (scripts/install-deps.sh installs it)")


def gvfs_mounts():
    """(mount point, filesystem type) of every gvfs FUSE mount on this machine."""
    return [(m.point, m.fstype) for m in mountinfo.mounts() if "gvfs" in m.fstype]


def is_mount_point(path):
    return any(point == path for point, _ in gvfs_mounts())


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def leftover_mounts():
    """gvfs mounts under a test's temporary root whose test is no longer running: mounts the
    harness failed to take down."""
    left = []
    pattern = os.path.join(tempfile.gettempdir(), ROOT_PREFIX)
    for point, _ in gvfs_mounts():
        if not point.startswith(pattern):
            continue
        root = point[:point.index("/", len(pattern))]
        try:
            with open(os.path.join(root, OWNER_FILE)) as f:
                owner = int(f.read())
        except (OSError, ValueError):
            owner = None
        if owner is None or not _alive(owner):
            left.append(point)
    return left


def _started_by(bus_address):
    """Pids of the live processes that the bus at `bus_address` started, and their children."""
    pids = []
    wanted = b"DBUS_STARTER_ADDRESS=" + bus_address.encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0") and _alive(int(entry)):
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def _command(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""


def _stop(pids, timeout):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, sig)
        deadline = time.monotonic() + timeout
        while any(_alive(p) for p in pids) and time.monotonic() < deadline:
            time.sleep(0.02)
            processes.reap_orphans()
        if not any(_alive(p) for p in pids):
            return


class Gvfs:
    def __init__(self, desktop):
        check_equipment()
        self.desktop = desktop
        self.fuse_root = os.path.join(desktop.runtime_dir, "gvfs")
        self._mounted = []

    def _gio(self, *argv, timeout=30):
        return subprocess.run(["gio", *argv], env=self.desktop.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)

    def mount(self, url, timeout=30):
        """Mounts `url` anonymously, as a desktop does for a guest share; returns its FUSE folder
        once it is there."""
        result = self._gio("mount", "-a", url, timeout=timeout)
        if result.returncode != 0:
            raise ShareUnavailable(f"gio mount {url} failed ({result.returncode}): "
                                   f"{result.stdout.strip()} {result.stderr.strip()}")
        self._mounted.append(url)
        return processes.wait_until(lambda: self.fuse_folder(url), timeout,
                                    f"{url} in {self.fuse_root} (gvfsd-fuse)")

    def fuse_folder(self, url):
        """The FUSE folder gvfsd-fuse shows `url` under, or None while it shows none."""
        host_port, share = url.split("://", 1)[1].split("/", 1)
        host, _, port = host_port.partition(":")
        wanted = {"server": host, "share": share.strip("/")}
        if port:
            wanted["port"] = port
        try:
            names = os.listdir(self.fuse_root)
        except OSError:
            return None
        for name in names:
            kind, _, fields = name.partition(":")
            if kind != "smb-share":
                continue
            values = dict(field.partition("=")[::2] for field in fields.split(","))
            if all(values.get(k) == v for k, v in wanted.items()):
                return os.path.join(self.fuse_root, name)
        return None

    def unmount(self, url, timeout=10):
        result = self._gio("mount", "-u", "-f", url, timeout=timeout)
        if url in self._mounted:
            self._mounted.remove(url)
        return result.returncode == 0

    def close(self):
        """Unmounts, stops gvfsd-fuse and then gvfsd and whatever else the bus started for gio,
        and lifts a FUSE mount still left. Safe to call more than once."""
        for url in list(self._mounted):
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.unmount(url)
        started = _started_by(self.desktop.bus_address) if self.desktop.bus_address else []
        fuse = [p for p in started if os.path.basename(_command(p)) == "gvfsd-fuse"]
        # gvfsd-fuse lifts its own mount when asked to end.
        _stop(fuse, 3)
        _stop([p for p in started if p not in fuse], 3)
        if is_mount_point(self.fuse_root):
            subprocess.run(["fusermount3", "-u", "-z", self.fuse_root], capture_output=True, timeout=10)
        processes.reap_orphans()

