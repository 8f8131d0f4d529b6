"""The browser window as a person finds it: controls by where the layout puts them."""

from gi.repository import GLib

from . import processes
from .access import TreeChanged, item_names, selected_names

# Offsets of controls inside the window's client area, from the window's layout.
WAV_LIST = (269, 42)
WAV_LIST_SIZE = (215, 357)
FOLDER_LIST = (1, 63)
STATUS_LABEL = (209, 47)
INFO_LABELS = ((136, 432), (136, 448), (136, 464))
BANNER = (8, 8, 289, 25)
CLOSE_BUTTON = (404, 8, 67, 25)
COPY_BUTTON = (24, 424, 73, 25)
DELETE_BUTTON = (24, 464, 73, 25)
PLAY_BUTTON = (292, 416, 89, 25)
NEXT_BUTTON = (304, 456, 73, 41)
PREVIOUS_BUTTON = (384, 456, 73, 41)


def _or_none(read):
    """What `read` gives, or None when a node it walked went away meanwhile: the window may
    rebuild a list while it is read (a folder that arrives from a slow volume), and the next
    poll sees the new tree."""
    try:
        return read()
    except (GLib.Error, TreeChanged):
        return None


def center_of(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


class MainWindow:
    def __init__(self, program):
        self.program = program
        self.screen = program.screen
        self.window = program.window

    def geometry(self):
        return self.screen.geometry(self.window)

    def _node(self, role, offset, what):
        g = self.geometry()

        def look():
            return _or_none(lambda: self.program.access.window("Sonabel").find(role, offset, g))

        return processes.wait_until(look, 10, what)

    def wav_list(self):
        return self._node("list", WAV_LIST, "the WAV list")

    def folder_list(self):
        return self._node("list", FOLDER_LIST, "the folder list")

    def wav_names(self):
        return item_names(self.wav_list())

    def selected_wavs(self):
        return selected_names(self.wav_list())

    def folder_names(self):
        return item_names(self.folder_list())

    def selected_folders(self):
        return selected_names(self.folder_list())

    def info_labels(self):
        return [self._node("label", offset, "an info label").name for offset in INFO_LABELS]

    def status_label(self):
        return self._node("label", STATUS_LABEL, "the status label").name

    def wait_for_wavs(self, expected, timeout=10):
        expected = list(expected)
        try:
            processes.wait_until(lambda: _or_none(self.wav_names) == expected, timeout, "the WAV list")
        except TimeoutError:
            raise AssertionError(f"WAV list shows {self.wav_names()}, expected {expected}") from None

    def wait_for_labels(self, expected, timeout=10):
        expected = list(expected)
        try:
            processes.wait_until(lambda: _or_none(self.info_labels) == expected, timeout,
                                 "the info labels")
        except TimeoutError:
            raise AssertionError(f"info labels show {self.info_labels()}, expected {expected}") from None

    def wait_for_selected_wavs(self, expected, timeout=10):
        expected = list(expected)
        try:
            processes.wait_until(lambda: _or_none(self.selected_wavs) == expected, timeout,
                                 "the WAV list selection")
        except TimeoutError:
            raise AssertionError(f"WAV list selection is {self.selected_wavs()}, expected {expected}") from None

    def _click_item(self, list_node, name):
        lx, ly, lw, lh = list_node.extents
        for child in list_node.children():
            if child.name == name:
                # Near the left end: a column as wide as the longest name can reach past the view.
                cx, cy, cw, ch = child.extents
                x, y = cx + min(cw // 2, 30), cy + ch // 2
                if not (lx <= x < lx + lw and ly <= y < ly + lh):
                    raise AssertionError(f"entry {name!r} is out of view at {x},{y}")
                self.screen.click(x, y)
                return
        raise AssertionError(f"no entry {name!r} in {item_names(list_node)}")

    def click_wav(self, name):
        self._click_item(self.wav_list(), name)

    def click_folder(self, name):
        self._click_item(self.folder_list(), name)

    def click_at(self, rect):
        self.screen.click_in(self.window, *center_of(rect))
