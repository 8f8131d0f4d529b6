"""A replace on the share that the program did not live to finish. The copy code runs in a
process of its own (the tests' file-op-as-user, which links it) and is killed at one step of
the replace; what is left on the server must hold the file whole, old or new, and the program's
next look at that folder must put the name right and leave nothing beside it, through gvfs's
FUSE bridge as on the desktop.
"""

import filecmp
import os
import subprocess

from harness import config, fixtures, processes
from harness.share import ShareCase

# ReplaceStep (platform/files/ReplaceLeftovers.h), in order: where the copy is killed, and
# whether the new file had the name by then.
STEPS = [
    ("the temporary named, nothing written", False),
    ("the new file whole in the temporary", False),
    ("the aside folder made", False),
    ("the temporary closed", False),
    ("the old file aside, the name missing", False),
    ("the new file named, the old one still aside", True),
    ("the old file removed, the aside folder left", True),
    ("everything done", True),
]


class ShareKilledReplaceTest(ShareCase):
    def test_a_replace_killed_at_any_step_loses_no_file_and_the_next_listing_leaves_none_stranded(self):
        helper = os.path.join(config.build_dir, "tests", "platform", "files", "file-op-as-user")
        new = os.path.join(self.desktop.root, "new.wav")
        fixtures.make_wav(new, 880, seconds=0.5)
        old = os.path.join(self.desktop.root, "old.wav")
        fixtures.make_wav(old, 440, seconds=0.2)
        for step, (what, new_wins) in enumerate(STEPS):
            folder = f"s{step}"
            os.mkdir(self.served_path(folder))
            with open(old, "rb") as f, open(self.served_path(folder, "bell.wav"), "wb") as g:
                g.write(f.read())
            killed = subprocess.run([helper, "replace-killed-at", str(step), new, self.mounted_path(folder, "bell.wav")],
                                    env=self.desktop.env(), capture_output=True, text=True, timeout=120)
            self.assertEqual(killed.returncode, -9, f"{what}: the copy was not killed there: {killed.stdout}")
            left = sorted(os.listdir(self.served_path(folder)))
            if new_wins:
                self.assertTrue(filecmp.cmp(self.served_path(folder, "bell.wav"), new, shallow=False), what)
            else:
                # The old file whole, under its name or in the aside folder under the same name.
                kept = [os.path.join(self.served_path(folder), n, "bell.wav") for n in left if n.endswith(".old")]
                kept.append(self.served_path(folder, "bell.wav"))
                self.assertTrue(any(os.path.isfile(p) and filecmp.cmp(p, old, shallow=False) for p in kept),
                                f"{what}: the old file is nowhere whole: {left}")
            if step < len(STEPS) - 1:
                self.assertNotEqual(left, ["bell.wav"], f"{what}: the kill left nothing to put right")

        window = self.start_program()
        root = os.path.basename(self.mounted)
        for step, (what, new_wins) in enumerate(STEPS):
            folder = f"s{step}"
            processes.wait_until(lambda: folder in window.folder_names(), 30, f"{folder} in the folder list")
            window.click_folder(folder)
            window.wait_for_wavs(["bell.wav"], timeout=30)
            with self.subTest(what):
                # gvfs's FUSE bridge keeps a file removed while some process still had it open
                # (the killed copy's close may reach it late) under a hidden name of its own,
                # until that close arrives.
                served = self.served_path(folder)
                try:
                    processes.wait_until(lambda: sorted(os.listdir(served)) == ["bell.wav"], 10,
                                         f"only bell.wav in {folder}")
                except TimeoutError:
                    self.fail(f"{what}: left beside the name: {sorted(os.listdir(served))}")
                self.assertTrue(filecmp.cmp(self.served_path(folder, "bell.wav"), new if new_wins else old,
                                            shallow=False), f"{what}: the name holds the wrong file")
            window.click_folder(root)
            window.wait_for_wavs([], timeout=30)
