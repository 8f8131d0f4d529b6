#!/usr/bin/python3
"""From a click on next to the first sound at the device, in the real program as a person uses it.

The program runs in Xvfb with SDL's disk driver as its sound device. A fixture of eight 0.25 s
tones, each of its own frequency, is stepped through with clicks on the real next button, sent
through the X server with XTest, one every 1.5 s (a person's pace), after a first click on the
first name. Four ways side by side, alternating in one run, a fresh program each time:

    slow volume   the tests' FUSE volume over the fixture, 100 ms added to every call
    local disk    the fixture folder itself
    each with the read-ahead of neighbours, and without it (SONABEL_NO_READ_AHEAD=1)

A step's time runs from the click (its press and release leave for the X server) to the moment
the driver writes the period holding the first audible sample after it: the driver writes one
period at a time, in real time, and an inotify watch on the capture file stamps every write.
Each step is then checked in the capture: one sound, of its file's length, unbroken, in the
tone of the name next in order. On the slow volume the bench also records whether the name
stepped to had been read before the click, which tells read-ahead at work from a knob that does
nothing.

Built as build-test/bench/step/bench_step_click, which passes the paths below; run it as root,
where FUSE can mount (without FUSE only the local disk is measured, and it says so).
  --rounds N       rounds of the four ways (3): 7 steps each per round
  --pace-ms MS     between clicks (1500)
  --delay-ms MS    added to every call on the slow volume (100)
  --strace DIR     also run the program under strace -f -tt -e trace=file,read,write on the slow
                   volume with read-ahead, one log per round in DIR (slows what it watches: for
                   finding where a step's time goes, not for figures)
"""

import argparse
import contextlib
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from harness import capture, config, fixtures, mainwindow, processes  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
from harness.mainwindow import MainWindow  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.screen import Screen  # noqa: E402
from harness.stallfs import FuseUnavailable, StallingVolume  # noqa: E402
from clicktiming import Pointer, Writes, check_step, percentile  # noqa: E402

SECONDS = 0.25
# (frequency, rate, channels, encoding): every tone its own, so the capture tells which file
# sounded; rates and formats mixed as in a real folder. 880 Hz is left out: it is the sound of
# a file that cannot be opened.
TONES = [(400, 22050, 1, "pcm16"), (520, 44100, 2, "pcm24"), (640, 48000, 1, "pcm24"),
         (760, 96000, 2, "pcm16"), (1000, 96000, 1, "pcm24"), (1150, 22050, 2, "pcm16"),
         (1300, 44100, 1, "pcm16"), (1500, 48000, 2, "pcm24")]
NAMES = [f"{chr(ord('a') + i)} {hz}.wav" for i, (hz, *_) in enumerate(TONES)]
# The period the sound service asks the device for, in ms: the goal's unit.
PERIOD_MS = capture.ms(capture.DEVICE_PERIOD)
GOAL_MEDIAN_MS = PERIOD_MS
GOAL_WORST_MS = 32.0

WAYS = [("slow", True), ("slow", False), ("local", True), ("local", False)]


def label(way):
    volume, read_ahead = way
    return f"{'slow volume' if volume == 'slow' else 'local disk'}, {'read-ahead' if read_ahead else 'no read-ahead'}"


def make_fixture(root):
    for name, (hz, rate, channels, encoding) in zip(NAMES, TONES):
        fixtures.make_wav(os.path.join(root, name), hz, rate, channels, SECONDS, encoding)


class Step:
    def __init__(self, name, hz, click, click_frame, read_before):
        self.name, self.hz = name, hz
        self.clicked, self.wall, self.sync_s = click
        self.click_frame = click_frame
        self.read_before = read_before  # on the slow volume: its data read before the click
        self.ms = None
        self.frames_ms = None  # the same from the frames written after the click, a cross-check
        self.fault = None


def strace_program(pid, path):
    return processes.start(["strace", "-f", "-tt", "-e", "trace=file,read,write", "-o", path, "-p", str(pid)],
                           env=dict(os.environ))


def run_way(args, desktop, screen, pointer, source, way, strace_log=None):
    volume_kind, read_ahead = way
    with contextlib.ExitStack() as stack:
        volume = stack.enter_context(StallingVolume(source)) if volume_kind == "slow" else None
        folder = volume.mountpoint if volume else source
        if not read_ahead:
            os.environ["SONABEL_NO_READ_AHEAD"] = "1"
        try:
            program = Program(desktop, screen, args.program, folder)
        finally:
            os.environ.pop("SONABEL_NO_READ_AHEAD", None)
        # Unwound first: the program ends before its volume goes, and no call of it is held.
        stack.callback(program.close)
        if volume:
            stack.callback(volume.resume)
        steps, writes = drive(args, program, volume, pointer, strace_log)
    return measure(program.capture_path, steps, writes)


def drive(args, program, volume, pointer, strace_log):
    """The first click and the steps after it; returns the steps and the capture's writes."""
    steps = []
    writes = None
    tracer = None
    try:
        window = MainWindow(program)
        window.wait_for_wavs(NAMES, timeout=30)
        if volume:
            volume.delay(args.delay_ms)
            volume.record_calls()
        if strace_log:
            tracer = strace_program(program.process.pid, strace_log)
            time.sleep(1.0)  # strace attaches to every thread before the clicks
        # The first click opens the device, which creates the capture file.
        window.click_wav(NAMES[0])
        capture.sound_after(program.capture_path, 0, SECONDS, timeout=20)
        writes = Writes(program.capture_path)
        g = window.geometry()
        x, y = mainwindow.center_of(mainwindow.NEXT_BUTTON)
        pointer.move(g.x + x, g.y + y)
        # A person clicks next once the first sound was heard, then at a steady pace.
        due = time.monotonic() + args.pace_ms / 1000
        for index in range(1, len(NAMES)):
            time.sleep(max(0.0, due - time.monotonic()))
            read_before = None
            if volume:
                read_before = ("read", "/" + NAMES[index]) in volume.done_calls()
            click_frame = capture.frames(program.capture_path)
            step = Step(NAMES[index], TONES[index][0], pointer.click(), click_frame, read_before)
            steps.append(step)
            due = step.clicked + args.pace_ms / 1000
        # The last sound and a quiet after it.
        time.sleep(max(0.0, due - time.monotonic()))
        window.wait_for_selected_wavs([NAMES[-1]])
    finally:
        if writes:
            writes.close()
        if tracer:
            processes.end_group(tracer)
    return steps, writes


def measure(capture_path, steps, writes):
    """Each step's time and what is wrong with its sound, from the whole capture of a run."""
    samples = capture.read_left(capture_path)
    os.unlink(capture_path)
    for i, step in enumerate(steps):
        end = steps[i + 1].click_frame if i + 1 < len(steps) else len(samples)
        part = samples[step.click_frame:end]
        step.fault = check_step(part, step.hz, SECONDS)
        onset = capture.first_audible(part)
        if onset is None:
            continue
        heard = writes.when_holding(step.click_frame + onset)
        if heard is not None:
            step.ms = 1000 * (heard - step.clicked)
        step.frames_ms = capture.ms(onset)
    return steps


def _or_nan(value):
    return float("nan") if value is None else value


def summary(steps):
    times = [s.ms for s in steps if s.ms is not None]
    if not times:
        return None
    return statistics.median(times), percentile(times, 90), max(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-wav", required=True)
    parser.add_argument("--stallfs", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pace-ms", type=int, default=1500)
    parser.add_argument("--delay-ms", type=int, default=100)
    parser.add_argument("--strace", metavar="DIR")
    args = parser.parse_args()
    config.program, config.make_wav, config.stallfs = args.program, args.make_wav, args.stallfs
    processes.become_subreaper()
    # The write watcher must wake as the driver writes, not when the main thread lets it.
    sys.setswitchinterval(0.0005)
    if args.strace:
        os.makedirs(args.strace, exist_ok=True)

    results = {way: [] for way in WAYS}
    ways = list(WAYS)
    with Desktop() as desktop:
        desktop.adopt()
        screen = Screen(desktop)
        pointer = Pointer(desktop.display)
        source = os.path.join(desktop.root, "fixture")
        make_fixture(source)
        try:
            for r in range(args.rounds):
                # Each round in another order, so that no way always follows the same one.
                order = ways[r % len(ways):] + ways[:r % len(ways)]
                for way in order:
                    log = None
                    if args.strace and way == ("slow", True):
                        log = os.path.join(args.strace, f"strace-round{r + 1}.log")
                    try:
                        steps = run_way(args, desktop, screen, pointer, source, way, log)
                    except FuseUnavailable as e:
                        if way[0] == "slow":
                            print(f"bench_step_click: slow volume left out: {e}", file=sys.stderr)
                            ways = [w for w in ways if w[0] != "slow"]
                            continue
                        raise
                    results[way].extend(steps)
                    if os.environ.get("SONABEL_BENCH_EACH_STEP"):
                        for s in steps:
                            clock = time.strftime("%H:%M:%S", time.localtime(s.wall)) + f"{s.wall % 1:.6f}"[1:]
                            print(f"  round {r + 1} {label(way):32} {s.name:12} {_or_nan(s.ms):7.1f} ms at {clock} "
                                  f"(frames {_or_nan(s.frames_ms):6.1f} ms, sync {1000 * s.sync_s:.1f} ms"
                                  f"{', read before' if s.read_before else ''}) {s.fault or ''}")
        finally:
            pointer.close()
    report(args, results)
    faults = [s for steps in results.values() for s in steps if s.fault or s.ms is None]
    # On the slow volume the setting must show: every neighbour read before its click with
    # read-ahead, none without; anything else measures something other than what it says.
    knob = [s for s in results[("slow", True)] if not s.read_before]
    knob += [s for s in results[("slow", False)] if s.read_before]
    for s in knob:
        print(f"fault: on the slow volume {s.name} was {'not ' if not s.read_before else ''}read before its click")
    return 1 if faults or knob else 0


def report(args, results):
    print(f"click on next to the first sound at SDL's disk driver, {args.rounds} rounds of "
          f"{len(NAMES) - 1} steps through {len(NAMES)} tones of {SECONDS * 1000:.0f} ms, "
          f"a click every {args.pace_ms} ms; slow volume: {args.delay_ms} ms on every call; "
          f"device period {PERIOD_MS:.2f} ms")
    print(f"{'':34} {'steps':>5} {'median':>8} {'p90':>8} {'worst':>8}   {'vs local disk, same read-ahead':>34}"
          f"   {'read before':>11} {'faults':>6}")
    figures = {way: summary(steps) for way, steps in results.items() if steps}
    for way, steps in results.items():
        if not steps:
            continue
        fig = figures[way]
        faults = sum(1 for s in steps if s.fault or s.ms is None)
        read = sum(1 for s in steps if s.read_before)
        read_text = f"{read}/{len(steps)}" if way[0] == "slow" else "-"
        if fig is None:
            print(f"{label(way):34} {len(steps):5d} {'-':>8} {'-':>8} {'-':>8}   {'':34}   {read_text:>11} {faults:6d}")
            continue
        versus = ""
        reference = figures.get(("local", way[1]))
        if way[0] == "slow" and reference:
            versus = (f"median {fig[0] / reference[0]:.2f}x {fig[0] - reference[0]:+.1f} ms, "
                      f"worst {fig[2] / reference[2]:.2f}x {fig[2] - reference[2]:+.1f} ms")
        print(f"{label(way):34} {len(steps):5d} {fig[0]:8.1f} {fig[1]:8.1f} {fig[2]:8.1f}   {versus:>34}"
              f"   {read_text:>11} {faults:6d}")
    for way, steps in results.items():
        for s in steps:
            if s.fault or s.ms is None:
                print(f"fault: {label(way)}, next to {s.name}: {s.fault or 'no time stamp for its sound'}")
    frames = [s.frames_ms for steps in results.values() for s in steps if s.frames_ms is not None]
    syncs = [1000 * s.sync_s for steps in results.values() for s in steps]
    if frames and syncs:
        print(f"cross-checks: frames written from the click to the sound, median {statistics.median(frames):.1f} ms "
              f"(the stamps count the period in which it is written too); the X server took the click in "
              f"{statistics.median(syncs):.1f} ms median, {max(syncs):.1f} ms worst")
    slow, local = figures.get(("slow", True)), figures.get(("local", True))
    if slow and local:
        median_ok = slow[0] - local[0] <= GOAL_MEDIAN_MS
        worst_ok = slow[2] - local[2] <= GOAL_WORST_MS
        print(f"goal, slow volume with read-ahead against the local disk's: median within "
              f"{GOAL_MEDIAN_MS:.1f} ms ({slow[0] - local[0]:+.1f}): {'met' if median_ok else 'not met'}; "
              f"worst within {GOAL_WORST_MS:.0f} ms ({slow[2] - local[2]:+.1f}): {'met' if worst_ok else 'not met'}")


if __name__ == "__main__":
    sys.exit(main())
