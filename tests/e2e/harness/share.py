"""An SMB share as a GNOME desktop mounts it from a NAS, for the tests and the benchmarks.

    with Share(folder, rtt_ms=10) as share:     # smbd over `folder`, behind a relay
        path = desktop.gvfs.mount(share.url)    # the desktop's FUSE folder of it
        share.relay.stall() / .resume() / .set_rtt(50)

`folder` is the server's own folder: a test writes and watches it directly, as the NAS's
owner would, and sees through `path` what the desktop sees. ShareCase gives an end-to-end
test all of it: its own server and relay, a desktop with gvfs, and the share mounted.

Where smbd, gvfs or FUSE is missing the tests fail and say what to install (ShareUnavailable):
scripts/install-deps.sh installs them, so a machine without them is a fault to see.
"""

import os
import shutil
import tempfile

from .case import EndToEndTest
from .relay import Relay
from .samba import SHARE, SambaServer

# Round trips of the networks users reach their NAS over, in ms.
LAN_MS, WIFI_MS, VPN_MS = 1, 10, 50


class Share:
    def __init__(self, folder, rtt_ms=WIFI_MS):
        self.folder = folder
        self.rtt_ms = rtt_ms
        self.server = None
        self.relay = None

    def __enter__(self):
        try:
            self.server = SambaServer(self.folder).__enter__()
            self.relay = Relay(self.server.port, self.rtt_ms).__enter__()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    @property
    def url(self):
        return f"smb://127.0.0.1:{self.relay.port}/{SHARE}"

    def close(self):
        """The relay and then the server; the desktop's mount must be gone before."""
        if self.relay:
            self.relay.close()
            self.relay = None
        if self.server:
            self.server.close()
            self.server = None


class ShareCase(EndToEndTest):
    """An end-to-end test on a share: `self.served` is the server's folder, `self.mounted` the
    same folder as the desktop shows it, `self.share.relay` the network between them."""

    uses_gvfs = True
    rtt_ms = WIFI_MS

    def setUp(self):
        # Made before the desktop, so taken down after it: the mount goes before its server.
        self.served = tempfile.mkdtemp(prefix="sonabel-served-")
        self.addCleanup(shutil.rmtree, self.served, True)
        self.share = Share(self.served, self.rtt_ms).__enter__()
        self.addCleanup(self.share.close)
        super().setUp()
        self.mounted = self.desktop.gvfs.mount(self.share.url)

    def served_path(self, *parts):
        return os.path.join(self.served, *parts)

    def mounted_path(self, *parts):
        return os.path.join(self.mounted, *parts)

    def start_program(self, folder=None):
        window = super().start_program(folder or self.mounted)
        # Runs before the program is ended: a call of it held by a stalled relay returns.
        self.addCleanup(self.share.relay.resume)
        return window
