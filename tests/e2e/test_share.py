"""The program on an SMB share as a GNOME desktop mounts it from a NAS (harness.share): Samba
on loopback behind a relay that adds a Wi-Fi round trip (10 ms, and a VPN's 50 ms where the
round trip decides), shown by gvfs's FUSE bridge. What users need there is what they have on
the local disk: every name as the server holds it, each sound whole, copies that arrive whole
or not at all, the exact name deleted, and a window that never freezes when the NAS stalls.

The server's own folder (`served`) is local to this machine: the tests write and watch it
directly, as the NAS's owner would, and see through the mount what the program sees.
"""

import os

from harness import capture, dialogs, fixtures, mainwindow, processes
from harness.namewatch import NameWatch
from harness.share import VPN_MS, ShareCase
from test_stall import StallCase
from test_step import (DEFAULT_TONE, EDGE, LENGTH_SLACK, OPEN_ERROR_LABELS, PROBE, STEPPING, Sound, StepCase,
                       describe)

# Names as users' libraries hold them: one tone each, so the capture tells which file sounded.
COMPOSED = "caf\u00e9 loop.wav"
DECOMPOSED = "cafe\u0301 loop.wav"
NAMED = [
    (COMPOSED, 400),
    (DECOMPOSED, 520),
    ("ドラム ループ.wav", 640),
    ("\U0001f941 kick.wav", 760),
    ("SNARE.WAV", 1000),
    ("[x] hat.Wav", 1150),
]
# Not sounds by the mask (*.wav, ASCII letter case ignored): a full-width extension is another
# name, and other extensions are other files.
NOT_LISTED = ["ｈｉｈａｔ.ＷＡＶ", "notes.txt", "tone.wav.bak"]


def list_order(names):
    """The list's order (core/NameOrder) for names without digits: ASCII case ignored, then
    the raw bytes."""
    return sorted(names, key=lambda n: (n.encode().lower(), n.encode()))


class ShareNamesTest(ShareCase):
    def test_the_folder_lists_every_name_byte_for_byte_and_each_plays_its_own_file(self):
        for name, hz in NAMED:
            fixtures.make_wav(self.served_path(name), hz, seconds=0.3)
        for name in NOT_LISTED:
            fixtures.make_wav(self.served_path(name), 300, seconds=0.1)
        os.mkdir(self.served_path("フォルダ"))
        # The equipment hands both forms through unchanged; the program must too.
        self.assertEqual(sorted(os.listdir(self.mounted)), sorted(os.listdir(self.served)))

        window = self.start_program()
        window.wait_for_wavs(list_order(n for n, _ in NAMED), timeout=30)
        # The subfolders come from a pass of their own over the folder, which may finish after
        # the WAV list's.
        processes.wait_until(lambda: "フォルダ" in window.folder_names(), 30, "the subfolder in the folder list")
        for name, hz in NAMED:
            with self.subTest(name.encode()):
                if capture.frames(self.program.capture_path):
                    capture.wait_for_silence(self.program.capture_path)
                since = capture.frames(self.program.capture_path)
                window.click_wav(name)
                _, heard = capture.heard_tone(self.program.capture_path, since, seconds=0.15)
                self.assertAlmostEqual(heard, hz, delta=5, msg=f"{name!r} played another file")
                window.wait_for_selected_wavs([name])


class ShareStepTest(ShareCase, StepCase):
    """Stepping through short sounds with next and previous: each whole, in its own tone,
    without a gap, as on the local disk."""

    def step_through(self):
        self.fixture = self.served
        sounds = STEPPING[:4]
        for sound in sounds:
            self.make(sound)
        window = self.start_program()
        window.wait_for_wavs([s.name for s in sounds], timeout=30)
        self.click(window, sounds[0])
        steps = [("next to the second", mainwindow.NEXT_BUTTON, 1),
                 ("next to the third", mainwindow.NEXT_BUTTON, 2),
                 ("next to the last", mainwindow.NEXT_BUTTON, 3),
                 ("previous to the third", mainwindow.PREVIOUS_BUTTON, 2),
                 ("previous to the second", mainwindow.PREVIOUS_BUTTON, 1)]
        for row, button, index in steps:
            with self.subTest(row):
                self.step(window, button, sounds[index], f"{row} ({sounds[index].name})")

    def test_next_and_previous_play_each_sound_whole_at_a_wifi_round_trip(self):
        self.step_through()


class ShareStepVpnTest(ShareStepTest):
    rtt_ms = VPN_MS

    def test_next_and_previous_play_each_sound_whole_at_a_vpn_round_trip(self):
        self.step_through()

    # The Wi-Fi case is ShareStepTest's.
    test_next_and_previous_play_each_sound_whole_at_a_wifi_round_trip = None


class ShareFirstSoundTest(ShareCase):
    """A name not read ahead sounds after an open and a read on the server: its exchanges are
    counted at the relay, so that more of them shows as a number, not as a time. Through
    gvfs's FUSE bridge the same file took eleven."""

    def heard(self, name, hz):
        """Clicks `name` and waits until its tone has sounded to its end, after whatever
        sound it cut off."""
        path = self.program.capture_path
        since = capture.frames(path)
        self.window.click_wav(name)
        quiet = capture.DEVICE_RATE // 5

        def over():
            samples = capture.read_left(path, since) if capture.frames(path) > since else []
            runs = capture.audible_runs(samples)
            if not runs or len(samples) - runs[-1][1] < quiet or runs[-1][1] - runs[-1][0] < EDGE + PROBE:
                return None
            end = runs[-1][1]
            return (capture.frequency(samples[end - EDGE - PROBE:end - EDGE]),)

        (heard,) = processes.wait_until(over, 30, f"the sound of {name} and a quiet after it", interval=0.05)
        self.assertAlmostEqual(heard, hz, delta=5, msg=f"{name} played another file")

    def test_a_name_not_read_ahead_sounds_after_an_open_and_a_read(self):
        fixtures.make_wav(self.served_path("only.wav"), 440, seconds=0.3)
        self.window = self.start_program()
        self.window.wait_for_wavs(["only.wav"], timeout=30)
        processes.wait_until(lambda: os.path.basename(self.mounted) in self.window.selected_folders(), 30,
                             "the share's folder selected in the folder list")
        relay = self.share.relay
        before, logged = relay.exchanges(), len(relay.log())
        self.heard("only.wav", 440)
        window_labels = ["サンプル周波数:44100Hz", "ビット数:16bit", "モノラル"]
        self.window.wait_for_labels(window_labels, timeout=30)
        exchanges, requests = relay.exchanges() - before, relay.log()[logged:]
        # An open, a read (and the one more that the share's client makes to find the end), a
        # close: the header and the whole tone come with the read.
        self.assertLessEqual(exchanges, 4, f"the first sound took {exchanges} exchanges: {requests}")
        self.assertEqual([r for r in requests if r.startswith("CREATE")], ["CREATE:only.wav"], requests)
        self.assertTrue(requests[1].startswith("READ:0+"), f"the open was not followed by the read: {requests}")

    def test_the_clicked_name_goes_ahead_of_what_is_read_ahead(self):
        tones = [(f"t{i}.wav", 400 + 110 * i) for i in range(6)]
        for name, hz in tones:
            fixtures.make_wav(self.served_path(name), hz, seconds=0.3)
        self.window = self.start_program()
        self.window.wait_for_wavs([n for n, _ in tones], timeout=30)
        relay = self.share.relay
        # The click on the first name reads its neighbours ahead; the click on the fifth,
        # made as soon as the first sounds, finds them on their way.
        since = capture.frames(self.program.capture_path)
        self.window.click_wav(tones[0][0])
        capture.heard_tone(self.program.capture_path, since, seconds=0.05, timeout=30)
        logged = len(relay.log())
        self.heard(*tones[4])
        requests = relay.log()[logged:]
        opened = f"CREATE:{tones[4][0]}"
        self.assertIn(opened, requests)
        at = requests.index(opened)
        # What the share's client had taken on before the click (a read ahead, the first
        # sound's close) may come first; nothing read ahead is started before the sound.
        self.assertLessEqual(at, 2, f"{at} requests went before the clicked name: {requests}")
        self.assertTrue(requests[at + 1].startswith("READ:0+"), f"the clicked name's read waited: {requests}")


class ShareChangedTest(ShareCase, StepCase):
    """A sound read ahead on the share is checked against the file as the server holds it now,
    before more than 0.3 s of it is heard; gvfs's FUSE bridge answers a stat of a name it
    holds open with the file as it was opened, so only the server can tell."""

    OLD_AT_MOST = 0.3

    def changed_read_ahead(self, change, new, labels):
        self.fixture = self.served
        sounds = [Sound(f"{c}.wav", hz, 44100, 1, "pcm16", 2.0) for c, hz in zip("abcd", (400, 520, 640, 760))]
        for sound in sounds:
            self.make(sound)
        window = self.start_program()
        window.wait_for_wavs([s.name for s in sounds], timeout=30)
        relay = self.share.relay
        self.click(window, sounds[1])
        old = sounds[2]
        # The third is read ahead once it has been opened and read.
        def read_ahead():
            log = relay.log()
            opened = f"CREATE:{old.name}"
            return opened in log and any(r.startswith("READ") for r in log[log.index(opened) + 1:])

        processes.wait_until(read_ahead, 30, f"{old.name} read ahead")
        change(self.served_path(old.name), new._replace(name=old.name))
        capture.wait_for_silence(self.program.capture_path, timeout=30)
        since = capture.frames(self.program.capture_path)
        window.click_at(mainwindow.NEXT_BUTTON)
        samples = self.changed_sound(since, new)
        self.assert_ends_whole(samples, old, new, "next to the changed file")
        runs = capture.audible_runs(samples)
        start = max(0, runs[-1][1] - new.frames())
        heard_old = sum(min(b, start) - a for a, b in runs if a < start)
        self.assertLessEqual(heard_old, self.OLD_AT_MOST * capture.DEVICE_RATE + LENGTH_SLACK,
                             f"{capture.ms(heard_old):.0f} ms of the old sound: {describe(samples, runs)}")
        window.wait_for_labels(labels or new.labels(), timeout=30)

    def replace(self, path, new):
        aside = os.path.join(os.path.dirname(path), ".aside")
        with open(aside, "wb") as f:
            f.write(self.bytes_of(new))
        os.replace(aside, path)

    def rewrite(self, path, new):
        with open(path, "r+b") as f:
            f.truncate(0)
            f.write(self.bytes_of(new))

    def test_a_file_replaced_on_the_server_after_it_was_read_ahead_sounds_as_it_is_now(self):
        self.changed_read_ahead(self.replace, Sound("", 1300, 16000, 1, "pcm16", 0.5), None)

    def test_a_file_rewritten_in_place_on_the_server_after_it_was_read_ahead_sounds_as_it_is_now(self):
        self.changed_read_ahead(self.rewrite, Sound("", 1500, 44100, 1, "pcm16", 0.5), None)

    def test_a_file_deleted_on_the_server_after_it_was_read_ahead_gives_the_open_error(self):
        self.changed_read_ahead(lambda path, _: os.unlink(path), DEFAULT_TONE, OPEN_ERROR_LABELS)


class ShareChangedVpnTest(ShareChangedTest):
    """At a VPN's round trip the query that finds the change takes longest: the old sound
    must still stop within 0.3 s."""

    rtt_ms = VPN_MS

    def test_a_file_replaced_on_the_server_at_a_vpn_round_trip_sounds_as_it_is_now(self):
        self.changed_read_ahead(self.replace, Sound("", 1300, 16000, 1, "pcm16", 0.5), None)

    # The Wi-Fi rows are ShareChangedTest's.
    test_a_file_replaced_on_the_server_after_it_was_read_ahead_sounds_as_it_is_now = None
    test_a_file_rewritten_in_place_on_the_server_after_it_was_read_ahead_sounds_as_it_is_now = None
    test_a_file_deleted_on_the_server_after_it_was_read_ahead_gives_the_open_error = None


class ShareFilesTest(ShareCase):
    """Copies onto and off the share and deletes on it: whole or not at all, never a partial
    file under the name nor a temporary left behind, the exact name deleted. gvfs's FUSE
    bridge has no O_TMPFILE and no hard links, so the copy takes its named-temporary way."""

    def setUp(self):
        super().setUp()
        self.bell = fixtures.make_wav(self.served_path("bell.wav"), 880, seconds=0.4)
        fixtures.make_folder(self.served_path("dest"))

    def open_dialog(self, window, name):
        dialog = dialogs.open_copy_dialog(self.program, window, name)
        dialog.wait_for_selected(os.path.basename(self.mounted))
        return dialog

    def copy_into_dest(self, window):
        dialog = self.open_dialog(window, "bell.wav")
        dialog.click_folder(os.path.basename(self.mounted))
        self.screen.key("Down")
        dialog.wait_for_selected("dest")
        self.screen.key("Return")
        return dialog

    def test_a_copy_onto_the_share_arrives_whole_under_its_name_and_leaves_nothing_else(self):
        window = self.start_program()
        window.wait_for_wavs(["bell.wav"], timeout=30)
        with NameWatch(self.served_path("dest"), "bell.wav") as watch:
            self.copy_into_dest(window)
            self.screen.wait_until_gone(dialogs.COPY_TITLE, timeout=30)
            events = watch.events()
        self.assertEqual(os.listdir(self.served_path("dest")), ["bell.wav"], "no temporary left behind")
        self.assertEqual(fixtures.read(self.served_path("dest", "bell.wav")), fixtures.read(self.bell))
        # The server writes a file it is asked to create under its name as the bytes arrive;
        # a whole copy arrives under another name and is renamed in.
        self.assertNotIn(("created", "bell.wav"), events, f"written under its own name: {events}")
        self.assertIn(("renamed in", "bell.wav"), events, events)

    def test_a_copy_off_the_share_arrives_whole_on_the_local_disk(self):
        window = self.start_program()
        window.wait_for_wavs(["bell.wav"], timeout=30)
        dialog = self.open_dialog(window, "bell.wav")
        # Up the folder chain from the share's folder to the test's root, then into its
        # local fixture folder.
        dialog.click_folder(os.path.basename(self.mounted))
        chain = [os.path.basename(p) for p in (os.path.dirname(self.mounted), self.desktop.runtime_dir,
                                                 self.desktop.root)]
        for folder in chain:
            self.screen.key("Up")
            dialog.wait_for_selected(folder)
        self.screen.key("Down")
        dialog.wait_for_selected("fixture")
        self.screen.key("Return")
        self.screen.wait_until_gone(dialogs.COPY_TITLE, timeout=30)
        self.assertEqual(os.listdir(self.fixture), ["bell.wav"], "no temporary left behind")
        self.assertEqual(fixtures.read(os.path.join(self.fixture, "bell.wav")), fixtures.read(self.bell))

    def overwrite(self, window):
        """Copies bell.wav onto a different dest/bell.wav: the question first, then OK."""
        self.copy_into_dest(window)
        _, texts = dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)
        self.assertIn("bell.wav 上書きしますか？", texts)
        self.screen.key("Return")
        self.screen.wait_until_gone(dialogs.CONFIRM_TITLE)
        self.screen.wait_until_gone(dialogs.COPY_TITLE, timeout=30)

    def test_an_overwrite_on_the_share_asks_first_and_then_replaces_the_whole_file(self):
        old = fixtures.make_wav(self.served_path("dest", "bell.wav"), 330, seconds=0.2)
        before = fixtures.read(old)
        window = self.start_program()
        window.wait_for_wavs(["bell.wav"], timeout=30)
        self.copy_into_dest(window)
        _, texts = dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)
        self.assertIn("bell.wav 上書きしますか？", texts)
        self.assertEqual(fixtures.read(old), before, "the file was touched before the answer")
        self.screen.key("Escape")
        self.screen.wait_until_gone(dialogs.CONFIRM_TITLE)
        self.assertEqual(fixtures.read(old), before, "Cancel kept the file")
        self.screen.key("Return")
        dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)
        self.screen.key("Return")
        self.screen.wait_until_gone(dialogs.COPY_TITLE, timeout=30)
        self.assertEqual(fixtures.read(old), fixtures.read(self.bell))
        self.assertEqual(os.listdir(self.served_path("dest")), ["bell.wav"], "no temporary left behind")

    # gvfs turns a rename over a name into delete-then-rename, and offers neither a rename that
    # refuses a taken name as a replace nor hard links: no order of calls keeps the name on the
    # server at every moment, so the name is missing for about two round trips.
    # What a replace can promise through gvfs: the old file is never deleted while the name
    # has no new file; it waits under a hidden name in the same folder until the new one has
    # the name, so a failure between the two leaves it whole.
    def test_an_overwrite_on_the_share_keeps_the_old_file_until_the_new_one_has_the_name(self):
        fixtures.make_wav(self.served_path("dest", "bell.wav"), 330, seconds=0.2)
        window = self.start_program()
        window.wait_for_wavs(["bell.wav"], timeout=30)
        with NameWatch(self.served_path("dest"), "bell.wav") as watch:
            self.overwrite(window)
            missing = watch.missing_spans()
            events = watch.events()
        self.assertEqual(fixtures.read(self.served_path("dest", "bell.wav")), fixtures.read(self.bell))
        self.assertEqual(os.listdir(self.served_path("dest")), ["bell.wav"], "a hidden file left behind")
        self.assertTrue(missing, f"the name never went: {events}")
        for span in missing:
            self.assertNotIn("deleted bell.wav", span, f"the old file was deleted: {span}")
            self.assertEqual(span[0], "renamed away bell.wav", span)
            self.assertEqual(span[-1], "renamed in bell.wav", span)
        # Moved, under its own name, into a hidden folder beside it that stood from before the
        # name went until after it came back.
        away = events.index(("renamed away", "bell.wav"))
        back = len(events) - 1 - events[::-1].index(("renamed in", "bell.wav"))
        made = [i for i, (what, name) in enumerate(events) if what == "created" and name.endswith(".old")]
        gone = [i for i, (what, name) in enumerate(events) if what == "deleted" and name.endswith(".old")]
        self.assertTrue(made and gone and made[0] < away and gone[-1] > back,
                        f"the old file was not kept aside while the name was missing: {events}")

    def test_delete_on_the_share_deletes_the_exact_name(self):
        for name, hz in NAMED[:2]:
            fixtures.make_wav(self.served_path(name), hz, seconds=0.2)
        kept = fixtures.read(self.served_path(COMPOSED))
        window = self.start_program()
        window.wait_for_wavs(list_order(["bell.wav", COMPOSED, DECOMPOSED]), timeout=30)
        window.click_wav(DECOMPOSED)
        window.wait_for_selected_wavs([DECOMPOSED])
        window.click_at(mainwindow.DELETE_BUTTON)
        _, texts = dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)
        self.assertIn(f"[{DECOMPOSED}]を削除します", texts)
        self.screen.key("Return")
        self.screen.wait_until_gone(dialogs.CONFIRM_TITLE)
        window.wait_for_wavs(list_order(["bell.wav", COMPOSED]), timeout=30)
        self.assertEqual(sorted(os.listdir(self.served)), sorted(["bell.wav", COMPOSED, "dest"]))
        self.assertEqual(fixtures.read(self.served_path(COMPOSED)), kept)


class ShareStallTest(ShareCase, StallCase):
    """A NAS that stops answering (the relay forwards nothing): the window keeps answering the
    window manager, nothing is lost, the click is carried out once the NAS answers again, and
    Close ends the program while it still hangs."""

    def test_a_stall_freezes_nothing_and_the_click_completes_when_the_share_answers(self):
        sounds = STEPPING[:2]
        for sound in sounds:
            fixtures.make_wav(self.served_path(sound.name), sound.hz, sound.rate, sound.channels, 0.3,
                              sound.encoding)
        before = {s.name: fixtures.read(self.served_path(s.name)) for s in sounds}
        window = self.start_program()
        window.wait_for_wavs([s.name for s in sounds], timeout=30)

        self.share.relay.stall()
        pinger = self.pinger(2.0)
        since = capture.frames(self.program.capture_path)
        window.click_wav(sounds[1].name)
        self.share.relay.wait_for_held()
        self.assert_live(pinger.times())
        held = capture.read_left(self.program.capture_path, since) if capture.frames(
            self.program.capture_path) > since else []
        self.assertIsNone(capture.first_audible(held), "a sound while the share held its data")

        self.share.relay.resume()
        _, heard = capture.heard_tone(self.program.capture_path, since, seconds=0.15, timeout=30)
        self.assertAlmostEqual(heard, sounds[1].hz, delta=5)
        window.wait_for_labels(sounds[1].labels(), timeout=30)
        window.wait_for_wavs([s.name for s in sounds])
        self.assertEqual({s.name: fixtures.read(self.served_path(s.name)) for s in sounds}, before)

    def test_close_during_a_stall_ends_the_program(self):
        fixtures.make_wav(self.served_path("a.wav"), 400, seconds=0.3)
        fixtures.make_wav(self.served_path("b.wav"), 520, seconds=0.3)
        window = self.start_program()
        window.wait_for_wavs(["a.wav", "b.wav"], timeout=30)
        self.share.relay.stall()
        window.click_wav("b.wav")
        self.share.relay.wait_for_held()
        window.click_at(mainwindow.CLOSE_BUTTON)
        self.screen.wait_until_gone("Sonabel")
        self.share.relay.resume()
        self.assertEqual(self.program.wait_for_exit(timeout=30), 0)
