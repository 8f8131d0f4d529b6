"""The bad-input corpus, driven through the real window: files no WAV writer would make, odd
names, odd files in the folder and files changed while they play.

Each test writes its cases into one folder and starts the program once. For every listed case
it selects the case with the keyboard (as a click does: it plays and summarises), presses PLAY,
steps next and previous over it, copies it into dest/ and deletes it. After each step: the
program still runs, the window answers, the info labels show the texts the program defines for
those bytes, a file that cannot be decoded plays the default tone, and every other file on
disk is as it was.
"""

import hashlib
import os
import re
import stat

from harness import badfiles, capture, dialogs, fixtures, mainwindow, processes
from harness.case import EndToEndTest

OPEN_ERROR = ["File open ERR", "", ""]
COPY_FAILED = "をコピーできません"
DELETE_FAILED = "削除できません 読取専用ファイルの場合は解除して下さい"
TAG = re.compile(r"c(\d\d)")

# (what it is, name between the tag and ".wav", bytes, what a play must sound like:
# "default" for the default tone, "file" for the file's own 500 Hz, None where either is fine)
SIZES_AND_FMT = [
    ("0 bytes", b"empty", b"", "default"),
    ("1 byte", b"one", b"R", "default"),
    ("12 bytes: RIFF and WAVE only", b"twelve", badfiles.wav()[:12], "default"),
    ("43 bytes: the header one short", b"fortythree", badfiles.wav()[:43], None),
    ("44 bytes: the header, no samples", b"fortyfour", badfiles.wav(data=b""), None),
    ("RIFF size 0xFFFFFFFF", b"riffmax", badfiles.wav(riff_size=0xFFFFFFFF), None),
    ("data size 0xFFFFFFFF", b"datamax", badfiles.wav(data_size=0xFFFFFFFF), None),
    ("fmt size huge", b"fmthuge", badfiles.wav(fmt_size=0x7FFFFFF0), None),
    ("fmt size 0", b"fmtzero", badfiles.wav(fmt_size=0), None),
    ("0 channels", b"ch0", badfiles.wav(channels=0, block_align=2), "default"),
    ("3 channels", b"ch3", badfiles.wav(channels=3, data=badfiles.pcm16(channels=3)), None),
    ("8 channels", b"ch8", badfiles.wav(channels=8, data=badfiles.pcm16(channels=8)), None),
    ("255 channels", b"ch255", badfiles.wav(channels=255, data=badfiles.pcm16(channels=255, seconds=0.01)), None),
    ("65535 channels", b"ch65535", badfiles.wav(channels=65535, block_align=0xFFFE), None),
    ("rate 0", b"rate0", badfiles.wav(rate=0), "default"),
    ("rate 1", b"rate1", badfiles.wav(rate=1, data=b"\0\x40" * 4), None),
    ("rate 7", b"rate7", badfiles.wav(rate=7, data=b"\0\x40" * 14), None),
    ("rate 4e9", b"rate4e9", badfiles.wav(rate=4_000_000_000), None),
]

BITS_AND_TAGS = [
    ("0 bits", b"bits0", badfiles.wav(bits=0, block_align=2), None),
    ("1 bit", b"bits1", badfiles.wav(bits=1, block_align=2), None),
    ("7 bits", b"bits7", badfiles.wav(bits=7, block_align=1), None),
    ("12 bits", b"bits12", badfiles.wav(bits=12, block_align=2), None),
    ("33 bits", b"bits33", badfiles.wav(bits=33, block_align=5), None),
    ("64 bits", b"bits64", badfiles.wav(bits=64, block_align=8), None),
    ("block align 0", b"align0", badfiles.wav(block_align=0), None),
    ("an unknown format tag", b"tag1234", badfiles.wav(tag=0x1234), "default"),
    ("extensible with its extension cut off", b"extshort",
     badfiles.wav(tag=0xFFFE, extra=b"\0\0"), None),
    ("extensible with a junk sub-format", b"extjunk",
     badfiles.wav(tag=0xFFFE, extra=b"\x16\0\x10\0\x04\0\0\0" + b"\xAB" * 16), None),
    ("IMA ADPCM with block align 0", b"adpcm0",
     badfiles.wav(tag=0x11, bits=4, block_align=0, extra=b"\x02\0\0\0"), None),
    ("MS ADPCM with no coefficients", b"msadpcm",
     badfiles.wav(tag=0x02, bits=4, block_align=256, extra=b"\x02\0\xf4\x01\0\0"), None),
    ("100,000 empty chunks before the samples", b"chunks", badfiles.many_chunks(100_000), None),
    ("RF64 with a ds64 cut short", b"rf64", badfiles.rf64_bad_ds64(), None),
    ("data before fmt", b"datafirst",
     badfiles.riff([badfiles.chunk(b"data", badfiles.pcm16()), badfiles.chunk(b"fmt ", badfiles.fmt_body())]),
     None),
    ("no data chunk", b"nodata", badfiles.riff([badfiles.chunk(b"fmt ", badfiles.fmt_body())]), None),
    ("RIFX, big-endian", b"rifx", badfiles.rifx(), None),
    ("text named .wav", b"text", b"just some notes, not a sound\n" * 4, "default"),
    ("AIFF named .wav", b"aiff", badfiles.aiff(), "default"),
    ("MP3 named .wav", b"mp3", badfiles.mp3(), None),
    ("PNG named .wav", b"png", badfiles.png(), "default"),
]

# A valid 500 Hz sound each; only the name is odd.
NAMES = [
    ("CP932, with 0x5C trail bytes", b"\x83\x5c\x95\x5c"),
    ("Latin-1", b"caf\xe9"),
    ("a UTF-16 byte-order mark", b"\xff\xfe"),
    ("a newline", b"two\nlines"),
    ("a leading dash", None),
    ("255 bytes", b"x" * (255 - len(b"c00 .wav"))),
    ("printf directives", b"%s%n%x"),
    ("a right-to-left override", "\u202eevaw".encode()),
]


def case_name(index, middle):
    if middle is None:
        return b"-c%02d dash.wav" % index
    return b"c%02d " % index + middle + b".wav"


def snapshot(root):
    """What is on disk under `root`: each entry's kind and, for a file, its content's hash."""
    found = {}
    for folder, folders, files in os.walk(root):
        for entry in folders + files:
            path = os.path.join(folder, entry)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                found[path] = ("link", os.readlink(path))
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    found[path] = ("file", hashlib.sha1(f.read()).hexdigest())
            elif stat.S_ISFIFO(info.st_mode):
                found[path] = ("fifo",)
            else:
                found[path] = ("dir",)
    return found


class CorpusTest(EndToEndTest):
    def setUp(self):
        super().setUp()
        self.root = os.fsencode(self.fixture)
        self.dest = os.path.join(self.root, b"dest")
        os.mkdir(self.dest)
        self.cases = {}  # tag -> (what, path, tone)
        self.copied_once = False

    def write_cases(self, rows):
        for i, (what, middle, data, tone) in enumerate(rows):
            path = os.path.join(self.root, case_name(i, middle))
            with open(path, "wb") as f:
                f.write(data)
            self.cases[i] = (what, path, tone)

    # One program run over every case written, each selected in turn with the keyboard; the
    # list is rebuilt with nothing selected after each delete, so Down selects the next case.
    def drive_all(self, changed_while_playing=None):
        window = self.start_program()
        processes.wait_until(lambda: len(window.wav_names()) == len(self.cases), 20,
                             f"{len(self.cases)} names in the WAV list")
        for step in range(len(self.cases)):
            self.drive_one(window, first=step == 0, changed_while_playing=changed_while_playing)
        window.wait_for_wavs([])

    def answers(self, window):
        self.assertIsNone(self.program.process.poll(), "the program still runs")
        processes.wait_until(lambda: window.status_label() == "", 10, "an empty status label")

    def selected_case(self, window):
        names = processes.wait_until(lambda: window.selected_wavs(), 10, "a selected name")
        self.assertEqual(len(names), 1, names)
        return int(TAG.search(names[0]).group(1)), names[0]

    def labels_for(self, path):
        if not os.path.exists(path) or not stat.S_ISREG(os.stat(path).st_mode):
            return OPEN_ERROR
        return badfiles.summary(fixtures.read(path))

    def check_sound(self, since, tone, what):
        if tone is None:
            return
        _, hz = capture.heard_tone(self.program.capture_path, since, seconds=0.1)
        expected = badfiles.DEFAULT_TONE_HZ if tone == "default" else 500
        self.assertAlmostEqual(hz, expected, delta=10, msg=f"what {what} sounds like")

    def drive_one(self, window, first, changed_while_playing):
        since = capture.frames(self.program.capture_path)
        if first:
            window.click_wav(window.wav_names()[0])
        else:
            self.screen.key("Down")
        tag, shown = self.selected_case(window)
        what, path, tone = self.cases[tag]
        with self.subTest(what):
            window.wait_for_labels(self.labels_for(path))
            self.answers(window)
            self.check_sound(since, tone, what)
            if changed_while_playing:
                tone = changed_while_playing(path)
                # PLAY's own sound must be told from the rest of the changed one.
                capture.wait_for_silence(self.program.capture_path)
            before = snapshot(self.root)

            since = capture.frames(self.program.capture_path)
            window.click_at(mainwindow.PLAY_BUTTON)
            self.answers(window)
            window.wait_for_selected_wavs([shown])
            self.check_sound(since, tone, what)

            # Next and previous over it, when there is a name after it to step to.
            if len(window.wav_names()) > 1:
                window.click_at(mainwindow.NEXT_BUTTON)
                processes.wait_until(lambda: window.selected_wavs() not in ([], [shown]), 10,
                                     "next to select the following name")
                window.click_at(mainwindow.PREVIOUS_BUTTON)
                window.wait_for_selected_wavs([shown])
                window.wait_for_labels(self.labels_for(path))
                self.answers(window)
            self.assertEqual(snapshot(self.root), before, "play and steps change nothing on disk")

            self.copy(window, path, before)
            before = snapshot(self.root)
            self.delete(window, path, before)

    def copy(self, window, path, before):
        name = os.path.basename(path)
        copyable = os.path.exists(path) and stat.S_ISREG(os.stat(path).st_mode)
        window.click_at(mainwindow.COPY_BUTTON)
        dialog = dialogs.CopyDialog(self.program)
        dialog.click_folder("dest")
        dialog.wait_for_selected("dest")
        self.screen.key("Return")
        if copyable:
            self.screen.wait_until_gone(dialogs.COPY_TITLE)
            before[os.path.join(self.dest, name)] = before[path]
        else:
            _, texts = dialogs.message_box(self.program, dialogs.WARNING_TITLE)
            self.assertTrue(any(t.endswith(COPY_FAILED) for t in texts), texts)
            self.screen.key("Return")
            self.screen.wait_until_gone(dialogs.WARNING_TITLE)
            self.screen.key("Escape")
            self.screen.wait_until_gone(dialogs.COPY_TITLE)
        self.answers(window)
        self.assertEqual(snapshot(self.root), before, "only the copy is new on disk")

    def delete(self, window, path, before):
        # The program deletes files and links (never what a link points at), and refuses
        # anything else, and a name that is gone, with its message.
        present = os.path.lexists(path)
        deletable = present and (os.path.islink(path) or os.path.isfile(path))
        window.click_at(mainwindow.DELETE_BUTTON)
        dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)
        self.screen.key("Return")
        self.screen.wait_until_gone(dialogs.CONFIRM_TITLE)
        if deletable:
            before.pop(path)
        else:
            _, texts = dialogs.message_box(self.program, dialogs.WARNING_TITLE)
            self.assertIn(DELETE_FAILED, texts)
            self.screen.key("Return")
            self.screen.wait_until_gone(dialogs.WARNING_TITLE)
        # The list is read again: it holds the cases that are still regular files.
        listed = sum(1 for _, p, _ in self.cases.values() if p != path and os.path.isfile(p))
        processes.wait_until(lambda: len(window.wav_names()) == listed, 10, "the list read again")
        self.answers(window)
        self.assertEqual(window.selected_wavs(), [])
        self.assertEqual(snapshot(self.root), before, "only the deleted name is gone from disk")

    def test_sizes_channels_and_rates(self):
        self.write_cases(SIZES_AND_FMT)
        self.drive_all()

    def test_bits_tags_chunks_and_other_formats(self):
        self.write_cases(BITS_AND_TAGS)
        self.drive_all()

    def test_odd_names(self):
        self.write_cases([(what, middle, badfiles.wav(), "file") for what, middle in NAMES])
        self.drive_all()

    def test_odd_files_before_and_after_listing(self):
        # Before listing: never listed, and never touched.
        os.mkfifo(os.path.join(self.root, b"c90 fifo.wav"))
        os.symlink(b"c91 loop.wav", os.path.join(self.root, b"c91 loop.wav"))
        os.symlink(b"nowhere", os.path.join(self.root, b"c92 broken.wav"))
        os.mkdir(os.path.join(self.root, b"c93 folder.wav"))
        os.symlink(b"/dev/zero", os.path.join(self.root, b"c94 zero.wav"))
        os.symlink(b"/dev/urandom", os.path.join(self.root, b"c95 urandom.wav"))
        # After listing: listed as sounds, then made into something else before they are played.
        after = [("a FIFO", b"fifo"), ("a link to itself", b"loop"), ("a broken link", b"broken"),
                 ("a folder", b"folder"), ("a link to /dev/zero", b"zero"),
                 ("a link to /dev/urandom", b"urandom")]
        self.write_cases([(what, middle, badfiles.wav(), "default") for what, middle in after])
        window = self.start_program()
        names = [f"c{i:02d} {middle.decode()}.wav" for i, (_, middle) in enumerate(after)]
        window.wait_for_wavs(names)
        # Each is changed just before it is selected: once the list is read again, what is no
        # longer a regular file is no longer listed.
        for tag, (what, path, _) in sorted(self.cases.items()):
            os.unlink(path)
            kind = after[tag][1]
            if kind == b"fifo":
                os.mkfifo(path)
            elif kind == b"loop":
                os.symlink(os.path.basename(path), path)
            elif kind == b"broken":
                os.symlink(b"nowhere", path)
            elif kind == b"folder":
                os.mkdir(path)
            else:
                os.symlink(b"/dev/" + kind, path)
            self.drive_one(window, first=tag == 0, changed_while_playing=None)
        window.wait_for_wavs([])

    def test_files_changed_while_they_play(self):
        long_sound = badfiles.wav(data=badfiles.pcm16(seconds=1))
        changes = [("removed", b"removed"), ("cut to 100 bytes", b"truncated"),
                   ("appended to", b"appended"), ("replaced by another file", b"replaced")]
        self.write_cases([(what, middle, long_sound, "file") for what, middle in changes])

        def change(path):
            kind = os.path.basename(path)[4:-4]
            if kind == b"removed":
                os.unlink(path)
                return "default"
            if kind == b"truncated":
                os.truncate(path, 100)
                return None
            if kind == b"appended":
                with open(path, "ab") as f:
                    f.write(b"\xAB" * 1_000_000)
                return "file"
            replacement = path + b".new"
            with open(replacement, "wb") as f:
                f.write(badfiles.png())
            os.rename(replacement, path)
            return "default"

        self.drive_all(changed_while_playing=change)
