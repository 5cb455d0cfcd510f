#!/usr/bin/python3
"""Draws the coloured artwork of the star rating and the toast at 1x, 2x and 3x.

Unlike the recolourable icons of draw_icons.py these keep their own colours:
each picture is a stack of layers painted bottom to top, a layer being one
colour over the coverage of its shapes (sampled on a 4 x 4 grid per pixel).
Standard library only:

    draw_dialog_art.py <output folder>
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_icons import RATIOS, SUBSAMPLES, polygon, rect_outline, rounded_rect, stroke, write_png  # noqa: E402

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
STAR_OUTLINE = (0x3b, 0x3b, 0x3b)
STAR_LIT = (0xf6, 0xa9, 0x36)
HOVER_GREY = (0xe6, 0xe6, 0xe6)
PRESSED_GREY = (0xf4, 0xf4, 0xf4)


def star_points(cx, cy, outer, inner):
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        angle = math.radians(-90 + i * 36)
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return points


def star(fill):
    # 23 x 21: the star's outer points touch the box with room for the line.
    points = star_points(11.5, 11.4, 10.8, 4.4)
    closed = points + points[:1]
    return (23, 21, [(fill, [polygon(points)]), (STAR_OUTLINE, [stroke(closed, 1.2)])])


def focus_square(size):
    # A grey square with a black rim and a white line just inside it.
    return [(HOVER_GREY, [rounded_rect(0, 0, size, size, 4)]),
            (BLACK, [rect_outline(0, 0, size, size, 4, 1.5)]),
            (WHITE, [rect_outline(1.5, 1.5, size - 3, size - 3, 2.5, 1)])]


def cross(size, width):
    inset = width / 2.0
    return (size, size, [(STAR_OUTLINE, [stroke([(inset, inset), (size - inset, size - inset)], width),
                                         stroke([(size - inset, inset), (inset, size - inset)], width)])])


PICTURES = {
    "rating-star": star(WHITE),
    "rating-star-hover": star(STAR_LIT),
    "rating-focus": (28, 28, focus_square(28)),
    "bg-hover": (28, 28, [(HOVER_GREY, [rounded_rect(0, 0, 28, 28, 4)])]),
    "bg-pressed": (28, 28, [(PRESSED_GREY, [rounded_rect(0, 0, 28, 28, 4)])]),
    "bg-focus": (28, 28, focus_square(28)),
    "times": cross(10, 1.6),
}


def render(width, height, layers, ratio):
    w, h = width * ratio, height * ratio
    step = 1.0 / SUBSAMPLES
    total = SUBSAMPLES * SUBSAMPLES
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            # Premultiplied colour and alpha, painted layer over layer.
            pr = pg = pb = pa = 0.0
            for colour, shapes in layers:
                hits = 0
                for sy in range(SUBSAMPLES):
                    py = (y + (sy + 0.5) * step) / ratio
                    for sx in range(SUBSAMPLES):
                        px = (x + (sx + 0.5) * step) / ratio
                        hits += any(shape(px, py) for shape in shapes)
                a = hits / total
                pr = colour[0] * a + pr * (1 - a)
                pg = colour[1] * a + pg * (1 - a)
                pb = colour[2] * a + pb * (1 - a)
                pa = a + pa * (1 - a)
            if pa > 0:
                row += bytes((round(pr / pa), round(pg / pa), round(pb / pa), round(255 * pa)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return w, h, rows


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: draw_dialog_art.py <output folder>\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (width, height, layers) in sorted(PICTURES.items()):
        for ratio in RATIOS:
            suffix = "" if ratio == 1 else "@%dx" % ratio
            write_png(os.path.join(out, name + suffix + ".png"), *render(width, height, layers, ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
