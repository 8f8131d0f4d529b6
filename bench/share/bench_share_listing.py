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

Built as build-test/bench/share/bench_share_listing. Needs smbd, gvfs and FUSE
(scripts/install-deps.sh).
  --rounds N     rounds of every way (2); a stat of each of 2,000 names takes over a minute
  --rtt MS       the round trip (10)
  --counts N ... sizes of the folders listed (200 2000)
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

from harness import processes  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--list-folder", required=True)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--rtt", type=int, default=10)
    parser.add_argument("--counts", type=int, nargs="+", default=[200, 2000])
    args = parser.parse_args()
    processes.become_subreaper()

    times = {(way, count): [] for way in WAYS + ["names first"] for count in args.counts}
    faults = []
    served = tempfile.mkdtemp(prefix="sonabel-served-")
    try:
        make_fixture(served, args.counts)
        with Share(served, args.rtt) as share, Desktop(gvfs=True) as desktop:
            mounted = desktop.gvfs.mount(share.url)
            env = desktop.env()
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
