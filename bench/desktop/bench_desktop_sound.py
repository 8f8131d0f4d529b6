#!/usr/bin/python3
"""From a real X click to the first sound at the desktop's sound server, the program against the
least an SDL program does; and how soon after the server comes back a click is heard.

The sound server is a private PipeWire stack as Debian 12's GNOME runs it (PipeWire, WirePlumber,
pipewire-pulse) with a null sink (tests/e2e/harness/soundserver.py); what reaches the sink is
recorded from its monitor, each sound's onset placed on CLOCK_MONOTONIC by the lower envelope of
the recording's read times (harness/sinkrecorder.py). Clicks are sent through the X server with
XTest and stamped as they leave. The program runs in Xvfb and is clicked on names in its WAV
list, each a 60 ms tone of its own; beside it runs bench-minimal-sdl-player
(minimal_sdl_player.c), which opens the default device as the program does and starts a tone on
each click in its window. Each way SDL can reach the server is measured, both programs running
at once and clicked in turn (which of the two goes first alternates every round):

    pulseaudio   SDL_AUDIODRIVER=pulseaudio: through pipewire-pulse
    pipewire     SDL_AUDIODRIVER=pipewire: PipeWire's own protocol
    unset        SDL picks (on this desktop, pulseaudio): what a desktop session gives

Recovery: for each way and program, a fresh run, one sound heard, then the server goes and comes
back (pipewire-pulse restarted; the whole stack restarted; or, for "no server at start", the
program started with no server and clicked once before the stack starts). From the moment the
server serves again (pactl answers, the sink is the default), a click every --probe-ms, each on
another tone, until one is heard: the figure is the time from the server's return to the click
whose sound is heard, and from that click to its sound.

Built as build-*/bench/desktop/bench_desktop_sound, which passes the paths below.
  --rounds N            clicks per program and way in the latency part (20)
  --recovery-rounds N   trials per scenario, way and program (2); 0 leaves recovery out
  --probe-ms MS         between clicks while waiting for a recovered sound (150)
  --give-up S           a recovery not heard this long after the server's return is "never" (10)
  --ways LIST           comma-separated subset of pulseaudio,pipewire,unset
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from harness import config, fixtures, processes  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
from harness.mainwindow import MainWindow  # noqa: E402
from harness.program import DESKTOP_SOUND, Program  # noqa: E402
from harness.screen import Screen  # noqa: E402
from harness.sinkrecorder import END_QUIET_FRAMES, ENVELOPE_SECONDS, RATE  # noqa: E402
from harness.soundserver import FOREIGN_SOUND_VARIABLES, SoundServer  # noqa: E402
from clicktiming import Pointer, percentile  # noqa: E402

WAYS = {"pulseaudio": "pulseaudio", "pipewire": "pipewire", "unset": DESKTOP_SOUND}
# The program's fixture: a tone per name, none of them one of the minimal player's tones (470,
# 530, 590, 650, 710, 830, 950, 1070 Hz, in that order), nor 880 Hz, the program's sound for a
# file it cannot open.
# Short, so that the clicks of a recovery can come every 150 ms and each sound still ends, with
# the quiet that ends a sound for the recorder, before the next begins.
TONE_SECONDS = 0.06
PROGRAM_TONES = [400, 500, 560, 620, 680, 740, 1010, 1130]
MINIMAL_TONES = [470, 530, 590, 650, 710, 830, 950, 1070]
MINIMAL_TITLE = "minimal SDL player"
HZ_SLACK = 12
# From the sound of one click to the next: a person's pace, and room for the onset's envelope.
QUIET_BEFORE_CLICK = 0.1
HEARD_TIMEOUT = 5.0
GOAL_MEDIAN_MS = 11.0
GOAL_P90_MS = 32.0
SCENARIOS = ["pipewire-pulse restarted", "whole stack restarted", "no server at start"]


def name_of(index, hz):
    return f"{chr(ord('a') + index)} {hz}.wav"


class Target:
    """One program on the desktop, its click spots and the tone each click should sound."""

    def __init__(self, kind):
        self.kind = kind
        self.spots = []  # (x, y, hz)
        self.clicks = 0

    def next_spot(self):
        spot = self.spots[self.clicks % len(self.spots)]
        self.clicks += 1
        return spot


class TheProgram(Target):
    def __init__(self, args, desktop, screen, folder, way):
        super().__init__("program")
        self.run = Program(desktop, screen, args.program, folder, sound=WAYS[way])
        window = MainWindow(self.run)
        names = [name_of(i, hz) for i, hz in enumerate(PROGRAM_TONES)]
        window.wait_for_wavs(names, timeout=30)
        for child in window.wav_list().children():
            x, y, w, h = child.extents
            self.spots.append((x + min(w // 2, 30), y + h // 2, PROGRAM_TONES[names.index(child.name)]))

    def log(self):
        return self.run.log()

    def close(self):
        self.run.close()


class MinimalPlayer(Target):
    def __init__(self, args, desktop, screen, way):
        super().__init__("minimal")
        env = desktop.env()
        for name in FOREIGN_SOUND_VARIABLES:
            env.pop(name, None)
        if WAYS[way]:
            env["SDL_AUDIODRIVER"] = WAYS[way]
        self.log_path = os.path.join(desktop.root, "minimal.log")
        self._log = open(self.log_path, "ab")
        self.process = processes.start([args.minimal_player, MINIMAL_TITLE, str(int(TONE_SECONDS * 1000))],
                                       env=env, stdout=subprocess.DEVNULL, stderr=self._log)
        window = screen.wait_for_window(MINIMAL_TITLE)
        g = screen.geometry(window)
        # The player sounds its own cycle of tones, one step a click, wherever it is clicked.
        self.spots = [(g.x + g.width // 2, g.y + g.height // 2, hz) for hz in MINIMAL_TONES]

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def close(self):
        processes.end_group(self.process)
        self._log.close()


class Bench:
    def __init__(self, args, desktop, server, recorder):
        self.args = args
        self.desktop = desktop
        self.server = server
        self.recorder = recorder
        self.screen = Screen(desktop)
        self.pointer = Pointer(desktop.display)
        self.folder = os.path.join(desktop.root, "fixture")
        for i, hz in enumerate(PROGRAM_TONES):
            fixtures.make_wav(os.path.join(self.folder, name_of(i, hz)), hz, 48000, 2, TONE_SECONDS, "float")

    def start(self, kind, way):
        if kind == "program":
            return TheProgram(self.args, self.desktop, self.screen, self.folder, way)
        return MinimalPlayer(self.args, self.desktop, self.screen, way)

    def click(self, target):
        """Clicks the target's next spot once the sink has been quiet a moment; returns (when
        the press left, the tone it should sound)."""
        x, y, hz = target.next_spot()
        self.pointer.move(x, y)
        self.recorder.wait_until_quiet(QUIET_BEFORE_CLICK, timeout=HEARD_TIMEOUT + 5)
        sent, _, _ = self.pointer.click()
        return sent, hz

    def heard(self, sent, hz, timeout=HEARD_TIMEOUT):
        """The delay of the click's sound in ms, or None with what went wrong."""
        try:
            sound = self.recorder.wait_for_sound(after=sent, timeout=timeout)
        except TimeoutError:
            return None, "not heard"
        if abs(sound.hz - hz) > HZ_SLACK:
            return None, f"heard {sound.hz:.0f} Hz, clicked {hz} Hz"
        return 1000 * (sound.onset - sent), None

    # -- click to sound -----------------------------------------------------------------------

    def latency(self, way):
        """Both programs on `way`, clicked in turn; returns {kind: [ms]} and the faults."""
        times = {"program": [], "minimal": []}
        faults = []
        targets = {}
        try:
            for kind in ("program", "minimal"):
                targets[kind] = self.start(kind, way)
                # The first click opens the device: not what a person waits for on later ones.
                sent, hz = self.click(targets[kind])
                ms, fault = self.heard(sent, hz, timeout=20)
                if fault:
                    raise RuntimeError(f"{kind} on {way}: first click {fault}\n{targets[kind].log()}")
            for r in range(self.args.rounds):
                order = ("program", "minimal") if r % 2 == 0 else ("minimal", "program")
                for kind in order:
                    sent, hz = self.click(targets[kind])
                    ms, fault = self.heard(sent, hz)
                    if fault:
                        faults.append(f"{kind} on {way}, round {r + 1}: {fault}")
                    else:
                        times[kind].append(ms)
        finally:
            for target in targets.values():
                target.close()
        return times, faults

    # -- recovery -----------------------------------------------------------------------------

    def recovery(self, scenario, way, kind):
        """(ms from the server's return to the click heard, ms from that click to its sound),
        or (None, why)."""
        if scenario == "no server at start":
            self.server.stop()
        else:
            self.server.start()
        target = self.start(kind, way)
        try:
            if scenario == "no server at start":
                x, y, _ = target.next_spot()
                self.pointer.move(x, y)
                self.pointer.click()
                back = self.server.start()
            else:
                sent, hz = self.click(target)
                _, fault = self.heard(sent, hz, timeout=20)
                if fault:
                    return None, f"before the change: {fault}"
                back = self.server.restart_pulse() if scenario == SCENARIOS[0] else self.server.restart()
            return self._probe(target, back)
        finally:
            target.close()

    def _probe(self, target, back):
        """Clicks every --probe-ms from `back` until a click's tone is heard."""
        sent_clicks = []  # (sent, hz)
        due = back
        while True:
            now = time.monotonic()
            heard = self.recorder.sounds(after=back)
            if heard:
                sound = heard[0]
                # A click that opens the device on its own thread can make its sound late enough
                # to run into the next one's: the first is what was heard first.
                matches = [(s, hz) for s, hz in sent_clicks
                           if s < sound.onset and abs(hz - sound.onset_hz) <= HZ_SLACK]
                if not matches:
                    return None, f"heard {sound.onset_hz:.0f} Hz, which no click since the return asked for"
                sent, _ = matches[-1]
                return 1000 * (sent - back), 1000 * (sound.onset - sent)
            if now - back > self.args.give_up:
                return None, "never heard"
            if now >= due:
                x, y, hz = target.next_spot()
                self.pointer.move(x, y)
                sent, _, _ = self.pointer.click()
                sent_clicks.append((sent, hz))
                due = sent + self.args.probe_ms / 1000
            else:
                # A sound placed needs its envelope's span of recording; look again soon.
                time.sleep(min(0.01, due - now))

    def close(self):
        self.pointer.close()


def summary(values):
    return statistics.median(values), percentile(values, 90)


def report_latency(args, results, faults):
    print(f"click to first sound at the sink (null sink, monitor recorded; onset by the lowest of the "
          f"reads over {ENVELOPE_SECONDS * 1000:.0f} ms), {args.rounds} clicks each, program and minimal "
          f"SDL player interleaved; ms")
    print(f"{'SDL_AUDIODRIVER':16} {'program median':>14} {'p90':>7}   {'minimal median':>14} {'p90':>7}   "
          f"{'difference median':>17} {'p90':>7}   {'ratio median':>12} {'p90':>6}   goal (+{GOAL_MEDIAN_MS:.0f}/+{GOAL_P90_MS:.0f} ms)")
    for way, times in results.items():
        if not times["program"] or not times["minimal"]:
            print(f"{way:16} no figures")
            continue
        pm, p90 = summary(times["program"])
        mm, m90 = summary(times["minimal"])
        met = pm - mm <= GOAL_MEDIAN_MS and p90 - m90 <= GOAL_P90_MS
        print(f"{way:16} {pm:14.1f} {p90:7.1f}   {mm:14.1f} {m90:7.1f}   {pm - mm:+17.1f} {p90 - m90:+7.1f}   "
              f"{pm / mm:11.2f}x {p90 / m90:5.2f}x   {'met' if met else 'not met'}")
    for fault in faults:
        print(f"fault: {fault}")


def report_recovery(args, recovery):
    if not recovery:
        return
    print(f"recovery: from the server's return (pactl answers, the sink is the default) to the first click "
          f"heard, clicks every {args.probe_ms} ms; then that click to its sound; ms, median of "
          f"{args.recovery_rounds} trials (never: nothing heard in {args.give_up} s)")
    print(f"{'scenario':26} {'SDL_AUDIODRIVER':16} {'program: return>click':>21} {'click>sound':>11}   "
          f"{'minimal: return>click':>21} {'click>sound':>11}   {'difference':>10}")
    for (scenario, way), by_kind in recovery.items():
        cells = {}
        for kind in ("program", "minimal"):
            ok = [r for r in by_kind[kind] if r[0] is not None]
            if len(ok) < len(by_kind[kind]) or not ok:
                why = sorted({r[1] for r in by_kind[kind] if r[0] is None})
                cells[kind] = (None, None, "; ".join(why))
            else:
                cells[kind] = (statistics.median(r[0] for r in ok), statistics.median(r[1] for r in ok), None)

        def cell(kind):
            back, click, why = cells[kind]
            if back is None:
                return f"{'never':>21} {'':>11}"
            return f"{back:21.0f} {click:11.0f}"

        difference = ""
        if cells["program"][0] is not None and cells["minimal"][0] is not None:
            difference = f"{(cells['program'][0] + cells['program'][1]) - (cells['minimal'][0] + cells['minimal'][1]):+10.0f}"
        print(f"{scenario:26} {way:16} {cell('program')}   {cell('minimal')}   {difference:>10}")
        for kind in ("program", "minimal"):
            if cells[kind][2]:
                print(f"  {kind}: {cells[kind][2]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-wav", required=True)
    parser.add_argument("--minimal-player", required=True)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--recovery-rounds", type=int, default=2)
    parser.add_argument("--probe-ms", type=int, default=150)
    parser.add_argument("--give-up", type=float, default=10.0)
    parser.add_argument("--ways", default=",".join(WAYS))
    args = parser.parse_args()
    config.program, config.make_wav = args.program, args.make_wav
    if args.probe_ms / 1000 < TONE_SECONDS + END_QUIET_FRAMES / RATE + 0.02:
        parser.error("--probe-ms: each probe's sound must end before the next click")
    ways = [w for w in args.ways.split(",") if w]
    if not all(w in WAYS for w in ways):
        parser.error(f"--ways: choose from {','.join(WAYS)}")
    processes.become_subreaper()
    # The recording's reader must wake as its data comes, not when the main thread lets it.
    sys.setswitchinterval(0.0005)

    results, faults, recovery = {}, [], {}
    with Desktop() as desktop:
        desktop.adopt()
        with SoundServer(desktop) as server:
            recorder = server.recorder("sonabel_a")
            bench = Bench(args, desktop, server, recorder)
            try:
                for way in ways:
                    results[way], way_faults = bench.latency(way)
                    faults += way_faults
                for r in range(args.recovery_rounds):
                    for scenario in SCENARIOS:
                        for way in ways:
                            kinds = ("program", "minimal") if r % 2 == 0 else ("minimal", "program")
                            for kind in kinds:
                                figures = bench.recovery(scenario, way, kind)
                                recovery.setdefault((scenario, way), {"program": [], "minimal": []})[kind].append(figures)
                                if os.environ.get("SONABEL_BENCH_EACH_STEP"):
                                    print(f"  {scenario}, {way}, {kind}: {figures}", flush=True)
            finally:
                bench.close()
    report_latency(args, results, faults)
    report_recovery(args, recovery)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
