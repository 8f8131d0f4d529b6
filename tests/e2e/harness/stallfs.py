"""A volume that stalls, made by the tests: the project's FUSE helper over a fixture folder.

    with StallingVolume(source) as volume:      # skips the test where FUSE cannot mount
        program = start the program in volume.mountpoint
        volume.stall("slow")                    # calls on <mount>/slow and beneath now block
        volume.wait_for_stalled_call("/slow")   # the program is stuck in one
        volume.resume()                         # they all return
        volume.delay(100)                       # 100 ms on every call; delay(0) ends it
        volume.record_calls()                   # from now on, opens and reads that returned
        volume.wait_for_done_call("read", "a.wav")   # the program has a.wav's bytes

The kernel caches no entries or attributes on this mount, so every change acts on the next
call. While a path is stalled, calls on other paths go on, lookups in the same folder too, as
on a network mount that hangs on one server.
"""

import contextlib
import os
import shutil
import subprocess
import tempfile
import unittest

from . import config, mountinfo, processes

_MOUNT_FAILED = 3  # the helper's status when this machine cannot mount FUSE


class FuseUnavailable(unittest.SkipTest):
    """Raised where FUSE cannot be mounted (no /dev/fuse, not root): the test is skipped."""


class StallingVolume:
    def __init__(self, source, helper=None):
        self.source = source
        self.helper = helper or config.stallfs
        self.root = None
        self.mountpoint = None
        self.control = None
        self._process = None

    def __enter__(self):
        self.mount()
        return self

    def __exit__(self, *exc):
        self.unmount()
        return False

    def mount(self, timeout=20):
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            raise FuseUnavailable("cannot use /dev/fuse here: the tests on a stalling volume need FUSE")
        self.root = tempfile.mkdtemp(prefix="sonabel-stallfs-")
        self.mountpoint = os.path.join(self.root, "mount")
        self.control = os.path.join(self.root, "control")
        os.mkdir(self.mountpoint)
        os.mkdir(self.control)
        log = open(os.path.join(self.root, "stallfs.log"), "wb")
        try:
            self._process = processes.start(
                [self.helper, "--source", self.source, "--control", self.control, self.mountpoint],
                env=dict(os.environ), stdout=subprocess.PIPE, stderr=log)
        except BaseException:
            self._remove_root()
            raise
        finally:
            log.close()
        line = self._process.stdout.readline().decode()
        if line.strip() == "mounted" and mountinfo.is_mount_point(self.mountpoint):
            return
        try:
            status = self._process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            status = None
        why = self.log()
        self._end_helper()
        self._remove_root()
        if status == _MOUNT_FAILED:
            raise FuseUnavailable(f"FUSE cannot mount here: {why.strip()}")
        raise RuntimeError(f"sonabel-stallfs did not mount (status {status}): {why.strip()}")

    def log(self):
        with open(os.path.join(self.root, "stallfs.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def path(self, *parts):
        """A path on the mounted volume."""
        return os.path.join(self.mountpoint, *parts)

    def _write_control(self, name, text):
        # Written aside and renamed in, so the helper never reads half a file.
        target = os.path.join(self.control, name)
        with open(target + ".new", "w") as f:
            f.write(text)
        os.replace(target + ".new", target)

    def stall(self, *paths):
        """Holds every call on these mount-relative paths and beneath them; no paths hold every
        call on the volume. A second call replaces the paths."""
        self._write_control("gate", "".join(p + "\n" for p in paths))

    def resume(self):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(self.control, "gate"))

    @contextlib.contextmanager
    def stalled(self, *paths):
        self.stall(*paths)
        try:
            yield self
        finally:
            self.resume()

    def delay(self, ms):
        """Adds `ms` milliseconds to every call on the volume from the next call on."""
        self._write_control("delay_ms", str(int(ms)))

    def stalled_calls(self):
        """The calls held right now, as (operation, mount-relative path) pairs."""
        try:
            with open(os.path.join(self.control, "stalled")) as f:
                return [tuple(line.rstrip("\n").split(" ", 1)) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for_stalled_call(self, path="/", timeout=10):
        """Waits until a call on `path` or beneath it is held; returns the calls held then."""
        wanted = "/" + path.strip("/")

        def held():
            calls = self.stalled_calls()
            for _, p in calls:
                if wanted == "/" or p == wanted or p.startswith(wanted + "/"):
                    return calls
            return None

        return processes.wait_until(held, timeout, f"a call on {wanted} held by the stalling volume",
                                    interval=0.01)

    def record_calls(self):
        """Starts a fresh record of the opens and reads that returned from the source."""
        self._write_control("done", "")

    def done_calls(self):
        """The opens and reads that returned since record_calls(), as (operation, mount-relative
        path) pairs, oldest first."""
        try:
            with open(os.path.join(self.control, "done")) as f:
                return [tuple(line.rstrip("\n").split(" ", 1)) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for_done_call(self, operation, path, timeout=10):
        """Waits until an `operation` ("open" or "read") on `path` has returned since
        record_calls(): once a read has, the program holds those bytes whatever the file
        becomes after."""
        wanted = (operation, "/" + path.strip("/"))
        processes.wait_until(lambda: wanted in self.done_calls(), timeout,
                             f"a {operation} of {wanted[1]} to return from the stalling volume",
                             interval=0.02)

    def unmount(self):
        """Resumes, detaches the mount and ends the helper. A process that still has a folder of
        the volume open or current keeps the detached mount alive until it lets go; the helper
        is ended regardless, after which its calls fail instead of waiting."""
        if self._process is None:
            return
        self.resume()
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(self.control, "delay_ms"))
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(self.control, "done"))
        subprocess.run(["fusermount3", "-u", "-z", self.mountpoint], capture_output=True, timeout=20)
        self._end_helper()
        self._remove_root()

    def _end_helper(self):
        if self._process is None:
            return
        try:
            self._process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            processes.end_group(self._process)
        self._process.stdout.close()
        self._process = None

    def _remove_root(self):
        if self.root and not mountinfo.is_mount_point(self.mountpoint):
            shutil.rmtree(self.root, ignore_errors=True)
