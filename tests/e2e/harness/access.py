"""Reading what the program's windows show, as a screen reader does (AT-SPI).

Only single properties are asked for, one call each: the Qt of this platform crashes on the
D-Bus call that fetches all properties of an object at once. Caching is switched off so that
every read sees the window as it is now.
"""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from . import processes  # noqa: E402


class TreeChanged(Exception):
    """A node went away while it was read: the window rebuilt that part of its tree."""


class Node:
    """One accessible object, with its geometry in screen coordinates."""

    def __init__(self, accessible):
        self._a = accessible

    @property
    def role(self):
        return self._a.get_role_name()

    @property
    def name(self):
        return self._a.get_name() or ""

    @property
    def extents(self):
        e = self._a.get_extents(Atspi.CoordType.SCREEN)
        return (e.x, e.y, e.width, e.height)

    def has_state(self, state):
        return self._a.get_state_set().contains(state)

    @property
    def selected(self):
        return self.has_state(Atspi.StateType.SELECTED)

    @property
    def focused(self):
        return self.has_state(Atspi.StateType.FOCUSED)

    @property
    def showing(self):
        return self.has_state(Atspi.StateType.SHOWING)

    def children(self):
        found = [self._a.get_child_at_index(i) for i in range(self._a.get_child_count())]
        # A list emptied between the count and the reads answers the missing ones with None.
        if None in found:
            raise TreeChanged(f"a child of the {self.role} went away while it was read")
        return [Node(child) for child in found]

    def descendants(self):
        for child in self.children():
            yield child
            yield from child.descendants()

    def find(self, role, offset, window):
        """The descendant of `role` whose top-left corner lies at `offset` from the window's
        client origin (window given as the screen Geometry of that window)."""
        for node in self.descendants():
            if node.role != role:
                continue
            x, y, _, _ = node.extents
            if (x - window.x, y - window.y) == offset:
                return node
        return None

    def center(self):
        x, y, w, h = self.extents
        return x + w // 2, y + h // 2

    def __repr__(self):
        return f"Node({self.role!r}, {self.name!r}, {self.extents})"


class Accessibility:
    """The accessible tree of one process."""

    def __init__(self, pid):
        self._pid = pid
        self._app = None

    def application(self, timeout=20):
        if self._app is None:
            self._app = processes.wait_until(self._find_application, timeout,
                                             "the program on the accessibility bus")
            self._app.set_cache_mask(Atspi.Cache.NONE)
        self._app.clear_cache()
        return Node(self._app)

    def _find_application(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self._pid:
                return app
        return None

    def window(self, title, timeout=20):
        """The top-level accessible whose name is `title`, once it shows."""
        def look():
            for node in self.application().children():
                if node.name == title and node.showing:
                    return node
            return None

        return processes.wait_until(look, timeout, f'the accessible window "{title}"')

    def windows(self):
        return [n for n in self.application().children() if n.showing]


def item_names(list_node):
    return [child.name for child in list_node.children()]


def selected_names(list_node):
    return [child.name for child in list_node.children() if child.selected]


def label_texts(container):
    return [n.name for n in container.descendants() if n.role == "label"]
