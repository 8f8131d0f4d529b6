"""The real program, started on a test's desktop in a fixture folder."""

import os
import subprocess

from . import processes
from .access import Accessibility
from .soundserver import FOREIGN_SOUND_VARIABLES

MAIN_TITLE = "Sonabel"
# SDL's disk driver: the device's samples go to capture_path (harness.capture).
DISK_SOUND = "disk"
# The desktop's own sound, as a desktop session gives it: SDL picks its driver itself and finds
# the sound server (harness.soundserver) through XDG_RUNTIME_DIR alone.
DESKTOP_SOUND = None


class ProgramRun:
    """What every run of the program offers a test, whatever its display: its process, the
    output it wrote to log_path, its end. A subclass sets process, log_path and _log."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def wait_for_exit(self, timeout=10):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout} s") from None

    def log(self):
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def close(self):
        processes.end_group(self.process)
        self._log.close()


class Program(ProgramRun):
    """`sound` is DISK_SOUND, DESKTOP_SOUND, or the name of one SDL audio driver to use on the
    desktop's sound server ("pulseaudio", "pipewire")."""

    def __init__(self, desktop, screen, executable, folder, sound=DISK_SOUND):
        self.capture_path = os.path.join(desktop.root, "capture.raw")
        self.log_path = os.path.join(desktop.root, "program.log")
        self._log = open(self.log_path, "wb")
        env = desktop.env(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if sound == DISK_SOUND:
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.capture_path)
        else:
            for name in FOREIGN_SOUND_VARIABLES:
                env.pop(name, None)
            if sound is not None:
                env.update(SDL_AUDIODRIVER=sound)
        self.process = processes.start([executable], env=env, cwd=folder, stdout=self._log,
                                       stderr=subprocess.STDOUT)
        self.screen = screen
        self.access = Accessibility(self.process.pid)
        self.window = screen.wait_for_window(MAIN_TITLE)

