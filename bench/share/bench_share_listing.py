#!/usr/bin/python3
"""Listing a folder of WAVs on an SMB share as a GNOME desktop mounts it: the ways the kinds of
its entries can be learnt, side by side in one run, with `ls` as the reference.

The share is the tests' own (tests/e2e/harness/share.py): Samba on loopback behind a relay
that adds a round trip (10 ms by default, Wi-Fi), mounted by gvfs and read through its FUSE
folder, whose every directory entry has an unknown type. Each way lists folders of 200 and
2,000 WAVs (and a few subfolders) as the program's lists do (tests/e2e/e2e-list-folder):

    stat     the folder's own entries and a stat of each name: the program before
    desktop  the kinds from the desktop's file layer (GIO), a batch per exchange: the program now
    names    every name first (what a list could show at once), then a stat of each to settle
             its kind; its two times are the names and the settled list
    ls       `ls` of the same folder: names only, one readdir

Each way starts after the kernel has forgotten the entries the last one looked up (gvfsd-fuse
lets it keep them for a second), in an order that turns from round to round, and every way's
lists are checked against the stat way's. Figures are medians and worst, and ratios to `ls`.

Then the program itself, in Xvfb, on a flat folder of --flat WAVs and as many other files
(100,000 each by default), on the share and on the local disk, beside `ls -f` of each:

    first      a click on the folder (XTest) until the WAV list shows a name (read through the
               accessibility bus)
    whole      until it shows every name
    ping       the worst answer to the window manager's ping (every 50 ms) while it lists
    memory     the program's peak resident memory (VmHWM) once the list is whole
    ls -f      `ls -f` of the folder: names only, in the server's order, no stat

Figures are per round, and as ratios: the whole list to `ls -f` of the same folder, and the
share's memory less the local disk's.

Built as build-test/bench/share/bench_share_listing. Needs smbd, gvfs and FUSE
(scripts/install-deps.sh).
  --rounds N     rounds of every way (2); a stat of each of 2,000 names takes over a minute
  --rtt MS       the round trip (10)
  --counts N ... sizes of the folders listed (200 2000)
  --flat N       WAVs (and other files) of the program's flat folder (100000); 0 leaves it out
  --flat-rounds N  rounds of the program's listing (2)
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from harness import config, processes, wmping  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
from harness.mainwindow import MainWindow, _or_none  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.screen import Screen  # noqa: E402
from harness.share import Share  # noqa: E402

WAYS = ["stat", "desktop", "names", "ls"]
SUBFOLDERS = ["kits", "loops", "one shots"]
# gvfsd-fuse gives the kernel a second to keep what it looked up.
FORGET_S = 1.5


def make_fixture(root, counts):
    for count in counts:
        folder = os.path.join(root, f"w{count}")
        os.mkdir(folder)
        for name in SUBFOLDERS:
            os.mkdir(os.path.join(folder, name))
        for i in range(count):
            with open(os.path.join(folder, f"take {i:05d}.wav"), "wb") as f:
                f.write(b"RIFF")


def run_way(tool, way, folder, env):
    """(ms for the whole list, ms for the names or None, the lists)."""
    if way == "ls":
        started = time.monotonic()
        subprocess.run(["ls", folder], env=env, stdout=subprocess.DEVNULL, check=True, timeout=3600)
        return 1000 * (time.monotonic() - started), None, None
    out = subprocess.run([tool, {"stat": "folder"}.get(way, way), folder], env=env, check=True,
                         capture_output=True, timeout=3600).stdout.decode()
    ms, names_ms, lists = None, None, []
    for line in out.splitlines():
        kind, _, value = line.partition(" ")
        if kind == "ms":
            ms = float(value)
        elif kind == "names_ms":
            names_ms = float(value)
        elif kind == "through" and value != "gio":
            raise RuntimeError(f"{folder} was not read through the desktop's file layer")
        elif kind in ("folder", "file"):
            lists.append(line)
    return ms, names_ms, lists


def make_flat(root, count):
    folder = os.path.join(root, "flat")
    os.mkdir(folder)
    for i in range(count):
        open(os.path.join(folder, f"take {i:06d}.wav"), "wb").close()
        open(os.path.join(folder, f"take {i:06d}.txt"), "wb").close()


def time_ls_f(folder, env):
    started = time.monotonic()
    subprocess.run(["ls", "-f", folder], env=env, stdout=subprocess.DEVNULL, check=True, timeout=3600)
    return 1000 * (time.monotonic() - started)


def peak_memory_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return None


def list_in_window(desktop, screen, pointer, program_path, parent, count, expect_ms):
    """The program started in `parent`, a click on its folder "flat": (ms to the first name,
    ms to every name, the worst ping in ms while it listed, peak memory in MB)."""
    program = Program(desktop, screen, program_path, parent)
    try:
        window = MainWindow(program)
        processes.wait_until(lambda: "flat" in (_or_none(window.folder_names) or []), 60, "the folder")
        node = window.folder_list()
        target = next(c for c in node.children() if c.name == "flat")
        x, y, w, h = target.extents
        pointer.move(x + min(w // 2, 30), y + h // 2)
        time.sleep(0.2)
        pinger = wmping.Pinger(desktop.env(), program.window, max(3.0, 3 * expect_ms / 1000), 0.05)
        time.sleep(0.2)
        clicked, _, _ = pointer.click()
        first = None

        def shown():
            nonlocal first
            try:
                n = window.wav_list()._a.get_child_count()
            except Exception:  # the list rebuilt under the reader: ask again
                return False
            if n > 0 and first is None:
                first = time.monotonic()
            return n == count

        processes.wait_until(shown, 3600, f"{count} names in the WAV list", interval=0.005)
        whole = time.monotonic()
        memory = peak_memory_mb(program.process.pid)
        pings = pinger.times()
        answered = [t for t in pings if t is not None]
        worst = max(answered) if answered and len(answered) == len(pings) else None
        return 1000 * (first - clicked), 1000 * (whole - clicked), worst, memory
    finally:
        program.close()


def run_flat(args, share, desktop, served, mounted, local_root):
    from clicktiming import Pointer
    rows = []
    screen = Screen(desktop)
    pointer = Pointer(desktop.display)
    env = desktop.env()
    try:
        for r in range(args.flat_rounds):
            for way in (["share", "local"] if r % 2 == 0 else ["local", "share"]):
                parent = mounted if way == "share" else local_root
                time.sleep(FORGET_S)
                ls = time_ls_f(os.path.join(parent, "flat"), env)
                time.sleep(FORGET_S)
                first, whole, ping, memory = list_in_window(desktop, screen, pointer, args.program, parent,
                                                            args.flat, ls)
                rows.append((r + 1, way, first, whole, ls, ping, memory))
                print(f"round {r + 1}, {way}: first {first:.0f} ms, whole {whole:.0f} ms, ls -f {ls:.0f} ms, "
                      f"worst ping {ping} ms, peak {memory:.1f} MB", file=sys.stderr)
    finally:
        pointer.close()
    return rows


def report_flat(args, rows):
    print(f"the program on a flat folder of {args.flat} WAVs and {args.flat} other files, "
          f"{args.rtt} ms round trip; times in ms, memory in MB")
    print(f"{'round':>5} {'way':6} {'first':>8} {'whole':>8} {'ls -f':>8} {'whole/ls':>9} {'ping':>7} {'peak':>7}")
    for r, way, first, whole, ls, ping, memory in rows:
        ping_text = "-" if ping is None else f"{ping:.0f}"
        print(f"{r:>5} {way:6} {first:8.0f} {whole:8.0f} {ls:8.0f} {whole / ls:8.2f}x {ping_text:>7} {memory:7.1f}")
    for r in sorted({row[0] for row in rows}):
        by_way = {row[1]: row for row in rows if row[0] == r}
        if "share" in by_way and "local" in by_way:
            print(f"round {r}: the share's peak memory less the local disk's: "
                  f"{by_way['share'][6] - by_way['local'][6]:+.1f} MB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--list-folder", required=True)
    parser.add_argument("--program")
    parser.add_argument("--wm-ping")
    parser.add_argument("--flat", type=int, default=100000)
    parser.add_argument("--flat-rounds", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--rtt", type=int, default=10)
    parser.add_argument("--counts", type=int, nargs="+", default=[200, 2000])
    args = parser.parse_args()
    if args.flat and not (args.program and args.wm_ping):
        parser.error("--flat needs --program and --wm-ping")
    config.program, config.wm_ping = args.program, args.wm_ping
    processes.become_subreaper()
    sys.path.insert(0, os.path.join(HERE, "..", "support"))

    times = {(way, count): [] for way in WAYS + ["names first"] for count in args.counts}
    faults = []
    served = tempfile.mkdtemp(prefix="sonabel-served-")
    try:
        make_fixture(served, args.counts)
        if args.flat:
            make_flat(served, args.flat)
        with Share(served, args.rtt) as share, Desktop(gvfs=True) as desktop:
            mounted = desktop.gvfs.mount(share.url)
            env = desktop.env()
            if args.flat:
                desktop.adopt()
                local_root = os.path.join(desktop.root, "local")
                os.mkdir(local_root)
                make_flat(local_root, args.flat)
                flat_rows = run_flat(args, share, desktop, served, mounted, local_root)
            for r in range(args.rounds):
                order = WAYS[r % len(WAYS):] + WAYS[:r % len(WAYS)]
                for count in args.counts:
                    folder = os.path.join(mounted, f"w{count}")
                    expected = None
                    results = {}
                    for way in order:
                        time.sleep(FORGET_S)
                        ms, names_ms, lists = run_way(args.list_folder, way, folder, env)
                        times[(way, count)].append(ms)
                        if names_ms is not None:
                            times[("names first", count)].append(names_ms)
                        results[way] = lists
                        print(f"round {r + 1}, {count} names, {way}: {ms:.1f} ms", file=sys.stderr)
                    expected = results["stat"]
                    if len([l for l in expected if l.startswith("file ")]) != count:
                        faults.append(f"round {r + 1}: the stat way listed not {count} files")
                    for way in ("desktop", "names"):
                        if results[way] != expected:
                            faults.append(f"round {r + 1}, {count} names: {way} lists otherwise than stat")
    finally:
        shutil.rmtree(served, ignore_errors=True)

    if args.flat:
        report_flat(args, flat_rows)
    print(f"bench_share_listing: {args.rounds} rounds at a {args.rtt} ms round trip; "
          "medians / worst in ms, and the median as a ratio to ls")
    labels = {"stat": "stat of each name (before)", "desktop": "desktop's file layer (GIO)",
              "names first": "names first: the names", "names": "names first: kinds settled",
              "ls": "ls"}
    print(f"{'':30}" + "".join(f"{f'{c} names':>28}" for c in args.counts))
    for way in ["stat", "desktop", "names first", "names", "ls"]:
        cells = []
        for count in args.counts:
            t = times[(way, count)]
            ls = statistics.median(times[("ls", count)])
            cells.append(f"{statistics.median(t):9.1f} / {max(t):9.1f} {statistics.median(t) / ls:5.1f}x")
        print(f"{labels[way]:30}" + "".join(f"{c:>28}" for c in cells))
    for count in args.counts:
        stat = statistics.median(times[("stat", count)])
        gio = statistics.median(times[("desktop", count)])
        print(f"{count} names: the desktop's file layer {stat / gio:.0f}x ahead of a stat of each name")
    for fault in faults:
        print(f"fault: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
