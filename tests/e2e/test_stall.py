"""The window on a volume that stalls: it must stay live, and the latest click must win.

The program runs in a folder on the tests' own FUSE volume (harness.stallfs), which holds
every call on chosen paths until the test lets them go, as a hung network mount does. The
window's liveness is measured as a window manager measures it, with _NET_WM_PING.

Every test here is registered in CMakeLists.txt; the volume is test equipment, so where FUSE
cannot be mounted the tests skip and say why.
"""

import os
import signal

from harness import capture, dialogs, fixtures, mainwindow, processes, wmping
from harness.case import EndToEndTest
from harness.program import MAIN_TITLE
from harness.stallfs import StallingVolume

STALL_SECONDS = 10
PING_INTERVAL = 0.05
# A frozen window misses this by the whole stall. The goal itself (under 50 ms at worst) is
# measured by bench/stall/bench_window_ping: a bound that tight would trip on a loaded CI
# machine (131 ms seen here under ctest -j2), so the tests hold the window to a second, well
# inside the few seconds a window manager waits before it calls a program "not responding".
LIVE_MS = 1000
# Threads the program may add, beyond those it has once it has listed a folder and played a
# name, however many clicks wait on a dead volume: its storage workers allow two threads per
# lane (folder calls, sound data, sounds read ahead) on each mount
# (StorageWorkers::kThreadsPerLane).
EXTRA_THREADS_BOUND = 6


class StallCase(EndToEndTest):
    def start_on_volume(self, folder="", delay_ms=0):
        """Mounts the stalling volume over the fixture and starts the program in `folder` on it,
        every call on the volume slowed by `delay_ms`."""
        self.volume = StallingVolume(self.fixture).__enter__()
        self.addCleanup(self.volume.unmount)
        self.volume.delay(delay_ms)
        window = self.start_program(self.volume.path(folder))
        # Runs before the program is ended, which cannot happen while a call of it is held.
        self.addCleanup(self.volume.resume)
        return window

    def pinger(self, seconds):
        pinger = wmping.Pinger(self.desktop.env(), self.program.window, seconds, PING_INTERVAL)
        self.addCleanup(pinger.stop)
        return pinger

    def assert_live(self, times):
        worst, median, missing = wmping.summary(times)
        self.assertEqual(missing, 0, f"{missing} of {len(times)} pings went unanswered")
        self.assertLess(worst, LIVE_MS, f"worst ping {worst:.0f} ms, median {median:.1f} ms")

    def settle(self):
        """Lets whatever the program still has queued run: a second of pings it answers."""
        self.assertNotIn(None, wmping.ping_times(self.program.window, 1.0, 0.1, env=self.desktop.env()))


class StallEquipmentTest(StallCase):
    def test_ping_probe_tells_an_answering_window_from_a_stopped_one(self):
        fixtures.make_wav(os.path.join(self.fixture, "a.wav"), 440)
        window = self.start_on_volume()
        window.wait_for_wavs(["a.wav"])

        answered = wmping.ping_times(self.program.window, 1.0, 0.1, env=self.desktop.env())
        self.assertGreaterEqual(len(answered), 10)
        self.assertNotIn(None, answered, "a live window answers every ping")

        os.kill(self.program.process.pid, signal.SIGSTOP)
        try:
            stopped = wmping.ping_times(self.program.window, 0.5, 0.1, env=self.desktop.env(), grace=0.5)
        finally:
            os.kill(self.program.process.pid, signal.SIGCONT)
        self.assertEqual(set(stopped), {None}, "a stopped program answers no ping")

        # Running again, it answers again.
        self.assertNotIn(None, wmping.ping_times(self.program.window, 0.5, 0.1, env=self.desktop.env()))

    def test_stalled_volume_holds_the_programs_call_until_it_returns(self):
        fixtures.make_wav(os.path.join(self.fixture, "a.wav"), 440)
        fixtures.make_wav(os.path.join(self.fixture, "sub", "s.wav"), 550)
        window = self.start_on_volume()
        window.wait_for_wavs(["a.wav"])
        self.assertIn("sub", window.folder_names(), "folders on the volume are listed as folders")

        self.volume.stall("a.wav")
        since = capture.frames(self.program.capture_path)
        window.click_wav("a.wav")
        calls = self.volume.wait_for_stalled_call("a.wav")
        self.assertTrue(all(path == "/a.wav" for _, path in calls), calls)
        self.volume.resume()
        _, heard = capture.heard_tone(self.program.capture_path, since)
        self.assertAlmostEqual(heard, 440, delta=5)
        window.wait_for_labels(["サンプル周波数:44100Hz", "ビット数:16bit", "モノラル"])
        self.assertEqual(self.volume.stalled_calls(), [])


    def test_volume_records_the_opens_and_reads_that_returned(self):
        fixtures.make_wav(os.path.join(self.fixture, "read.wav"), 440)
        fixtures.make_wav(os.path.join(self.fixture, "unread.wav"), 550)
        with StallingVolume(self.fixture) as volume:
            volume.record_calls()
            self.assertEqual(volume.done_calls(), [])
            with open(volume.path("read.wav"), "rb") as f:
                self.assertEqual(f.read(4), b"RIFF")
            volume.wait_for_done_call("open", "read.wav")
            volume.wait_for_done_call("read", "read.wav")
            self.assertEqual({path for _, path in volume.done_calls()}, {"/read.wav"})

            # A fresh record forgets what came before it.
            volume.record_calls()
            self.assertEqual(volume.done_calls(), [])


class StalledVolumeTest(StallCase):
    def test_start_on_slow_volume_lists_its_names_and_its_subfolders(self):
        # The first read of the names and the folder list's read of the subfolders both start
        # as the window first shows; on a slow volume neither may drop the other.
        fixtures.make_wav(os.path.join(self.fixture, "a.wav"), 440)
        fixtures.make_wav(os.path.join(self.fixture, "b.wav"), 550)
        fixtures.make_wav(os.path.join(self.fixture, "sub", "s.wav"), 660)
        window = self.start_on_volume(delay_ms=100)
        window.wait_for_wavs(["a.wav", "b.wav"], timeout=30)
        processes.wait_until(lambda: "sub" in (window.folder_names() or []), 30,
                             "the subfolder in the folder list")
        self.assertEqual(window.status_label(), "")

    def test_name_on_stalled_volume_keeps_window_live_and_latest_click_wins(self):
        fixtures.make_wav(os.path.join(self.fixture, "stuck.wav"), 440, seconds=0.5)
        fixtures.make_wav(os.path.join(self.fixture, "free.wav"), 1000, 48000, 2, 0.5, "pcm24")
        window = self.start_on_volume()
        window.wait_for_wavs(["free.wav", "stuck.wav"])

        self.volume.stall("stuck.wav")
        pinger = self.pinger(STALL_SECONDS)
        window.click_wav("stuck.wav")
        self.volume.wait_for_stalled_call("stuck.wav")
        processes.wait_until(lambda: window.status_label() == "Loading..", 5, '"Loading.." in the status label')

        since = capture.frames(self.program.capture_path)
        window.click_wav("free.wav")
        _, heard = capture.heard_tone(self.program.capture_path, since)
        self.assertAlmostEqual(heard, 1000, delta=5, msg="the later click plays meanwhile")
        free_labels = ["サンプル周波数:48000Hz", "ビット数:24bit", "ステレオ"]
        window.wait_for_labels(free_labels)
        self.assert_live(pinger.times())

        returned = capture.frames(self.program.capture_path)
        self.volume.resume()
        processes.wait_until(lambda: not self.volume.stalled_calls(), 10, "the held call to return")
        self.settle()
        # A second of device time after the return: the stalled name must not have played.
        processes.wait_until(lambda: capture.frames(self.program.capture_path) > returned + capture.DEVICE_RATE,
                             10, "a second of device time")
        after = capture.read_left(self.program.capture_path, returned)
        sounding = capture.first_audible(after)
        if sounding is not None:
            self.assertNotAlmostEqual(capture.frequency(after[sounding:sounding + 9600]), 440, delta=20,
                                      msg="the superseded name played")
        self.assertEqual(window.info_labels(), free_labels, "no stale header")
        self.assertEqual(window.selected_wavs(), ["free.wav"])
        self.assertEqual(window.status_label(), "")

    def test_folder_on_stalled_volume_does_not_hold_another_folder(self):
        fixtures.make_wav(os.path.join(self.fixture, "slow", "s.wav"), 440)
        fixtures.make_wav(os.path.join(self.fixture, "fast", "f.wav"), 660)
        window = self.start_on_volume()
        window.wait_for_wavs([])

        self.volume.stall("slow")
        pinger = self.pinger(STALL_SECONDS)
        window.click_folder("slow")
        self.volume.wait_for_stalled_call("slow")
        window.click_folder("fast")
        window.wait_for_wavs(["f.wav"])
        self.assert_live(pinger.times())

        self.volume.resume()
        processes.wait_until(lambda: not self.volume.stalled_calls(), 10, "the held call to return")
        self.settle()
        self.assertEqual(window.wav_names(), ["f.wav"], "the later folder stays open")
        self.assertEqual(window.selected_folders(), ["fast"])
        self.assertEqual(os.readlink(f"/proc/{self.program.process.pid}/cwd"), self.volume.path("fast"))

    def test_copy_dialog_folder_list_on_stalled_volume_does_not_hold_another_folder(self):
        fixtures.make_wav(os.path.join(self.fixture, "a.wav"), 440)
        fixtures.make_folder(os.path.join(self.fixture, "slow", "inner"))
        fixtures.make_folder(os.path.join(self.fixture, "fast", "inner"))
        window = self.start_on_volume()
        window.wait_for_wavs(["a.wav"])
        window.click_wav("a.wav")
        window.wait_for_selected_wavs(["a.wav"])
        window.click_at(mainwindow.COPY_BUTTON)
        dialog = dialogs.CopyDialog(self.program)

        self.volume.stall("slow")
        pinger = self.pinger(STALL_SECONDS)
        dialog.click_folder("slow")
        self.volume.wait_for_stalled_call("slow")
        dialog.click_folder("fast")
        dialog.wait_for_selected("fast")
        self.assert_live(pinger.times())

        self.volume.resume()
        processes.wait_until(lambda: not self.volume.stalled_calls(), 10, "the held call to return")
        self.settle()
        self.assertEqual(dialog.selected_folders(), ["fast"], "the later folder stays open")

    def test_delete_on_stalled_volume_is_reported_when_the_volume_returns(self):
        fixtures.make_wav(os.path.join(self.fixture, "gone.wav"), 440)
        fixtures.make_wav(os.path.join(self.fixture, "keep.wav"), 550)
        window = self.start_on_volume()
        window.wait_for_wavs(["gone.wav", "keep.wav"])
        window.click_wav("gone.wav")
        window.wait_for_selected_wavs(["gone.wav"])
        window.click_at(mainwindow.DELETE_BUTTON)
        dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)

        self.volume.stall("gone.wav")
        pinger = self.pinger(STALL_SECONDS)
        self.screen.key("Return")
        self.volume.wait_for_stalled_call("gone.wav")
        self.screen.wait_until_gone(dialogs.CONFIRM_TITLE)
        self.assert_live(pinger.times())
        self.assertTrue(os.path.exists(os.path.join(self.fixture, "gone.wav")))

        self.volume.resume()
        window.wait_for_wavs(["keep.wav"])
        self.assertFalse(os.path.exists(os.path.join(self.fixture, "gone.wav")))

    def cancel_a_stalled_copy(self, stalled):
        """Copies big.wav into dest with `stalled` held, cancels with Esc while it hangs, and
        checks that the window stayed live and that dest is left as it was."""
        fixtures.make_wav(os.path.join(self.fixture, "big.wav"), 440, seconds=20)
        dest = fixtures.make_folder(os.path.join(self.fixture, "dest"))
        window = self.start_on_volume()
        window.wait_for_wavs(["big.wav"])
        window.click_wav("big.wav")
        window.wait_for_selected_wavs(["big.wav"])
        window.click_at(mainwindow.COPY_BUTTON)
        dialog = dialogs.CopyDialog(self.program)
        dialog.click_folder("dest")
        dialog.wait_for_selected("dest")

        self.volume.stall(stalled)
        pinger = self.pinger(STALL_SECONDS)
        self.screen.key("Return")
        self.volume.wait_for_stalled_call(stalled)
        self.screen.key("Escape")
        self.screen.wait_until_gone(dialogs.COPY_TITLE, timeout=2)
        self.assert_live(pinger.times())

        self.volume.resume()
        processes.wait_until(lambda: not self.volume.stalled_calls(), 10, "the held call to return")
        self.settle()
        self.assertEqual(os.listdir(dest), [], "no copy and no temporary is left in dest")
        self.assertEqual(window.wav_names(), ["big.wav"])

    def test_copy_to_stalled_destination_can_be_cancelled_leaving_no_partial_file(self):
        self.cancel_a_stalled_copy("dest")

    def test_copy_from_stalled_source_can_be_cancelled_leaving_no_partial_file(self):
        self.cancel_a_stalled_copy("big.wav")

    def test_close_during_stall_takes_window_away_and_program_ends_with_status_0(self):
        fixtures.make_wav(os.path.join(self.fixture, "stuck.wav"), 440)
        window = self.start_on_volume()
        window.wait_for_wavs(["stuck.wav"])

        self.volume.stall("stuck.wav")
        window.click_wav("stuck.wav")
        self.volume.wait_for_stalled_call("stuck.wav")
        window.click_at(mainwindow.CLOSE_BUTTON)
        self.screen.wait_until_gone(MAIN_TITLE, timeout=1)
        self.assertIsNone(self.program.process.poll(), "the held call keeps the process until it returns")

        self.volume.resume()
        self.assertEqual(self.program.wait_for_exit(10), 0)

    def test_many_clicks_on_dead_volume_keep_the_thread_count_bounded(self):
        names = [f"n{i}.wav" for i in range(6)]
        for i, name in enumerate(names):
            fixtures.make_wav(os.path.join(self.fixture, name), 300 + 50 * i)
        fixtures.make_folder(os.path.join(self.fixture, "f1"))
        fixtures.make_folder(os.path.join(self.fixture, "f2"))
        window = self.start_on_volume()
        window.wait_for_wavs(names)
        # The sound device's own threads come with the first sound, dead volume or not.
        since = capture.frames(self.program.capture_path)
        window.click_wav(names[0])
        capture.heard_tone(self.program.capture_path, since)
        healthy = len(os.listdir(f"/proc/{self.program.process.pid}/task"))
        # Where to click is read while the window can still be read: the volume is dead after.
        spots = {}
        for list_node in (window.wav_list(), window.folder_list()):
            for child in list_node.children():
                x, y, w, h = child.extents
                spots[child.name] = (x + min(w // 2, 30), y + h // 2)

        self.volume.stall()
        for _ in range(5):
            for name in names + ["f1", "f2"]:
                self.screen.click(*spots[name])
        pinger = self.pinger(2)
        self.assert_live(pinger.times())
        threads = len(os.listdir(f"/proc/{self.program.process.pid}/task"))
        self.assertLessEqual(threads, healthy + EXTRA_THREADS_BOUND,
                             f"{threads} threads after clicks on a dead volume, {healthy} before")
