#!/usr/bin/env python3
"""Draws the designer's palette bitmaps, 24 x 24 in at most 16 colours, as
XPM files named after the component classes in upper case. Run it again
after changing a drawing; the XPM files are committed."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache files beside the committed pictures
sys.path.insert(0, os.path.dirname(HERE))
import xpmgrid  # noqa: E402

PALETTE = {
    '.': None,
    'k': '#000000', 'g': '#808080', 'l': '#C0C0C0', 'w': '#FFFFFF',
    'r': '#C00000', 'b': '#0040C0', 'B': '#60A0FF', 'n': '#008000',
    'N': '#40C040', 'y': '#E0C000', 'Y': '#FFF080', 'c': '#007080',
    'm': '#800080', 'o': '#E07000',
}


Grid = xpmgrid.Grid


def write_xpm(name, g):
    xpmgrid.write_xpm(HERE, name, g, PALETTE)


def page(g, x0=3, y0=1, x1=18, y1=22):
    """A sheet with a folded top right corner."""
    g.rect(x0, y0, x1, y1, 'k', 'w')
    for i in range(5):
        g.hline(x1 - 4 + i, x1, y0 + i, '.') if i < 4 else None
    g.line(x1 - 4, y0, x1, y0 + 4, 'k')
    g.vline(x1 - 4, y0, y0 + 4, 'g')
    g.hline(x1 - 4, x1, y0 + 4, 'g')


def report():
    g = Grid()
    page(g, 2, 1, 19, 22)
    g.rect(4, 3, 12, 5, 'b', 'B')           # report head
    for y in (8, 11, 14):
        g.hline(4, 8, y, 'g')
        g.text(10, y - 1, ['#.#.#.#', '#######'], 'r')   # "????" runs of a field
    g.hline(4, 17, 17, 'k')                  # sum line
    g.hline(11, 17, 19, 'n'); g.hline(11, 17, 20, 'n')
    g.rect(16, 14, 22, 22, 'k', 'y')         # the component's tag
    g.text(18, 16, ['#..', '#..', '#..', '###'], 'k')
    return g


def window(g, accent):
    g.rect(1, 2, 22, 21, 'k', 'w')
    g.rect(1, 2, 22, 5, 'k', accent)
    g.hline(18, 20, 3, 'w')
    g.rect(2, 6, 21, 7, 'l', 'l')            # toolbar
    for x in (3, 6, 9):
        g.rect(x, 6, x + 1, 7, 'g')


def html_viewer():
    g = Grid()
    window(g, 'b')
    g.line(5, 13, 8, 10, 'b'); g.line(5, 13, 8, 16, 'b')       # "<"
    g.line(10, 17, 13, 9, 'k')                                  # "/"
    g.line(18, 13, 15, 10, 'b'); g.line(18, 13, 15, 16, 'b')   # ">"
    g.hline(4, 19, 19, 'g')
    return g


def rtf_viewer():
    g = Grid()
    window(g, 'm')
    g.text(4, 10, ['.##.', '#..#', '####', '#..#', '#..#'], 'r')  # a coloured capital
    for y, x1 in ((10, 19), (12, 17), (14, 19), (16, 15)):
        g.hline(10, x1, y, 'k')
    g.hline(4, 19, 19, 'b')
    return g


def txt_viewer():
    g = Grid()
    window(g, 'c')
    for y, x1 in ((10, 18), (12, 14), (14, 19), (16, 12), (18, 17)):
        for x in range(4, x1 + 1, 2):
            g.set(x, y, 'k')
    g.vline(20, 9, 19, 'g')
    return g


def calculator():
    g = Grid()
    g.rect(4, 1, 19, 22, 'k', 'l')
    g.rect(6, 3, 17, 7, 'k', 'N')
    g.text(11, 4, ['#.#', '.#.', '#.#'], 'k')     # "x" on the display
    for row in range(4):
        for col in range(3):
            x, y = 6 + col * 4, 9 + row * 3
            g.rect(x, y, x + 2, y + 1, 'k', 'o' if (row, col) == (3, 2) else 'w')
    return g


def storage():
    g = Grid()
    g.rect(1, 5, 22, 19, 'k', 'Y')
    g.line(1, 5, 11, 13, 'k'); g.line(22, 5, 12, 13, 'k')
    g.line(1, 19, 9, 12, 'g'); g.line(22, 19, 14, 12, 'g')
    g.rect(16, 1, 22, 6, 'r', 'w')                 # the stamp
    g.rect(18, 2, 20, 4, 'r', 'r')
    return g


def cylinder(g, x0, x1, y0, y1, c, fill):
    for y in range(y0 + 1, y1):
        g.hline(x0, x1, y, fill)
    g.vline(x0, y0 + 1, y1 - 1, c); g.vline(x1, y0 + 1, y1 - 1, c)
    for y in (y0, y1):
        g.hline(x0 + 2, x1 - 2, y, c)
        g.set(x0 + 1, y + (1 if y == y0 else -1), c); g.set(x1 - 1, y + (1 if y == y0 else -1), c)
    g.hline(x0 + 2, x1 - 2, y0 + 2, c)
    g.set(x0 + 1, y0 + 1, c); g.set(x1 - 1, y0 + 1, c)


def sqlite():
    g = Grid()
    cylinder(g, 3, 20, 2, 21, 'k', 'B')
    for y in (9, 15):
        g.hline(4, 19, y, 'b')
    g.text(8, 11, ['.###.', '#....', '.##..', '...#.', '###..'][:3], 'w')
    return g


def csv():
    g = Grid()
    g.rect(1, 3, 22, 20, 'k', 'w')
    g.rect(1, 3, 22, 6, 'k', 'n')
    for y in (10, 14, 17):
        g.hline(2, 21, y, 'l')
    for x in (8, 15):
        g.vline(x, 4, 19, 'g')
        for y in (8, 12, 16, 19):
            g.set(x + 1, y, 'k')      # commas beside the columns
    return g


def binding():
    g = Grid()
    cylinder(g, 1, 9, 3, 14, 'k', 'B')
    page(g, 13, 8, 22, 22)
    g.hline(15, 19, 14, 'r'); g.hline(15, 19, 17, 'r')
    g.hline(6, 12, 18, 'n')           # data flows into the report
    g.line(10, 16, 12, 18, 'n'); g.line(10, 20, 12, 18, 'n')
    g.vline(6, 15, 18, 'n')
    return g


if __name__ == '__main__':
    for name, draw in (('TVARLEN', report), ('TRPTHTMLVIEWER', html_viewer), ('TRPTRTFVIEWER', rtf_viewer),
                       ('TRPTTXTVIEWER', txt_viewer), ('TRPTCALCULATOR', calculator),
                       ('TRPTMAPISTORAGE', storage), ('TSQLITEDATASET', sqlite), ('TCSVDATASET', csv),
                       ('TRPTDATABINDING', binding)):
        write_xpm(name, draw())
