"""A folder on an SMB share as the desktop mounts it is listed with the kinds of its entries
from the desktop's own file layer (GIO), in a few exchanges, where gvfs's FUSE client gives
every entry an unknown type and a stat of each name costs round trips. The lists must be the
ones the program makes on a local disk: the same names byte for byte, in the same order, by
the same rules. e2e-list-folder lists a folder as the program's lists do, each way."""

import array
import math
import os
import subprocess
import wave

from harness import capture, config, fixtures, processes
from harness.access import Node
from harness.mainwindow import _or_none
from harness.share import LAN_MS, VPN_MS, WIFI_MS, ShareCase
from test_stall import StallCase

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


def write_tone(path, hz, seconds=0.3, rate=44100):
    """A mono 16-bit WAV of a sine, written here: a few hundred of them are wanted."""
    frames = int(rate * seconds)
    samples = array.array("h", (int(12000 * math.sin(2 * math.pi * hz * i / rate)) for i in range(frames)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


class ShareArrivalsTest(ShareCase, StallCase):
    """A folder of many names on the share lists as its names arrive: some show while the
    rest is still on its way, a click on one of them is taken at once and its own sound
    plays, the list ends whole and in the list's order with the clicked name still
    selected, and the window answers the window manager throughout.

    gvfs's SMB backend serves one request of a mount at a time: a file opened while it
    enumerates a folder is read once the enumeration has ended (measured: a read begun after
    the first names of 20,000 had arrived ended 0.06 s after the last), so the sound comes
    when the share is free again, whatever the window does.

    The server hands the names out in an order of its own. The sounds are named to sort
    before every other name, so the one on top stays on top, or moves down as another sound
    arrives above it; the sound heard tells which one was clicked. The list is read a few
    entries at a time: a screen reader's walk over 20,000 entries takes longer than the
    listing."""

    rtt_ms = WIFI_MS
    SILENT = 20000
    SOUNDS = 40

    def test_names_show_as_they_arrive_and_a_click_on_one_plays_its_sound(self):
        folder = self.served_path("many")
        os.mkdir(folder)
        tones = {f"a {k:02d}.wav": 300 + 20 * k for k in range(self.SOUNDS)}
        for name, hz in tones.items():
            write_tone(os.path.join(folder, name), hz)
        for i in range(self.SILENT):
            open(os.path.join(folder, f"take {i:05d}.wav"), "wb").close()
        names = sorted(tones) + [f"take {i:05d}.wav" for i in range(self.SILENT)]
        window = self.start_program()
        window.wait_for_wavs([])
        processes.wait_until(lambda: "many" in (window.folder_names() or []), 30, "the subfolder")

        pinger = self.pinger(30.0)
        window.click_folder("many")
        # A VPN's round trip while the test looks for a list still short of names: at a Wi-Fi's
        # the listing can end before a loaded machine's screen reader has looked twice.
        self.share.relay.set_rtt(VPN_MS)

        def sound_on_top_of_a_partial_list():
            node = window.wav_list()
            count = node._a.get_child_count()
            top = node._a.get_child_at_index(0) if count > 0 else None
            if not 0 < count < len(names) or top is None or top.get_name() not in tones:
                return None
            return Node(top)

        top = processes.wait_until(lambda: _or_none(sound_on_top_of_a_partial_list), 120,
                                   "a sound on top of a list still short of names")
        since = capture.frames(self.program.capture_path)
        x, y, w, h = top.extents
        self.screen.click(x + min(w // 2, 30), y + h // 2)
        self.share.relay.set_rtt(self.rtt_ms)

        _, heard = capture.heard_tone(self.program.capture_path, since, seconds=0.15, timeout=120)
        clicked = min(tones, key=lambda name: abs(tones[name] - heard))
        self.assertAlmostEqual(heard, tones[clicked], delta=5, msg="a sound of no listed name")
        processes.wait_until(lambda: _or_none(lambda: window.wav_list()._a.get_child_count()) == len(names),
                             120, "every name in the WAV list")
        node = window.wav_list()
        at = names.index(clicked)
        for i in (0, at, len(tones), len(names) - 1):
            self.assertEqual(node._a.get_child_at_index(i).get_name(), names[i], f"entry {i}")
        self.assertTrue(Node(node._a.get_child_at_index(at)).selected, f"{clicked} is no longer selected")
        self.assert_live(pinger.times())
