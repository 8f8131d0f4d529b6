"""The program as a desktop starts it: installed under a prefix, launched from its desktop entry.

`gio launch` runs the entry's Exec line as a file manager's "Open With" does and ends at once;
the program it started is found by its window's _NET_WM_PID and, being orphaned, is reaped by
this harness (run_e2e.py makes itself the subreaper).
"""

import os
import re
import signal
import subprocess

from . import config, processes
from .access import Accessibility
from .program import MAIN_TITLE


class Installation:
    """`cmake --install` of the build into a private prefix, as a package lays it out."""

    def __init__(self, desktop):
        self.prefix = os.path.join(desktop.root, "prefix")
        result = subprocess.run(["cmake", "--install", config.build_dir, "--prefix", self.prefix],
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise RuntimeError(f"cmake --install failed: {result.stdout}{result.stderr}")
        self.program = os.path.join(self.prefix, "bin", "sonabel")
        self.desktop_entry = os.path.join(self.prefix, "share", "applications", "org.example.sonabel.desktop")

    def env(self, desktop, **extra):
        """A desktop environment in which the entry's Exec=sonabel finds the installed program."""
        path = os.path.join(self.prefix, "bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        return desktop.env(PATH=path, **extra)


def window_pid(screen, window):
    out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"], env=screen._env,
                         capture_output=True, text=True, timeout=20).stdout
    match = re.search(r"= (\d+)", out)
    return int(match.group(1)) if match else None


class LaunchedProgram:
    """The program a `gio launch` of the desktop entry started; looks like harness.Program to
    MainWindow and to the tests."""

    def __init__(self, desktop, screen, installation, target, cwd):
        self.capture_path = os.path.join(desktop.root, "capture.raw")
        self.log_path = os.path.join(desktop.root, "program.log")
        self._log = open(self.log_path, "ab")
        self.env = installation.env(desktop, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                                    SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.capture_path)
        self.installation = installation
        self.screen = screen
        self.pid = None
        self._launchers = []
        self.launch(target, cwd)
        self.window = screen.wait_for_window(MAIN_TITLE)
        self.pid = processes.wait_until(lambda: window_pid(screen, self.window), 10, "the window's process id")
        self.access = Accessibility(self.pid)

    def launch(self, target, cwd):
        """`gio launch` of the installed entry with one file or folder; gio ends once it has
        started the program."""
        launcher = processes.start(["gio", "launch", self.installation.desktop_entry, target], env=self.env,
                                   cwd=cwd, stdout=self._log, stderr=subprocess.STDOUT)
        self._launchers.append(launcher)
        status = launcher.wait(timeout=30)
        if status != 0:
            raise AssertionError(f"gio launch {target!r} failed with status {status}:\n{self.log()}")

    def log(self):
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        try:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:
            # Not (yet) ours to reap: still running under the launcher, or already reaped.
            return os.path.exists(f"/proc/{self.pid}")
        return pid == 0

    def close(self):
        for launcher in self._launchers:
            processes.end_group(launcher)
        if self.pid is not None:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.kill(self.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    processes.wait_until(lambda: not self.alive(), 2, "the program to end")
                    break
                except TimeoutError:
                    pass
        processes.reap_orphans()
        self._log.close()
