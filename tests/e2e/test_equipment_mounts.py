"""The mount table as the equipment reads it. A machine with a volume whose name is not UTF-8
once stopped every share test in its teardown, when the table was read as text."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import gvfs, mountinfo


def _line(point: bytes, fstype=b"ext4", source=b"/dev/vda", optional=b"shared:1 ") -> bytes:
    return b"36 35 98:0 / " + point + b" rw,noatime " + optional + b"- " + fstype + b" " + source + b" rw"


class MountTableTest(unittest.TestCase):
    def test_points_come_back_as_the_kernels_bytes(self):
        cases = [
            # (what the kernel writes, the point's bytes)
            (b"/mnt/plain", b"/mnt/plain"),
            (b"/mnt/two\\040words", b"/mnt/two words"),
            (b"/mnt/tab\\011and\\012newline", b"/mnt/tab\tand\nnewline"),
            (b"/mnt/back\\134slash", b"/mnt/back\\slash"),
            (b"/mnt/caf\xe9", b"/mnt/caf\xe9"),  # Latin-1: not UTF-8
            (b"/mnt/\xe6\x97\xa5\xe6\x9c\xac", "/mnt/日本".encode()),
            (b"/mnt/-", b"/mnt/-"),
        ]
        for written, expected in cases:
            with self.subTest(point=written):
                for optional in (b"shared:1 ", b"", b"master:2 propagate_from:3 "):
                    found = mountinfo.parse(_line(written, optional=optional) + b"\n")
                    self.assertEqual([os.fsencode(m.point) for m in found], [expected])
                    self.assertEqual((found[0].fstype, found[0].source), ("ext4", "/dev/vda"))

    def test_a_gvfs_mount_is_told_by_its_type_and_a_torn_line_is_passed_over(self):
        table = (_line(b"/run/user/0/gvfs", fstype=b"fuse.gvfsd-fuse", source=b"gvfsd-fuse") + b"\n"
                 + b"36 35 98:0 / /mnt/torn rw\n"
                 + _line(b"/mnt/caf\xe9") + b"\n")
        self.assertEqual([(m.point, m.fstype) for m in mountinfo.parse(table)],
                         [("/run/user/0/gvfs", "fuse.gvfsd-fuse"), (os.fsdecode(b"/mnt/caf\xe9"), "ext4")])

    def test_the_equipment_reads_a_machine_with_a_volume_not_named_in_utf8(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("a bind mount needs root; run the tests as root (CI does)")
        root = tempfile.mkdtemp(prefix="sonabel-mounts-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        point = os.path.join(os.fsencode(root), b"caf\xe9 \\ volume")
        os.mkdir(point)
        subprocess.run([b"mount", b"--bind", os.fsencode(root), point], check=True)
        self.addCleanup(subprocess.run, [b"umount", b"-l", point], check=False)

        self.assertTrue(mountinfo.is_mount_point(os.fsdecode(point)))
        # What the share tests call in their setup and teardown, on the same machine.
        self.assertNotIn(os.fsdecode(point), [p for p, _ in gvfs.gvfs_mounts()])
        gvfs.leftover_mounts()


if __name__ == "__main__":
    unittest.main()
