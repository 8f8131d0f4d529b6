"""Child processes that die with the harness.

Every helper runs in its own process group, so that what it starts in turn (the accessibility
bus starts a second dbus-daemon and a registry) is ended with it. The kernel also kills each
direct child when the harness itself dies, whatever the way it dies.
"""

import ctypes
import os
import signal
import subprocess
import time

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def become_subreaper():
    """Makes this process the parent of whatever its helpers leave orphaned, so that they are
    reaped here rather than left as zombies under an init that may not reap them."""
    _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1)


def reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def start(argv, *, env, cwd=None, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
          pass_fds=()):
    return subprocess.Popen(argv, env=env, cwd=cwd, stdin=stdin, stdout=stdout,
                            stderr=stderr, start_new_session=True, preexec_fn=_die_with_parent,
                            pass_fds=pass_fds)


def end_group(process, grace=2.0):
    """Ends a process and its group: SIGTERM, then SIGKILL after `grace` seconds."""
    if process is None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass

def wait_until(predicate, timeout, what, interval=0.05):
    """Polls `predicate` until it returns a true value, which it returns; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"gave up after {timeout:g} s waiting for {what}")
        time.sleep(interval)
