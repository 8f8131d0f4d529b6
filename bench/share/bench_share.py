#!/usr/bin/python3
"""Listing a folder, the first sound after a click and a step, on an SMB share as a GNOME
desktop mounts it from a NAS, against the same on the local disk, in the real program.

The share is the tests' own (tests/e2e/harness/share.py): Samba on loopback behind a relay
that adds a round trip of 1, 10 or 50 ms (LAN, Wi-Fi, VPN), mounted by gvfs and read through
its FUSE folder, as the program finds it on a desktop. The same fixture lies on the local disk:
eight 0.25 s tones of their own frequencies, and subfolders of 200 and 2,000 WAVs. The program
runs in Xvfb with SDL's disk driver as its sound device; each way (the local disk, the share at
each round trip) gets a fresh program per round, in an order that turns from round to round:

    listing    a click on the subfolder (XTest) until the WAV list holds all its names
               (read through the accessibility bus), beside `ls` of the same folder (names only, no stat)
    first      a click on a name not read ahead (at least two names away from anything played
               or read ahead) until its first sound at the device: one among the eight
               tones, then four among sixteen more short tones after them in the list
    step       a click on next (read ahead) until its first sound at the device
    ping       the window's answers to the window manager's ping (every 50 ms for 1.5 s)
               while a click on a name waits on a share that stalls (the relay forwards
               nothing); on the local disk the same click without a stall

Sound times run to the moment the driver writes the period that holds the first audible sample
(an inotify watch stamps every write of the capture), as bench/step/bench_step_click does;
every sound is checked to be its tone, whole and unbroken. Figures are medians and worst, and
ratios to the local disk's.

Built as build-test/bench/share/bench_share. Needs smbd, gvfs and FUSE (scripts/install-deps.sh).
  --rounds N     rounds of every way (3)
  --rtt MS ...   round trips to measure (1 10 50)
  --pace-ms MS   between clicks on sounds (1500)
  --counts N ... sizes of the folders listed (200 2000); each name not seen before costs gvfs
                 a few round trips, so 2,000 names take minutes per way at 50 ms
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "step"))

from harness import capture, config, fixtures, mainwindow, processes, wmping  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
from harness.mainwindow import MainWindow  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.screen import Screen  # noqa: E402
from harness.share import Share  # noqa: E402
from clicktiming import Pointer, Writes, check_step, percentile  # noqa: E402
from bench_step_click import NAMES, SECONDS, TONES  # noqa: E402

COUNTS = (200, 2000)  # --counts
# Clicked cold: not a neighbour of the first name, so nothing of it was read ahead.
COLD = 4
# More names to click cold, after NAMES in the list's order: a click reads ahead the next two
# and the one before, so every fourth is two away from all that was read ahead before it. The
# first is read ahead by the last step (NAMES[COLD + 2]'s second next).
MORE = [(f"z cold {i:02d}.wav", 300 + 37 * i) for i in range(16)]
MORE_COLD = (2, 6, 10, 14)


def metrics():
    return [f"list {c}" for c in COUNTS] + [f"ls {c}" for c in COUNTS] + ["first sound", "step", "ping"]


def make_fixture(root):
    for name, (hz, rate, channels, encoding) in zip(NAMES, TONES):
        fixtures.make_wav(os.path.join(root, name), hz, rate, channels, SECONDS, encoding)
    for name, hz in MORE:
        fixtures.make_wav(os.path.join(root, name), hz, 44100, 1, SECONDS, "pcm16")
    for count in COUNTS:
        folder = os.path.join(root, f"w{count}")
        os.mkdir(folder)
        for i in range(count):
            with wave.open(os.path.join(folder, f"take {i:05d}.wav"), "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(44100)
                w.writeframes(b"\0\0" * 441)


def time_ls(folder):
    started = time.monotonic()
    subprocess.run(["ls", "--color=never", folder], stdout=subprocess.DEVNULL, check=True, timeout=1800)
    return 1000 * (time.monotonic() - started)


def item_center(list_node, name):
    for child in list_node.children():
        if child.name == name:
            x, y, w, h = child.extents
            return x + min(w // 2, 30), y + h // 2
    raise RuntimeError(f"no {name!r} in the list")


def sound_time(pointer, writes, program, at, hz):
    """Clicks at `at` and returns (ms from the click to its first sound at the device, what is
    wrong with that sound or None)."""
    pointer.move(*at)
    time.sleep(0.05)
    click_frame = capture.frames(program.capture_path)
    clicked, _, _ = pointer.click()
    _, samples = capture.sound_after(program.capture_path, click_frame, SECONDS, timeout=30)
    onset = capture.first_audible(capture.read_left(program.capture_path, click_frame))
    heard = writes.when_holding(click_frame + onset)
    fault = check_step(samples, hz, SECONDS)
    return (None if heard is None else 1000 * (heard - clicked)), fault


def list_time(pointer, window, folder_name, count):
    """Clicks the subfolder and returns ms until the WAV list holds `count` names."""
    pointer.move(*item_center(window.folder_list(), folder_name))
    time.sleep(0.05)
    clicked, _, _ = pointer.click()
    wav_list = window.wav_list()

    def full():
        try:
            return wav_list._a.get_child_count() == count
        except Exception:  # the list rebuilt under the reader: ask again
            return False

    processes.wait_until(full, 1800, f"{count} names in the WAV list", interval=0.005)
    return 1000 * (time.monotonic() - clicked)


def ping_while_waiting(desktop, window, pointer, relay, program, results, faults, way):
    """Pings the window while a click on a name waits on a stalled share (relay) or, on the
    local disk (relay None), while the same click is carried out."""
    name = NAMES[-1]
    since = capture.frames(program.capture_path)
    if relay:
        relay.stall()
    try:
        pinger = wmping.Pinger(desktop.env(), program.window, 1.5, 0.05)
        time.sleep(0.2)
        pointer.move(*item_center(window.wav_list(), name))
        pointer.click()
        if relay:
            relay.wait_for_held()
        times = pinger.times()
    finally:
        if relay:
            relay.resume()
    results[(way, "ping")].extend(t for t in times if t is not None)
    if None in times:
        faults.append(f"{way}: {times.count(None)} pings unanswered")
    _, samples = capture.sound_after(program.capture_path, since, SECONDS, timeout=60)
    fault = check_step(samples, TONES[-1][0], SECONDS)
    faults += [f"{way}: the sound clicked during the stall: {fault}"] if fault else []


def run_way(args, desktop, screen, pointer, folder, results, faults, way, relay=None):
    for count in COUNTS:
        results[(way, f"ls {count}")].append(time_ls(os.path.join(folder, f"w{count}")))
    program = Program(desktop, screen, args.program, folder)
    writes = None
    try:
        window = MainWindow(program)
        window.wait_for_wavs(NAMES + [n for n, _ in MORE], timeout=60)
        window.click_wav(NAMES[0])
        capture.sound_after(program.capture_path, 0, SECONDS, timeout=30)
        writes = Writes(program.capture_path)
        time.sleep(args.pace_ms / 1000)
        ms, fault = sound_time(pointer, writes, program, item_center(window.wav_list(), NAMES[COLD]), TONES[COLD][0])
        results[(way, "first sound")].append(ms)
        faults += [f"{way}: first sound of {NAMES[COLD]}: {fault}"] if fault else []
        g = window.geometry()
        nx, ny = mainwindow.center_of(mainwindow.NEXT_BUTTON)
        for index in (COLD + 1, COLD + 2):
            time.sleep(args.pace_ms / 1000)
            ms, fault = sound_time(pointer, writes, program, (g.x + nx, g.y + ny), TONES[index][0])
            results[(way, "step")].append(ms)
            faults += [f"{way}: step to {NAMES[index]}: {fault}"] if fault else []
        for index in MORE_COLD:
            name, hz = MORE[index]
            time.sleep(args.pace_ms / 1000)
            ms, fault = sound_time(pointer, writes, program, item_center(window.wav_list(), name), hz)
            results[(way, "first sound")].append(ms)
            faults += [f"{way}: first sound of {name}: {fault}"] if fault else []
        root = os.path.basename(folder)
        for count in COUNTS:
            results[(way, f"list {count}")].append(list_time(pointer, window, f"w{count}", count))
            window.wait_for_selected_wavs([])
            pointer.move(*item_center(window.folder_list(), root))
            pointer.click()
            window.wait_for_wavs(NAMES + [n for n, _ in MORE], timeout=60)
        time.sleep(args.pace_ms / 1000)
        ping_while_waiting(desktop, window, pointer, relay, program, results, faults, way)
    finally:
        if writes:
            writes.close()
        program.close()


def label(way):
    return "local disk" if way == "local" else f"share, {way} ms round trip"


def report(args, results, ways):
    print(f"bench_share: {args.rounds} rounds; medians / worst in ms, and as ratios to the local disk's")
    print(f"{'':28} " + " ".join(f"{m:>26}" for m in metrics()))
    for way in ways:
        cells = []
        for metric in metrics():
            times = [t for t in results[(way, metric)] if t is not None]
            if not times:
                cells.append(f"{'-':>26}")
                continue
            median, worst = statistics.median(times), max(times)
            cell = f"{median:7.1f} / {worst:7.1f}"
            local = [t for t in results[("local", metric)] if t is not None]
            if way != "local" and local:
                cell += f" {median / statistics.median(local):5.1f}x"
            cells.append(f"{cell:>26}")
        print(f"{label(way):28} " + " ".join(cells))
    for way in ways[1:]:
        for count in COUNTS:
            program = [t for t in results[(way, f"list {count}")] if t is not None]
            ls = results[(way, f"ls {count}")]
            if program and ls:
                print(f"{label(way)}: listing {count} names, the program against ls: median "
                      f"{statistics.median(program) / statistics.median(ls):.2f}x, worst {max(program) / max(ls):.2f}x")
    steps = [t for way in ways for t in results[(way, "step")] if t is not None]
    if steps:
        print(f"steps, all ways: p90 {percentile(steps, 90):.1f} ms")


def main():
    global COUNTS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-wav", required=True)
    parser.add_argument("--wm-ping", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--rtt", type=int, nargs="+", default=[1, 10, 50])
    parser.add_argument("--pace-ms", type=int, default=1500)
    parser.add_argument("--counts", type=int, nargs="+", default=list(COUNTS))
    args = parser.parse_args()
    COUNTS = tuple(args.counts)
    config.program, config.make_wav, config.wm_ping = args.program, args.make_wav, args.wm_ping
    processes.become_subreaper()
    sys.setswitchinterval(0.0005)

    ways = ["local"] + args.rtt
    results = {(way, metric): [] for way in ways for metric in metrics()}
    faults = []
    served = tempfile.mkdtemp(prefix="sonabel-served-")
    try:
        with Share(served, args.rtt[0]) as share, Desktop(gvfs=True) as desktop:
            desktop.adopt()
            screen = Screen(desktop)
            pointer = Pointer(desktop.display)
            local = os.path.join(desktop.root, "local")
            os.mkdir(local)
            make_fixture(local)
            make_fixture(served)
            mounted = desktop.gvfs.mount(share.url)
            try:
                for r in range(args.rounds):
                    order = ways[r % len(ways):] + ways[:r % len(ways)]
                    for way in order:
                        if way != "local":
                            share.relay.set_rtt(way)
                        run_way(args, desktop, screen, pointer, local if way == "local" else mounted, results,
                                faults, way, None if way == "local" else share.relay)
            finally:
                pointer.close()
    finally:
        shutil.rmtree(served, ignore_errors=True)
    report(args, results, ways)
    for fault in faults:
        print(f"fault: {fault}")
    missing = [(w, m) for (w, m), times in results.items() if None in times]
    for way, metric in missing:
        print(f"fault: {label(way)}, {metric}: a sound without a time stamp")
    return 1 if faults or missing else 0


if __name__ == "__main__":
    sys.exit(main())
