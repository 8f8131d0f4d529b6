#!/usr/bin/python3
"""Copying a large WAV off an SMB share and onto it, as the copy dialog runs the copy, against
`gio copy` (the desktop's own copy, straight to the server) and `cp` (through the same FUSE
folder), side by side in one run.

The share is the tests' own (tests/e2e/harness/share.py): Samba on loopback behind a relay that
adds a round trip of 1, 10 or 50 ms, mounted by gvfs and reached through its FUSE folder, as the
program finds it on a desktop. Each round runs every way at every round trip, in an order that
turns from round to round; every copy is checked byte for byte against its source, and every
destination is new (a replace is timed too, as `replace`, where the dialog's overwrite puts the
copy over a file of that name; `gio copy` and `cp` do the same over it). A copy onto the share
counts until the server's folder holds it whole.

    off       the share's file to the local disk
    onto      the local file to a new name on the share
    replace   the local file over an existing file on the share

Figures are medians and best in seconds, and the ratio of our median to the faster of the
others' (off: `gio copy` and `cp`; onto and replace: `gio copy`, `cp` shown beside it).

Built as build-test/bench/share/bench_share_copy. Needs smbd, gvfs and FUSE.
  --rounds N     rounds (3)
  --rtt MS ...   round trips (1 10 50)
  --mib N        size of the WAV (48)
"""

import argparse
import filecmp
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

WAYS = ("ours", "gio copy", "cp")
KINDS = ("off", "onto", "replace")
NAME = "take.wav"


def make_wav(path, mib):
    """A WAV header over `mib` MiB of noise: the copy never looks inside, the check compares bytes."""
    size = mib << 20
    with open(path, "wb") as f:
        f.write(b"RIFF" + (size + 36).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little"))
        f.write((1).to_bytes(2, "little") + (2).to_bytes(2, "little") + (48000).to_bytes(4, "little"))
        f.write((192000).to_bytes(4, "little") + (4).to_bytes(2, "little") + (16).to_bytes(2, "little"))
        f.write(b"data" + size.to_bytes(4, "little"))
        left = size
        while left:
            chunk = min(left, 4 << 20)
            f.write(os.urandom(chunk))
            left -= chunk


def timed(argv, env):
    started = time.monotonic()
    result = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1800)
    elapsed = time.monotonic() - started
    if result.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return elapsed


def copy(args, env, way, source, destination, replace=False):
    """One copy; `source` and `destination` are (path, url or None)."""
    if way == "ours":
        return timed([args.copy, source[0], destination[0]] + (["replace"] if replace else []), env)
    if way == "cp":
        return timed(["cp", source[0], destination[0]], env)
    # gio copy replaces an existing file unless told to ask.
    return timed(["gio", "copy", source[1] or source[0], destination[1] or destination[0]], env)


def onto(args, env, way, local_source, target, served_target, faults, replace=False):
    """A copy onto the share, timed until the server holds it whole: cp's close returns before
    gvfs has moved the data it wrote into a temporary of its own onto the name."""
    started = time.monotonic()
    copy(args, env, way, (local_source, None), target, replace)

    def arrived():
        return os.path.exists(served_target) and filecmp.cmp(served_target, local_source, shallow=False)

    try:
        processes.wait_until(arrived, 60, f"{way}'s copy on the server", interval=0.01)
    except Exception:
        faults.append(f"{way} {'replacing' if replace else 'onto'} the share: the server never held the copy")
    return time.monotonic() - started


def run_round(args, env, share, mounted, local, results, faults, rtt, order):
    served_source = os.path.join(share.folder, NAME)
    local_source = os.path.join(local, NAME)
    remote = (os.path.join(mounted, NAME), f"{share.url}/{NAME}")
    for way in order:
        tag = way.replace(" ", "-")
        # Off the share.
        target = os.path.join(local, f"off-{tag}.wav")
        results[(rtt, "off", way)].append(copy(args, env, way, remote, (target, None)))
        if not filecmp.cmp(target, local_source, shallow=False):
            faults.append(f"{rtt} ms: {way} off the share differs from the source")
        os.unlink(target)
        # Onto a new name on the share, and then over it.
        name = f"onto-{tag}.wav"
        served_target = os.path.join(share.folder, name)
        target = (os.path.join(mounted, name), f"{share.url}/{name}")
        results[(rtt, "onto", way)].append(onto(args, env, way, local_source, target, served_target, faults))
        with open(served_target, "r+b") as f:
            f.truncate(1 << 20)
        results[(rtt, "replace", way)].append(onto(args, env, way, local_source, target, served_target, faults,
                                                   replace=True))
        os.unlink(served_target)
        left = sorted(n for n in os.listdir(share.folder) if n != NAME)
        if left:
            faults.append(f"{rtt} ms: {way} left {left} on the share")


def report(args, results):
    print(f"bench_share_copy: {args.mib} MiB, {args.rounds} rounds; median / best in s, and our median as a "
          "ratio to the faster median of the others")
    for kind in KINDS:
        print(f"{kind}:")
        print(f"  {'round trip':12}" + "".join(f"{w:>20}" for w in WAYS) + f"{'ratio':>24}")
        for rtt in args.rtt:
            medians = {w: statistics.median(results[(rtt, kind, w)]) for w in WAYS}
            cells = "".join(f"{medians[w]:9.2f} / {min(results[(rtt, kind, w)]):6.2f}  " for w in WAYS)
            others = ("gio copy", "cp") if kind == "off" else ("gio copy",)
            best = min(others, key=lambda w: medians[w])
            ratio = medians["ours"] / medians[best]
            extra = f" (to cp {medians['ours'] / medians['cp']:.2f}x)" if kind != "off" else ""
            print(f"  {str(rtt) + ' ms':12}{cells}{ratio:6.2f}x {best}{extra}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--copy", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--rtt", type=int, nargs="+", default=[1, 10, 50])
    parser.add_argument("--mib", type=int, default=48)
    args = parser.parse_args()
    processes.become_subreaper()

    results = {(rtt, kind, way): [] for rtt in args.rtt for kind in KINDS for way in WAYS}
    faults = []
    served = tempfile.mkdtemp(prefix="sonabel-served-")
    try:
        with Share(served, args.rtt[0]) as share, Desktop(gvfs=True) as desktop:
            env = desktop.env()
            local = os.path.join(desktop.root, "local")
            os.mkdir(local)
            make_wav(os.path.join(local, NAME), args.mib)
            shutil.copyfile(os.path.join(local, NAME), os.path.join(served, NAME))
            mounted = desktop.gvfs.mount(share.url)
            for r in range(args.rounds):
                order = WAYS[r % len(WAYS):] + WAYS[:r % len(WAYS)]
                for rtt in args.rtt:
                    share.relay.set_rtt(rtt)
                    run_round(args, env, share, mounted, local, results, faults, rtt, order)
                    print(f"round {r + 1}, {rtt} ms: " + ", ".join(
                        f"{kind} {way} {results[(rtt, kind, way)][-1]:.2f}" for kind in KINDS for way in WAYS),
                        flush=True)
    finally:
        shutil.rmtree(served, ignore_errors=True)
    report(args, results)
    for fault in faults:
        print(f"fault: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
