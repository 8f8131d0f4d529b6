"""The share equipment itself: Samba on loopback behind a relay, mounted by gvfs as a GNOME
desktop mounts a NAS. The tests of the program on a share trust what is checked here."""

import os
import threading
import time
import unittest

from harness import gvfs
from harness.share import VPN_MS, ShareCase


class ShareEquipmentTest(ShareCase):
    def test_the_desktop_sees_the_servers_folder_both_ways_across_the_round_trip(self):
        with open(self.served_path("from server.bin"), "wb") as f:
            f.write(bytes(range(256)) * 64)
        with open(self.mounted_path("from server.bin"), "rb") as f:
            self.assertEqual(f.read(), bytes(range(256)) * 64)
        with open(self.mounted_path("from desktop.bin"), "wb") as f:
            f.write(b"written through gvfs")
        with open(self.served_path("from desktop.bin"), "rb") as f:
            self.assertEqual(f.read(), b"written through gvfs")
        self.assertTrue(self.mounted.startswith(os.path.join(self.desktop.runtime_dir, "gvfs", "smb-share:")),
                        self.mounted)

        # A name the client has not seen must be asked of the server: at least one round trip.
        self.share.relay.set_rtt(VPN_MS)
        for i in range(3):
            open(self.served_path(f"new {i}"), "wb").close()
            started = time.monotonic()
            os.stat(self.mounted_path(f"new {i}"))
            took = 1000 * (time.monotonic() - started)
            self.assertGreaterEqual(took, VPN_MS, f"a stat of a new name took {took:.1f} ms across a "
                                                  f"{VPN_MS} ms round trip")

    def test_a_stalled_relay_holds_the_desktops_call_until_it_resumes(self):
        open(self.served_path("late.wav"), "wb").close()
        result = {}

        def look():
            result["stat"] = os.stat(self.mounted_path("late.wav"))

        self.share.relay.stall()
        caller = threading.Thread(target=look, daemon=True)
        caller.start()
        self.share.relay.wait_for_held()
        self.assertTrue(caller.is_alive(), "the call returned while the network held its request")
        self.share.relay.resume()
        caller.join(20)
        self.assertFalse(caller.is_alive(), "the call did not return once the network resumed")
        self.assertEqual(result["stat"].st_size, 0)

    def test_teardown_unmounts_and_stops_every_gvfs_process(self):
        bus = self.desktop.bus_address
        self.assertTrue(gvfs._started_by(bus), "the bus started gvfs for the mount")
        self.desktop.gvfs.close()
        self.assertEqual([p for p, _ in gvfs.gvfs_mounts() if p.startswith(self.desktop.root + "/")], [])
        self.assertEqual(gvfs._started_by(bus), [], "processes the bus started for gvfs outlived it")
        self.assertTrue(os.path.isdir(self.served), "the server's folder is left alone")


class LeftoverTest(unittest.TestCase):
    """Run after every share test: a mount under a test's root whose test has ended is one the
    harness failed to take down, and would be a dead mount on the machine."""

    def test_no_gvfs_mount_outlived_its_test(self):
        self.assertEqual(gvfs.leftover_mounts(), [])
