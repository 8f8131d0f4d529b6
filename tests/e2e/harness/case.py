"""The base of every end-to-end test: its own desktop, fixture folder and program run."""

import os
import sys
import unittest

from . import config
from .desktop import Desktop
from .mainwindow import MainWindow
from .program import Program
from .screen import Screen


class EndToEndTest(unittest.TestCase):
    # Whether the desktop runs gvfs, the SMB client of the share tests (harness.share).
    uses_gvfs = False

    def setUp(self):
        self.desktop = Desktop(gvfs=self.uses_gvfs).__enter__()
        self.addCleanup(self.desktop.close)
        self.desktop.adopt()
        self.screen = Screen(self.desktop)
        self.fixture = os.path.join(self.desktop.root, "fixture")
        os.mkdir(self.fixture)
        self.program = None

    def start_program(self, folder=None):
        self.program = Program(self.desktop, self.screen, config.program, folder or self.fixture)
        self.addCleanup(self.program.close)
        self.addCleanup(self._print_log)
        return MainWindow(self.program)

    def _print_log(self):
        # Python 3.11 does not tell a cleanup whether the test failed, so the log is printed
        # every time: it is short, and it is what explains a failure.
        text = self.program.log().strip()
        if text:
            sys.stderr.write(f"--- program output ---\n{text}\n--- end ---\n")
