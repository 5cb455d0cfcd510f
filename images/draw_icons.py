#!/usr/bin/python3
"""Draws the program's icons as black PNGs with alpha, at 1x, 2x and 3x.

The icon provider paints every opaque pixel in the colour a screen asks for
and keeps each pixel's alpha, so the icons are plain black shapes whose
anti-aliased edges live in the alpha channel alone.

Each icon is a list of shapes in design pixels (the 1x grid). A shape adds
to or cuts from the coverage; each output pixel is sampled on a 4 x 4 grid.
Standard library only, so the build can run it anywhere:

    draw_icons.py <output folder>

Add an icon by adding an entry to ICONS.
"""
import math
import os
import struct
import sys
import zlib

SUBSAMPLES = 4
RATIOS = (1, 2, 3)


# --- shapes: each answers whether a design-pixel point lies inside -----------

def rounded_rect(x, y, w, h, r):
    def inside(px, py):
        cx = min(max(px, x + r), x + w - r)
        cy = min(max(py, y + r), y + h - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r and x <= px <= x + w and y <= py <= y + h
    return inside


def rect_outline(x, y, w, h, r, line):
    outer = rounded_rect(x, y, w, h, r)
    inner = rounded_rect(x + line, y + line, w - 2 * line, h - 2 * line, max(r - line, 0))
    return lambda px, py: outer(px, py) and not inner(px, py)


def disc(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def ring(cx, cy, r, line):
    return lambda px, py: (r - line) ** 2 <= (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def stroke(points, width):
    """A polyline with round joins and caps."""
    half = width / 2.0
    pairs = list(zip(points, points[1:]))

    def inside(px, py):
        return any(_segment_distance(px, py, a[0], a[1], b[0], b[1]) <= half for a, b in pairs)
    return inside


def polygon(points):
    def inside(px, py):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def arc(cx, cy, r, line, start_deg, end_deg):
    """Part of a ring between two angles (degrees, clockwise from 3 o'clock)."""
    band = ring(cx, cy, r, line)

    def inside(px, py):
        if not band(px, py):
            return False
        angle = math.degrees(math.atan2(py - cy, px - cx)) % 360
        return start_deg <= angle <= end_deg if start_deg <= end_deg else angle >= start_deg or angle <= end_deg
    return inside


# --- the icons: (size, [(+1 add | -1 cut, shape), ...]) -----------------------

def _check_mark():
    # Rows 3 to 10 of the 14-pixel grid, so a bar over rows 2 to 11 hides it.
    return stroke([(3.6, 7.2), (6.0, 9.5), (10.4, 4.2)], 1.7)


def _gear(cx, cy):
    teeth = []
    for k in range(8):
        a = math.radians(k * 45)
        teeth.append((+1, stroke([(cx + 5.5 * math.cos(a), cy + 5.5 * math.sin(a)),
                                  (cx + 8.6 * math.cos(a), cy + 8.6 * math.sin(a))], 2.6)))
    return [(+1, disc(cx, cy, 6.6))] + teeth + [(-1, disc(cx, cy, 2.6))]


ICONS = {
    # The check box outline: 14 x 14, a line of about 1.5 with soft corners.
    "square": (14, 14, [(+1, rect_outline(0.5, 0.5, 13, 13, 2.0, 1.5))]),
    # The same square filled, the check mark cut out.
    "check-square": (14, 14, [(+1, rounded_rect(0.5, 0.5, 13, 13, 2.0)), (-1, _check_mark())]),
    "icon_check_mark_orange": (16, 12, [(+1, stroke([(1.5, 6.0), (6.0, 10.2), (14.5, 1.8)], 2.2))]),
    "ic_checkmark": (24, 24, [(+1, stroke([(4.5, 12.5), (9.5, 17.5), (19.5, 6.5)], 2.4))]),
    "ic_back": (24, 24, [(+1, stroke([(15.0, 5.0), (8.0, 12.0), (15.0, 19.0)], 2.4))]),
    "chevron-right": (16, 16, [(+1, stroke([(6.0, 3.0), (11.0, 8.0), (6.0, 13.0)], 2.0))]),
    "caret-down": (10, 6, [(+1, polygon([(0.0, 0.0), (10.0, 0.0), (5.0, 6.0)]))]),
    "error": (16, 16, [(+1, disc(8, 8, 8)), (-1, stroke([(8, 3.8), (8, 9.2)], 2.0)), (-1, disc(8, 12.2, 1.2))]),
    "ic_netsettings": (24, 24, _gear(12, 12)),
    "ic_search_grey": (24, 24, [(+1, ring(10, 10, 6.5, 2.0)), (+1, stroke([(15.0, 15.0), (20.5, 20.5)], 2.6))]),
    "ic_art_close_white_8x8": (8, 8, [(+1, stroke([(1, 1), (7, 7)], 1.4)), (+1, stroke([(7, 1), (1, 7)], 1.4))]),
    "ic_timer_grey": (24, 24, [(+1, ring(12, 13, 8.5, 2.0)), (+1, stroke([(12, 13), (12, 8.5)], 2.0)),
                               (+1, stroke([(9.5, 2.5), (14.5, 2.5)], 2.0))]),
    "ic_start": (24, 24, [(+1, polygon([(7.0, 4.0), (19.0, 12.0), (7.0, 20.0)]))]),
    "ic_mobile": (24, 24, [(+1, rect_outline(6, 2, 12, 20, 2.0, 1.8)), (+1, disc(12, 18.5, 1.2))]),
    "ic_notifications_grey": (24, 24, [(+1, polygon([(12, 3), (17.5, 7.5), (18, 16), (20, 18), (4, 18), (6, 16),
                                                     (6.5, 7.5)])), (+1, disc(12, 20, 2.0))]),
    "ic_local_phone_black_24_px": (24, 24, [(+1, arc(12, 12, 9.0, 3.2, 100, 260)),
                                            (+1, disc(7.2, 5.0, 2.4)), (+1, disc(7.2, 19.0, 2.4))]),
    "ic_add_device": (24, 24, [(+1, rect_outline(3, 4, 18, 13, 1.5, 1.8)), (+1, stroke([(8, 20.5), (16, 20.5)], 1.8)),
                               (+1, stroke([(12, 7.5), (12, 13.5)], 1.8)), (+1, stroke([(9, 10.5), (15, 10.5)], 1.8))]),
    # Menu rows: the current-choice mark, the sub-menu chevron and the tick.
    "check-green": (18, 15, [(+1, stroke([(2.0, 8.0), (7.0, 12.5), (16.0, 2.5)], 2.2))]),
    "ic-chevron": (20, 20, [(+1, stroke([(7.5, 4.5), (13.0, 10.0), (7.5, 15.5)], 2.0))]),
    "ic-menu-check": (18, 15, [(+1, stroke([(2.5, 7.5), (7.0, 11.5), (15.5, 3.0)], 1.8))]),
    # The badge of a deleted user: a rim and a head-and-shoulders figure, drawn
    # in grey (not recoloured: the badge shows the file itself).
    "avatar-deleted-42-x-42": (42, 42, [(+1, ring(21, 21, 20.2, 1.2)), (+1, disc(21, 16, 6.5)),
                                        (+1, arc(21, 37, 12.0, 5.0, 190, 350))]),
}

# Icons shown as they are rather than recoloured by the icon provider.
COLOURS = {"avatar-deleted-42-x-42": (0x8C, 0x8C, 0x8C)}


# --- rendering -----------------------------------------------------------------

def render(width, height, shapes, ratio, rgb=(0, 0, 0)):
    w, h = width * ratio, height * ratio
    step = 1.0 / SUBSAMPLES
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            hits = 0
            for sy in range(SUBSAMPLES):
                py = (y + (sy + 0.5) * step) / ratio
                for sx in range(SUBSAMPLES):
                    px = (x + (sx + 0.5) * step) / ratio
                    covered = False
                    for sign, shape in shapes:
                        if sign > 0 and not covered and shape(px, py):
                            covered = True
                        elif sign < 0 and covered and shape(px, py):
                            covered = False
                    hits += covered
            alpha = round(255 * hits / (SUBSAMPLES * SUBSAMPLES))
            row += bytes((*rgb, alpha))
        rows.append(bytes(row))
    return w, h, rows


def write_png(path, w, h, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + r for r in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: draw_icons.py <output folder>\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (width, height, shapes) in sorted(ICONS.items()):
        for ratio in RATIOS:
            suffix = "" if ratio == 1 else "@%dx" % ratio
            write_png(os.path.join(out, name + suffix + ".png"),
                      *render(width, height, shapes, ratio, COLOURS.get(name, (0, 0, 0))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
