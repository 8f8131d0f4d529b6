"""A private desktop for one test: a virtual X server, a session bus and an accessibility bus.

Nothing is shared with the machine's own session or with another test running at the same
time: the display number is one Xvfb picks itself, and the runtime folder, the home folder and
both buses are this test's own. Everything started here is ended on exit, however the test
ends.

gvfs, when installed, would start on any GIO call made on the test's bus and leave a FUSE mount
behind; so GIO is kept to local files (GIO_USE_VFS=local) on every desktop but one made with
gvfs=True, which is the desktop's SMB client of the share tests (harness.gvfs) and takes gvfs
down before its bus.
"""

import os
import shutil
import subprocess
import tempfile

from . import processes
from .gvfs import OWNER_FILE, ROOT_PREFIX, Gvfs, gvfs_mounts

XVFB_SCREEN = "1024x768x24"


class Desktop:
    def __init__(self, gvfs=False):
        self.root = tempfile.mkdtemp(prefix=ROOT_PREFIX)
        # Tells a later check whose mounts under this root outlived their test.
        with open(os.path.join(self.root, OWNER_FILE), "w") as f:
            f.write(str(os.getpid()))
        self.runtime_dir = os.path.join(self.root, "runtime")
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.runtime_dir, 0o700)
        os.mkdir(self.home, 0o700)
        self.display = None
        self.bus_address = None
        self._xvfb = None
        self._bus = None
        self._a11y = None
        self._uses_gvfs = gvfs
        self.gvfs = None

    def __enter__(self):
        try:
            self._start_x()
            self._start_session_bus()
            self._start_accessibility_bus()
            if self._uses_gvfs:
                self.gvfs = Gvfs(self)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def env(self, **extra):
        """The environment of a process on this desktop: the harness's own, minus anything that
        could point it at another display or bus."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "SESSION_MANAGER", "GIO_USE_VFS")}
        if not self._uses_gvfs:
            env["GIO_USE_VFS"] = "local"
        env.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                   XDG_RUNTIME_DIR=self.runtime_dir, HOME=self.home, LANG="C.UTF-8")
        env.update(extra)
        return env

    def adopt(self):
        """Points this very process at the desktop, for the accessibility client. Call it once,
        before the first use of Atspi: the client keeps the bus it first connects to."""
        os.environ.update(self.env())
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def _start_x(self):
        read_end, write_end = os.pipe()
        try:
            self._xvfb = processes.start(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", XVFB_SCREEN, "-nolisten", "tcp",
                 "-noreset"],
                env=dict(os.environ), pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise RuntimeError("Xvfb did not start (no display number reported)")
        self.display = ":" + number

    def _start_session_bus(self):
        self._bus = processes.start(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=self.env(DBUS_SESSION_BUS_ADDRESS=""), stdout=subprocess.PIPE)
        address = self._bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.bus_address = address

    def _start_accessibility_bus(self):
        self._a11y = processes.start(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"], env=self.env())

        def owned():
            result = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                env=self.env(), capture_output=True, text=True, timeout=10)
            return result.returncode == 0 and "boolean true" in result.stdout

        processes.wait_until(owned, 20, "the accessibility bus launcher")

    def close(self):
        if self.gvfs:
            self.gvfs.close()
        processes.end_group(self._a11y)
        processes.end_group(self._bus)
        processes.end_group(self._xvfb)
        self._a11y = self._bus = self._xvfb = None
        processes.reap_orphans()
        # Never into a mount left behind: a removal would walk into the share, or hang on it.
        if not any(point.startswith(self.root + "/") for point, _ in gvfs_mounts()):
            shutil.rmtree(self.root, ignore_errors=True)
