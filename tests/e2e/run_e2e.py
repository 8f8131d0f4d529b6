#!/usr/bin/python3
"""Runs one end-to-end test with a hard time limit.

run_e2e.py --program PATH --make-wav PATH --screenshots DIR --build-dir DIR --timeout S
           MODULE.CLASS.METHOD

The limit is enforced here, below ctest's own, so that a test that hangs still ends its X
server, buses and program on the way out instead of leaving them behind.
"""

import argparse
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import config, processes  # noqa: E402


# ctest reports a test that ends with this as skipped, not passed (SKIP_RETURN_CODE).
SKIPPED = 77


class HardTimeout(BaseException):
    pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-wav", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--stallfs")
    parser.add_argument("--wm-ping")
    parser.add_argument("--drop-target")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--timeout", type=int, default=90)
    parser.add_argument("test")
    args = parser.parse_args()
    config.program = args.program
    config.make_wav = args.make_wav
    config.screenshots = args.screenshots
    config.stallfs = args.stallfs
    config.wm_ping = args.wm_ping
    config.drop_target = args.drop_target
    config.build_dir = args.build_dir

    def expire(signum, frame):
        raise HardTimeout(f"{args.test} ran longer than {args.timeout} s")

    processes.become_subreaper()
    signal.signal(signal.SIGALRM, expire)
    signal.signal(signal.SIGTERM, expire)
    signal.alarm(args.timeout)
    suite = unittest.defaultTestLoader.loadTestsFromName(args.test)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    ok = result.wasSuccessful() and result.testsRun > 0
    if ok and len(result.skipped) == result.testsRun:
        return SKIPPED
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
