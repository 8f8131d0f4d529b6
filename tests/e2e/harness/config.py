"""Paths handed in by the build: set once by run_e2e.py before any test runs."""

program = None
make_wav = None
screenshots = None
build_dir = None
stallfs = None
wm_ping = None
drop_target = None
