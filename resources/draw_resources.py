#!/usr/bin/env python3
"""Draws Sonabel's icon, banner and button glyph strips.

Every picture is described once as geometry in its own 1x pixel units and rasterised
separately at each scale, so the @2x files are drawn at that scale, never blown up from
the 1x ones. The 16-colour pictures use the classic 16-colour palette without any
smoothing; the hicolor theme icons are smoothed by supersampling; the banner's lettering
comes from ImageMagick, the rest from the standard library alone.

Usage: draw_resources.py [--out ROOT]   (ROOT defaults to the repository root)
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import zlib

# The classic 16-colour palette, in its usual order.
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# A glyph strip's background, which the buttons treat as transparent; no drawing uses it.
GLYPH_BACKGROUND = OLIVE
# The icon's background; the PNG marks it fully transparent, so no drawing may use it.
ICON_BACKGROUND = FUCHSIA

BANNER_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf"


# ---------------------------------------------------------------- PNG writing

def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _png(width, height, colour_type, bit_depth, rows, extra_chunks=()):
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    out = [b"\x89PNG\r\n\x1a\n", _chunk(b"IHDR", header)]
    out += [_chunk(kind, data) for kind, data in extra_chunks]
    out += [_chunk(b"IDAT", zlib.compress(raw, 9)), _chunk(b"IEND", b"")]
    return b"".join(out)


def indexed_png(pixels, transparent=None):
    """A 4-bit palette PNG of the 16 classic colours; `transparent` gets alpha 0."""
    height, width = len(pixels), len(pixels[0])
    rows = []
    for line in pixels:
        padded = line + [0] * (width % 2)
        rows.append(bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2)))
    chunks = [(b"PLTE", b"".join(bytes(c) for c in PALETTE))]
    if transparent is not None:
        chunks.append((b"tRNS", bytes(0 if i == transparent else 255 for i in range(transparent + 1))))
    return _png(width, height, 3, 4, rows, chunks)


def rgb_png(pixels):
    return _png(len(pixels[0]), len(pixels), 2, 8, [b"".join(bytes(p) for p in line) for line in pixels])


def rgba_png(pixels):
    return _png(len(pixels[0]), len(pixels), 6, 8, [b"".join(bytes(p) for p in line) for line in pixels])


# ---------------------------------------------------------------- geometry
# Shapes are signed distance functions in 1x units: negative inside, positive outside.

class Polygon:
    def __init__(self, points):
        self.points = points
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.box = (min(xs), min(ys), max(xs), max(ys))

    def distance(self, x, y):
        inside = False
        nearest = float("inf")
        pts = self.points
        for i in range(len(pts)):
            (x0, y0), (x1, y1) = pts[i - 1], pts[i]
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                inside = not inside
            nearest = min(nearest, _segment_distance(x, y, x0, y0, x1, y1))
        return -nearest if inside else nearest


def Rect(x0, y0, x1, y1):
    return Polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


class Stroke:
    """A polyline of the given width with round ends and joints."""

    def __init__(self, points, width):
        self.points, self.radius = points, width / 2
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        r = self.radius
        self.box = (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r)

    def distance(self, x, y):
        pts, best = self.points, float("inf")
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            if min(x0, x1) - best > x or x > max(x0, x1) + best or \
               min(y0, y1) - best > y or y > max(y0, y1) + best:
                continue
            best = min(best, _segment_distance(x, y, x0, y0, x1, y1))
        return best - self.radius


def _segment_distance(x, y, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
    return math.hypot(x - x0 - t * dx, y - y0 - t * dy)


# ---------------------------------------------------------------- raster

class Canvas:
    """A grid of palette indices drawn at `scale` pixels per unit."""

    def __init__(self, width, height, scale, background):
        self.scale = scale
        self.width, self.height = round(width * scale), round(height * scale)
        self.pixels = [[background] * self.width for _ in range(self.height)]

    def draw(self, shape, fill, outline=None, line=1.0, dx=0.0, dy=0.0):
        """Fills `shape` moved by (dx, dy) units; `outline` rings it `line` units wide."""
        s = self.scale
        edge = max(1, round(line * s)) / s
        x0, y0, x1, y1 = shape.box
        for py in range(max(0, math.floor((y0 + dy) * s) - 1), min(self.height, math.ceil((y1 + dy) * s) + 1)):
            for px in range(max(0, math.floor((x0 + dx) * s) - 1), min(self.width, math.ceil((x1 + dx) * s) + 1)):
                d = shape.distance((px + 0.5) / s - dx, (py + 0.5) / s - dy)
                if d < 0:
                    self.pixels[py][px] = outline if outline is not None and d > -edge else fill


def supersampled_rgba(draw, size, units, factor):
    """Draws `units`-unit art at `size` pixels, averaging factor x factor samples per pixel."""
    canvas = Canvas(units, units, size * factor / units, ICON_BACKGROUND)
    draw(canvas)
    out = []
    for y in range(size):
        line = []
        for x in range(size):
            r = g = b = a = 0
            for sy in range(factor):
                for sx in range(factor):
                    index = canvas.pixels[y * factor + sy][x * factor + sx]
                    if index != ICON_BACKGROUND:
                        cr, cg, cb = PALETTE[index]
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            n = factor * factor
            line.append((0, 0, 0, 0) if a == 0 else
                        (round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        out.append(line)
    return out


# ---------------------------------------------------------------- the icon (32 units)

def wave_points():
    """One decaying tone burst across the folder's front."""
    points = []
    for i in range(45):
        x = 5.5 + i * 0.475
        envelope = 5.5 * math.exp(-((x - 11.0) / 9.0) ** 2)
        points.append((x, 19.5 - envelope * math.sin((x - 5.5) * 1.25)))
    return points


def draw_icon(c):
    c.draw(Polygon([(2, 4), (11, 4), (14, 7), (30, 7), (30, 28), (2, 28)]), OLIVE, BLACK)
    c.draw(Rect(2, 11, 30, 28), YELLOW, BLACK)
    c.draw(Stroke(wave_points(), 1.8), BLUE)


# ---------------------------------------------------------------- glyphs

def draw_prev(c):
    c.draw(Polygon([(8, 1), (15, 12), (1, 12)]), BLUE, NAVY)
    c.draw(Rect(7, 4, 9, 15), RED)


def draw_next(c):
    c.draw(Polygon([(8, 14), (1, 3), (15, 3)]), BLUE, NAVY)
    c.draw(Rect(7, 1, 9, 12), RED)


def _page(x, y):
    return Polygon([(x, y), (x + 5, y), (x + 7, y + 2), (x + 7, y + 9), (x, y + 9)])


def draw_copy(c):
    c.draw(_page(7, 5), WHITE, BLACK)
    c.draw(_page(1, 1), WHITE, BLACK)
    for row, end in ((3, 6), (5, 7), (7, 7)):
        c.draw(Rect(3, row, end, row + 1), GREY)
    for row in (8, 10, 12):
        c.draw(Rect(10, row, 13, row + 1), GREY)
    c.draw(Stroke([(3.5, 11.2), (3.5, 12.5), (6.5, 12.5)], 1.2), RED)
    c.draw(Polygon([(6, 9.5), (9.5, 12.5), (6, 15.5)]), RED)


def draw_delete(c):
    c.draw(Rect(1, 2, 3, 14), RED)
    c.draw(Polygon([(4, 8), (9, 3), (9, 6.5), (14.5, 6.5), (14.5, 9.5), (9, 9.5), (9, 13)]), BLUE, NAVY)


def draw_ok(c):
    c.draw(Stroke([(3.5, 9.5), (7.5, 13.5), (15, 4.5)], 3.4), GREEN)


def draw_cancel(c):
    c.draw(Stroke([(4, 4), (14, 14)], 3.2), RED)
    c.draw(Stroke([(14, 4), (4, 14)], 3.2), RED)


def disabled_form(normal, scale):
    """The classic disabled look: the drawing's non-white parts in grey over a white copy
    shifted down and right, as if pressed into the button face."""
    height, width = len(normal), len(normal[0])
    shift = max(1, round(scale))
    out = [[GLYPH_BACKGROUND] * width for _ in range(height)]
    marked = [(x, y) for y in range(height) for x in range(width)
              if normal[y][x] not in (GLYPH_BACKGROUND, WHITE, SILVER)]
    for x, y in marked:
        if x + shift < width and y + shift < height:
            out[y + shift][x + shift] = WHITE
    for x, y in marked:
        out[y][x] = GREY
    return out


def glyph_strip(draw, units, scale):
    canvas = Canvas(units, units, scale, GLYPH_BACKGROUND)
    draw(canvas)
    normal = canvas.pixels
    return [a + b for a, b in zip(normal, disabled_form(normal, scale))]


# ---------------------------------------------------------------- banner

def banner(scale, convert):
    width, height = 289 * scale, 25 * scale
    command = [convert, "-size", f"{width}x{height}", "xc:black", "-font", BANNER_FONT,
               "-pointsize", str(19 * scale), "-fill", "white",
               "-annotate", f"+{7 * scale}+{19 * scale}", "Sonabel", "-depth", "8", "gray:-"]
    ink = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    if len(ink) != width * height:
        sys.exit(f"draw_resources: {convert} gave {len(ink)} bytes for a {width}x{height} mask")
    left, right = (0x10, 0xC8, 0x30), (0x10, 0x30, 0xF0)
    out = []
    for y in range(height):
        line = []
        for x in range(width):
            t = (x + 0.5) / width
            ground = [a + (b - a) * t for a, b in zip(left, right)]
            cover = ink[y * width + x] / 255
            line.append(tuple(round(g * (1 - cover)) for g in ground))
        out.append(line)
    return out


# ---------------------------------------------------------------- checks and output

def check_strip(name, pixels, scale):
    """Refuses a strip the buttons would mask wrongly."""
    if pixels[-1][0] != GLYPH_BACKGROUND:
        sys.exit(f"draw_resources: {name}: the bottom-left pixel is not background")
    half = len(pixels[0]) // 2
    for part, columns in (("normal", range(half)), ("disabled", range(half, 2 * half))):
        if all(line[x] == GLYPH_BACKGROUND for line in pixels for x in columns):
            sys.exit(f"draw_resources: {name} at {scale}x: the {part} glyph is empty")


def write(root, relative, data):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print(relative)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(here), help="root folder to write into")
    root = parser.parse_args().out
    convert = shutil.which("magick") or shutil.which("convert")
    if convert is None:
        sys.exit("draw_resources: ImageMagick's convert is needed for the banner's lettering")
    if not os.path.isfile(BANNER_FONT):
        sys.exit(f"draw_resources: the banner's font {BANNER_FONT} is missing (Debian: fonts-dejavu-core)")

    for scale, suffix in ((1, ""), (2, "@2x")):
        icon = Canvas(32, 32, scale, ICON_BACKGROUND)
        draw_icon(icon)
        write(root, f"resources/icon{suffix}.png", indexed_png(icon.pixels, ICON_BACKGROUND))
        write(root, f"resources/banner{suffix}.png", rgb_png(banner(scale, convert)))
        for name, draw, units in (("prev", draw_prev, 16), ("next", draw_next, 16),
                                  ("copy", draw_copy, 16), ("delete", draw_delete, 16),
                                  ("ok", draw_ok, 18), ("cancel", draw_cancel, 18)):
            strip = glyph_strip(draw, units, scale)
            check_strip(name, strip, scale)
            write(root, f"resources/glyphs/{name}{suffix}.png", indexed_png(strip))

    for size in (16, 32, 48, 64, 128, 256):
        factor = 4 if size <= 64 else 2
        write(root, f"packaging/icons/hicolor/{size}x{size}/apps/sonabel.png",
              rgba_png(supersampled_rgba(draw_icon, size, 32, factor)))


if __name__ == "__main__":
    main()
