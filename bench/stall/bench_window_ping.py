#!/usr/bin/python3
"""How long the window takes to answer the window manager's ping while a volume stalls.

The real program runs in Xvfb in a folder on the tests' stalling FUSE volume. For a whole
stall (10 s by default) the bench clicks through names and folders there, as a user waiting
on a hung share would, and pings the window every 50 ms. The same clicks on the same volume
with no stall are the reference beside it; the figures are the worst and the median answer
time of each, and their ratio. A ping that never got an answer counts as the whole wait.

Built as build-test/bench/stall/bench_window_ping, which passes the paths below; run it as
root, where FUSE can mount.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from harness import config, fixtures, processes, wmping  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
from harness.mainwindow import MainWindow  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.screen import Screen  # noqa: E402
from harness.stallfs import FuseUnavailable, StallingVolume  # noqa: E402

NAMES_PER_FOLDER = 4


def make_fixture(root):
    for folder in ("", "d1"):
        for i in range(NAMES_PER_FOLDER):
            fixtures.make_wav(os.path.join(root, folder, f"n{i}.wav"), 300 + 100 * i, seconds=0.3)


def click_spots(window, volume_name):
    """Where to click, read while the window can be read: the rows of the WAV list (the same
    rows whichever folder is listed), the subfolder d1 and the volume's own folder entry, which
    keep their rows whether d1 or its parent is open."""
    rows = []
    for child in window.wav_list().children():
        x, y, w, h = child.extents
        rows.append((x + min(w // 2, 30), y + h // 2))
    folders = {}
    for child in window.folder_list().children():
        folders[child.name] = child.center()
    # Names in the root, into d1, names in d1, back to the root.
    return rows + [folders["d1"]] + rows + [folders[volume_name]]


def run(args, desktop, source, stalled):
    screen = Screen(desktop)
    with StallingVolume(source) as volume:
        program = Program(desktop, screen, args.program, volume.mountpoint)
        try:
            window = MainWindow(program)
            window.wait_for_wavs([f"n{i}.wav" for i in range(NAMES_PER_FOLDER)])
            spots = click_spots(window, os.path.basename(volume.mountpoint))
            if stalled:
                volume.stall()
            pinger = wmping.Pinger(desktop.env(), program.window, args.seconds, args.interval,
                                   grace=args.grace)
            start = time.monotonic()
            clicks = 0
            while time.monotonic() - start < args.seconds:
                screen.click(*spots[clicks % len(spots)])
                clicks += 1
            volume.resume()
            times = pinger.times()
        finally:
            volume.resume()
            program.close()
    worst, median, missing = wmping.summary(times)
    if missing:
        # Unanswered pings waited at least from their sending to the end of the grace.
        worst = (args.seconds + args.grace) * 1000
    return worst, median, missing, len(times), clicks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-wav", required=True)
    parser.add_argument("--stallfs", required=True)
    parser.add_argument("--wm-ping", required=True)
    parser.add_argument("--seconds", type=float, default=10.0, help="length of the stall")
    parser.add_argument("--interval", type=float, default=0.05, help="seconds between pings")
    parser.add_argument("--grace", type=float, default=15.0,
                        help="seconds to wait for answers after the stall")
    args = parser.parse_args()
    config.program, config.make_wav = args.program, args.make_wav
    config.stallfs, config.wm_ping = args.stallfs, args.wm_ping
    processes.become_subreaper()

    # One desktop for both runs: the accessibility client keeps the first bus it meets.
    with Desktop() as desktop:
        desktop.adopt()
        source = os.path.join(desktop.root, "fixture")
        make_fixture(source)
        try:
            healthy = run(args, desktop, source, stalled=False)
            stuck = run(args, desktop, source, stalled=True)
        except FuseUnavailable as e:
            print(f"bench_window_ping: skipped: {e}")
            return 0
    print(f"window ping while clicking through names and folders for {args.seconds:g} s, "
          f"a ping every {args.interval * 1000:g} ms")
    print(f"{'volume':<10} {'worst ms':>10} {'median ms':>10} {'unanswered':>11} {'pings':>6} {'clicks':>7}")
    for label, (worst, median, missing, count, clicks) in (("healthy", healthy), ("stalled", stuck)):
        median_text = f"{median:10.1f}" if median is not None else f"{'-':>10}"
        print(f"{label:<10} {worst:10.1f} {median_text} {missing:11d} {count:6d} {clicks:7d}")
    ratio_worst = stuck[0] / healthy[0] if healthy[0] else float("inf")
    print(f"stalled / healthy: worst {ratio_worst:.1f}x", end="")
    if stuck[1] is not None and healthy[1]:
        print(f", median {stuck[1] / healthy[1]:.1f}x")
    else:
        print()
    print(f"goal: worst under 50 ms on the stalled volume: {'met' if stuck[0] < 50 else 'not met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
