"""A folder on an SMB share as the desktop mounts it is listed with the kinds of its entries
from the desktop's own file layer (GIO), in a few exchanges, where gvfs's FUSE client gives
every entry an unknown type and a stat of each name costs round trips. The lists must be the
ones the program makes on a local disk: the same names byte for byte, in the same order, by
the same rules. e2e-list-folder lists a folder as the program's lists do, each way."""

import os
import subprocess

from harness import config, fixtures
from harness.share import LAN_MS, ShareCase

WAVS = ["caf\u00e9 loop.wav", "cafe\u0301 loop.wav", "ドラム ループ.wav", "\U0001f941 kick.wav",
        "SNARE.WAV", "[x] hat.Wav", "take 2.wav", "take 10.wav"]
# More names than one batch of the desktop's enumerator holds.
MANY = [f"bulk {i:04d}.wav" for i in range(300)]
OTHERS = ["notes.txt", "ｈｉｈａｔ.ＷＡＶ", ".hidden.wav"]
FOLDERS = ["kits", "loops.wav", "フォルダ", ".cache"]


def list_folder(way, folder, env):
    """(subfolders, files, how it was read) as e2e-list-folder gives them, names as bytes."""
    tool = os.path.join(config.build_dir, "tests", "e2e", "e2e-list-folder")
    out = subprocess.run([tool, way, folder], env=env, check=True, capture_output=True, timeout=600).stdout
    lists = {"folder": [], "file": []}
    through = None
    for line in out.decode().splitlines():
        kind, _, value = line.partition(" ")
        if kind in lists:
            lists[kind].append(bytes.fromhex(value))
        elif kind == "through":
            through = value
    return lists["folder"], lists["file"], through


class ShareListingTest(ShareCase):
    # The lists are compared, not timed; the stat of each name the comparison needs is quick.
    rtt_ms = LAN_MS

    def test_the_desktops_file_layer_lists_exactly_what_the_local_disk_lists(self):
        for name in WAVS + MANY[:1] + OTHERS:
            fixtures.make_wav(self.served_path(name), 440, seconds=0.05)
        for name in MANY[1:]:
            open(self.served_path(name), "wb").close()
        for name in FOLDERS:
            os.mkdir(self.served_path(name))
        os.symlink("SNARE.WAV", self.served_path("link to snare.wav"))
        os.symlink("kits", self.served_path("link to kits"))
        os.symlink("gone.wav", self.served_path("broken.wav"))
        env = self.desktop.env()

        local_folders, local_files, _ = list_folder("folder", self.served, env)
        self.assertIn("link to snare.wav".encode(), local_files)
        self.assertIn("link to kits".encode(), local_folders)
        self.assertEqual(len(local_files), len(WAVS) + len(MANY) + 1)
        folders, files, through = list_folder("desktop", self.mounted, env)
        self.assertEqual(through, "gio", "the share was not read through the desktop's file layer")
        self.assertEqual(files, local_files)
        self.assertEqual(folders, local_folders)
        stat_folders, stat_files, _ = list_folder("folder", self.mounted, env)
        self.assertEqual((stat_files, stat_folders), (files, folders),
                         "a stat of each name on the share lists otherwise")

        # The server offers a FIFO as a file of no bytes (the local disk never lists it); both
        # ways on the share take the server's word alike.
        os.mkfifo(self.served_path("fifo.wav"))
        folders, files, through = list_folder("desktop", self.mounted, env)
        stat_folders, stat_files, _ = list_folder("folder", self.mounted, env)
        self.assertEqual(through, "gio")
        self.assertEqual((files, folders), (stat_files, stat_folders))
