#!/usr/bin/env python3
"""Draws the toolbar and button glyphs of the viewer windows as XPM files.

Each glyph is drawn on a small grid with a few primitives. Glyphs that carry
a disabled image get it beside the normal one: the shape in grey with a
white relief one pixel down and right, the way flat toolbars show disabled
buttons. Run it again after changing a drawing; the XPM files are committed.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache files beside the committed pictures
sys.path.insert(0, os.path.dirname(HERE))
import xpmgrid  # noqa: E402

PALETTE = {
    '.': None,         # transparent
    'k': '#000000', 'g': '#808080', 'l': '#C0C0C0', 'w': '#FFFFFF',
    'r': '#C00000', 'R': '#FF4040', 'b': '#0040C0', 'B': '#60A0FF',
    'n': '#008000', 'N': '#40C040', 'y': '#E0C000', 'Y': '#FFF080',
    'c': '#007080',
}


class Grid(xpmgrid.Grid):
    def polygon(self, pts, c, outline=None):
        ys = [p[1] for p in pts]
        for y in range(min(ys), max(ys) + 1):
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if y0 == y1:
                    continue
                if min(y0, y1) <= y < max(y0, y1):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(int(round(xs[i])), int(round(xs[i + 1])) + 1):
                    self.set(x, y, c)
        if outline:
            for i in range(len(pts)):
                self.line(*pts[i], *pts[(i + 1) % len(pts)], outline)

    def circle(self, cx, cy, r, c, fill=None):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if fill and d <= (r - 1) ** 2 + r - 1:
                    self.set(x, y, fill)
                elif abs(d - r * r) <= r:
                    self.set(x, y, c)


def disabled(g):
    d = Grid(g.w, g.h)
    for y in range(g.h):
        for x in range(g.w):
            if g.px[y][x] != '.' and g.px[y][x] != 'w':
                d.set(x + 1, y + 1, 'w')
    for y in range(g.h):
        for x in range(g.w):
            if g.px[y][x] != '.' and g.px[y][x] != 'w':
                d.set(x, y, 'g')
    return d


def side_by_side(a, b):
    g = Grid(a.w + b.w, a.h)
    for y in range(a.h):
        g.px[y] = a.px[y] + b.px[y]
    return g


def write_xpm(name, g):
    xpmgrid.write_xpm(HERE, name, g, PALETTE)


def printer():
    g = Grid(16, 16)
    g.rect(4, 1, 11, 6, 'k', 'w')          # paper going in
    g.line(5, 3, 10, 3, 'g'); g.line(5, 5, 9, 5, 'g')
    g.rect(1, 6, 14, 12, 'k', 'l')          # body
    g.line(2, 7, 13, 7, 'w')
    g.set(12, 9, 'N'); g.set(11, 9, 'N')    # lamp
    g.rect(4, 11, 11, 14, 'k', 'w')         # paper coming out
    g.line(5, 13, 10, 13, 'g')
    return g


def print_setup():
    g = printer()
    g.circle(12, 12, 3, 'k', 'y')           # a knob for the settings
    g.set(12, 12, 'k')
    return g


def margins():
    g = Grid(16, 16)
    g.rect(2, 0, 13, 15, 'k', 'w')
    for x in range(4, 12, 2):               # dashed margin lines
        g.set(x, 3, 'b'); g.set(x, 12, 'b')
    for y in range(3, 13, 2):
        g.set(4, y, 'b'); g.set(11, y, 'b')
    for y in (5, 7, 9):
        g.line(6, y, 9, y, 'g')
    return g


def arrow(direction, bar):
    g = Grid(16, 16)
    if direction > 0:
        pts = [(5, 3), (11, 8), (5, 13)] if bar else [(6, 3), (12, 8), (6, 13)]
    else:
        pts = [(10, 3), (4, 8), (10, 13)] if bar else [(9, 3), (3, 8), (9, 13)]
    g.polygon(pts, 'b', 'k')
    if bar:
        x = 12 if direction > 0 else 3
        g.rect(x, 3, x + 1, 13, 'k', None)
        g.line(x, 4, x, 12, 'k'); g.line(x + 1, 4, x + 1, 12, 'k')
    return g


def envelope():
    g = Grid(16, 16)
    g.rect(1, 3, 14, 12, 'k', 'Y')
    g.line(1, 3, 7, 8, 'k'); g.line(14, 3, 8, 8, 'k')
    g.line(1, 12, 6, 7, 'g'); g.line(14, 12, 9, 7, 'g')
    return g


def history(direction):
    g = Grid(16, 16)
    if direction < 0:
        pts = [(1, 8), (7, 2), (7, 5), (14, 5), (14, 11), (7, 11), (7, 14)]
    else:
        pts = [(14, 8), (8, 2), (8, 5), (1, 5), (1, 11), (8, 11), (8, 14)]
    g.polygon(pts, 'N', 'n')
    return g


def help_mark():
    g = Grid(16, 16)
    g.circle(7, 8, 7, 'b', 'B')
    g.text(5, 3, [' www ',
                  'ww  ww',
                  '    ww',
                  '   ww ',
                  '  ww  ',
                  '  ww  ',
                  '      ',
                  '  ww  ',
                  '  ww  '], 'w')
    return g


def cancel():
    g = Grid(14, 13)
    g.circle(6, 6, 6, 'k', 'R')
    for d in range(-3, 4):
        g.set(6 + d, 6 + d, 'w'); g.set(7 + d, 6 + d, 'w')
        g.set(6 + d, 6 - d, 'w'); g.set(7 + d, 6 - d, 'w')
    return g


def main():
    single = {
        'VARLEN_Print': printer(), 'VARLEN_PrintSetup': print_setup(), 'VARLEN_Margins': margins(),
        'VARLEN_Mapi': envelope(), 'VARLEN_Back': history(-1), 'VARLEN_Forward': history(1),
        'VARLEN_Help': help_mark(),
    }
    double = {
        'VARLEN_First': arrow(-1, True), 'VARLEN_Prior': arrow(-1, False),
        'VARLEN_Next': arrow(1, False), 'VARLEN_Last': arrow(1, True),
        'VARLEN_Cancel': cancel(),
    }
    for name, g in single.items():
        write_xpm(name, g)
    for name, g in double.items():
        write_xpm(name, side_by_side(g, disabled(g)))


if __name__ == '__main__':
    main()
