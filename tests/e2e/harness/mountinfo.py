"""The machine's mount table as the kernel writes it in /proc/self/mountinfo, read once here for
all the equipment.

A mount point is any byte string: the kernel escapes space, tab, newline and backslash as \\ooo
and writes every other byte as it is, including bytes that are not UTF-8 (a volume named in
Latin-1). Lines are therefore read as bytes, unescaped, and decoded as Python decodes file names
(os.fsdecode), so a point compares equal to the path os.path functions give for it and never
stops the reader."""

import os
import re
from typing import NamedTuple

_ESCAPE = re.compile(rb"\\([0-7]{3})")


class Mount(NamedTuple):
    point: str  # as os.fsdecode gives it; os.fsencode(point) is the kernel's bytes
    fstype: str
    source: str


def _unescape(field: bytes) -> bytes:
    return _ESCAPE.sub(lambda m: bytes([int(m.group(1), 8)]), field)


def parse(text: bytes) -> list[Mount]:
    """The mounts listed in mountinfo `text`, in the kernel's order."""
    found = []
    for line in text.split(b"\n"):
        fields = line.split(b" ")
        if b"-" not in fields[6:]:
            continue
        dash = fields.index(b"-", 6)
        if len(fields) < dash + 3:
            continue
        found.append(Mount(os.fsdecode(_unescape(fields[4])), os.fsdecode(fields[dash + 1]),
                           os.fsdecode(_unescape(fields[dash + 2]))))
    return found


def mounts() -> list[Mount]:
    with open("/proc/self/mountinfo", "rb") as f:
        return parse(f.read())


def is_mount_point(path: str) -> bool:
    return any(m.point == path for m in mounts())
