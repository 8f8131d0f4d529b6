"""Reading colours out of a saved screenshot with ImageMagick."""

import re
import subprocess


def pixels(png, rect):
    """The (r, g, b) of every pixel of `rect` = (x, y, width, height) in the picture."""
    x, y, w, h = rect
    out = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True, timeout=30).stdout
    found = []
    for line in out.splitlines()[1:]:
        match = re.search(r":\s*\((\d+),(\d+),(\d+)", line)
        if match:
            found.append(tuple(int(v) for v in match.groups()))
    return found


def count(png, rect, predicate):
    return sum(1 for p in pixels(png, rect) if predicate(p))


def size(png):
    out = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True, check=True,
                         timeout=30).stdout
    w, h = out.split()
    return int(w), int(h)
