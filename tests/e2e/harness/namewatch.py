"""What happened to one name in a folder, from the kernel's own record (inotify).

    with NameWatch(folder, "bell.wav") as watch:
        ...                              # something replaces folder/bell.wav
        watch.missing_spans()            # the events after which the name was missing

The kernel queues every event, so nothing between two looks is lost, however short: a name
missing for a moment during a replace is seen as surely as one that stays missing.
"""

import ctypes
import os
import struct

IN_CREATE = 0x100
IN_DELETE = 0x200
IN_MOVED_FROM = 0x40
IN_MOVED_TO = 0x80
_NAMES = {IN_CREATE: "created", IN_DELETE: "deleted", IN_MOVED_FROM: "renamed away", IN_MOVED_TO: "renamed in"}
_HEADER = struct.Struct("iIII")


class NameWatch:
    def __init__(self, folder, name):
        self.folder = folder
        self.name = name.encode() if isinstance(name, str) else name
        self._events = []
        libc = ctypes.CDLL(None, use_errno=True)
        self._fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
        if self._fd < 0 or libc.inotify_add_watch(self._fd, folder.encode(), mask) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {folder}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _read(self):
        while True:
            try:
                data = os.read(self._fd, 1 << 16)
            except BlockingIOError:
                return
            at = 0
            while at < len(data):
                _, mask, _, length = _HEADER.unpack_from(data, at)
                name = data[at + _HEADER.size:at + _HEADER.size + length].rstrip(b"\0")
                at += _HEADER.size + length
                self._events.append((mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), name))

    def events(self):
        """Every event in the folder so far, as (what, name) in the order they happened."""
        self._read()
        return [(_NAMES[m], n.decode(errors="replace")) for m, n in self._events if m in _NAMES]

    def missing_spans(self):
        """The events of the folder, as text, from each moment the name went missing (it was
        there when the watch began) to the one that brought it back, or to the end."""
        self._read()
        spans, current = [], None
        for mask, name in self._events:
            if current is not None:
                current.append(f"{_NAMES.get(mask, hex(mask))} {name.decode(errors='replace')}")
            if name != self.name:
                continue
            if mask in (IN_DELETE, IN_MOVED_FROM) and current is None:
                current = [f"{_NAMES[mask]} {name.decode(errors='replace')}"]
            elif mask in (IN_CREATE, IN_MOVED_TO) and current is not None:
                spans.append(current)
                current = None
        if current is not None:
            spans.append(current + ["(still missing)"])
        return spans

    def close(self):
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1
