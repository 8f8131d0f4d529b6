"""A Samba server of the test's own on loopback: the NAS a desktop mounts.

    with SambaServer(folder) as server:     # a guest share "share" over `folder`
        server.port                         # smbd listens on 127.0.0.1:port

smbd runs in the foreground with a private smb.conf on a free high port; its lock, state,
cache, pid and private folders and its log are in a temporary folder of its own. No system
service is used and nothing under /etc is read or written. Files are created as the user the
tests run as (`force user`), so a test reads and writes the share's folder directly too.
"""

import getpass
import os
import shutil
import socket
import subprocess
import tempfile

from . import processes

SHARE = "share"
_CONF = """[global]
  server role = standalone server
  smb ports = {port}
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  lock directory = {root}/lock
  state directory = {root}/state
  cache directory = {root}/cache
  pid directory = {root}/pid
  private dir = {root}/private
  ncalrpc dir = {root}/ncalrpc
  binddns dir = {root}/binddns
  usershare path =
  log file = {root}/smbd.log
  log level = 1
  map to guest = Bad User
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  server min protocol = SMB2
[{share}]
  path = {folder}
  guest ok = yes
  read only = no
  force user = {user}
"""


class ShareUnavailable(RuntimeError):
    """The share equipment cannot run here. Not a skip: scripts/install-deps.sh installs what it
    needs, so on a machine set up by it this is a fault to see."""


def find_smbd():
    for path in (shutil.which("smbd"), "/usr/sbin/smbd"):
        if path and os.access(path, os.X_OK):
            return path
    raise ShareUnavailable("smbd not found: the share tests need Samba (package samba, "
                           "installed by scripts/install-deps.sh)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class SambaServer:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.root = None
        self.port = None
        self._process = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self, attempts=3):
        smbd = find_smbd()
        self.root = tempfile.mkdtemp(prefix="sonabel-smbd-")
        for sub in ("lock", "state", "cache", "pid", "private", "ncalrpc", "binddns"):
            os.mkdir(os.path.join(self.root, sub), 0o700)
        # A port found free may be taken before smbd binds it; another one is tried then.
        for _ in range(attempts):
            self.port = free_port()
            conf = os.path.join(self.root, "smb.conf")
            with open(conf, "w") as f:
                f.write(_CONF.format(port=self.port, root=self.root, share=SHARE, folder=self.folder,
                                     user=getpass.getuser()))
            log = open(self.log_path(), "ab")
            try:
                self._process = processes.start([smbd, "-F", "--no-process-group", "--debug-stdout", "-s", conf],
                                                env=dict(os.environ), stdout=log, stderr=subprocess.STDOUT)
            finally:
                log.close()
            try:
                processes.wait_until(lambda: _accepts(self.port) or self._process.poll() is not None, 20,
                                     f"smbd to listen on port {self.port}")
            except TimeoutError:
                pass
            if self._process.poll() is None and _accepts(self.port):
                return
            processes.end_group(self._process)
            self._process = None
        why = self.log()[-2000:]
        self.close()
        raise ShareUnavailable(f"smbd did not start: {why.strip()}")

    def log_path(self):
        return os.path.join(self.root, "smbd.out")

    def log(self):
        try:
            with open(self.log_path(), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except (FileNotFoundError, TypeError):
            return ""

    def close(self):
        processes.end_group(self._process)
        self._process = None
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
