"""What a person does and sees on the X server: windows, clicks, keys, screenshots.

Xvfb runs without a window manager, so windows have no frame and cannot be activated by
xdotool; clicks go to the pointer's position and keys to the window the program focused.
"""

import re
import subprocess
import time

from . import processes

# Long enough for Qt to see the pointer enter a widget before the button goes down.
_SETTLE = 0.15


class Geometry:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return f"Geometry({self.x}, {self.y}, {self.width}, {self.height})"


class Screen:
    def __init__(self, desktop):
        self._env = desktop.env()

    def _run(self, *argv, check=True):
        result = subprocess.run(argv, env=self._env, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result

    def visible_windows(self, title):
        """Ids of the mapped windows whose title is exactly `title`."""
        result = self._run("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$",
                           check=False)
        ids = [int(line) for line in result.stdout.split()]
        # xdotool matches names ignoring case; the caption must match exactly.
        return [w for w in ids if self.title(w) == title]

    def wait_for_window(self, title, timeout=20):
        found = processes.wait_until(lambda: self.visible_windows(title), timeout, f'a window "{title}"')
        if len(found) != 1:
            raise AssertionError(f'expected one window "{title}", found {len(found)}')
        return found[0]

    def wait_until_gone(self, title, timeout=10):
        processes.wait_until(lambda: not self.visible_windows(title), timeout, f'"{title}" to close')

    def title(self, window):
        return self._run("xdotool", "getwindowname", str(window), check=False).stdout.rstrip("\n")

    def property_text(self, window, name):
        """A text property of a window as xprop prints it, e.g. _NET_WM_ICON_NAME."""
        out = self._run("xprop", "-id", str(window), name, check=False).stdout
        match = re.search(r'= "(.*)"\s*$', out)
        return match.group(1) if match else None

    def geometry(self, window):
        """The window's client area in root coordinates (there is no frame around it here)."""
        out = self._run("xwininfo", "-id", str(window)).stdout

        def field(label):
            return int(re.search(label + r":\s+(-?\d+)", out).group(1))

        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"))

    def click(self, x, y):
        """Moves the pointer to root position (x, y) and presses and releases button 1 there."""
        # --sync waits for the pointer to move, which it never does when it is there already
        # (a second click on the same button), and xdotool then gives up only after seconds.
        if self.pointer() != (x, y):
            self._run("xdotool", "mousemove", "--sync", str(x), str(y))
        time.sleep(_SETTLE)
        self._run("xdotool", "click", "1")
        time.sleep(_SETTLE)

    def pointer(self):
        """The pointer's root position."""
        out = self._run("xdotool", "getmouselocation", "--shell").stdout
        fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(fields["X"]), int(fields["Y"])

    def click_in(self, window, dx, dy):
        """Clicks at (dx, dy) inside a window's client area."""
        g = self.geometry(window)
        self.click(g.x + dx, g.y + dy)

    def key(self, *names):
        for name in names:
            self._run("xdotool", "key", "--delay", "80", name)
            time.sleep(_SETTLE)

    def screenshot(self, window, path):
        self._run("import", "-window", str(window), path)

    def pixel(self, window, dx, dy):
        """The (r, g, b) colour at (dx, dy) inside the window, 8 bits per channel."""
        out = self._run("import", "-window", str(window), "-crop", f"1x1+{dx}+{dy}", "-depth", "8",
                        "txt:-").stdout
        match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[1])
        return tuple(int(v) for v in match.groups())
