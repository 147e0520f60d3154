#!/usr/bin/env python3
"""Draws the report expert's page pictures, 100 x 100 in at most 16 colours,
as XPM files (VARLENX_SOURCE, _FIELDS, _OPTIONS, _FINISH). Run it again after
changing a drawing; the XPM files are committed."""
import os

S = 100
PALETTE = {
    ' ': '#FFFFFF', 'k': '#000000', 'g': '#808080', 'l': '#C0C0C0', 'b': '#0040C0',
    'B': '#60A0FF', 'n': '#008000', 'N': '#40C040', 'y': '#E0C000', 'Y': '#FFF080',
    'r': '#C00000', 'c': '#007080', 'C': '#A0E0E0', 'e': '#E8ECF4',
}


class Pic:
    def __init__(self):
        self.px = [['e'] * S for _ in range(S)]

    def set(self, x, y, c):
        if 0 <= x < S and 0 <= y < S:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, fill, edge='k'):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, edge if x in (x0, x1) or y in (y0, y1) else fill)

    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def ellipse(self, cx, cy, rx, ry, fill, edge='k'):
        for y in range(cy - ry, cy + ry + 1):
            for x in range(cx - rx, cx + rx + 1):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if d <= 1:
                    self.set(x, y, edge if d > 0.8 else fill)

    def write(self, name):
        used = sorted({c for row in self.px for c in row})
        assert len(used) <= 16
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name + '.xpm'), 'w') as f:
            f.write('/* XPM */\nstatic const char *%s[] = {\n' % name.lower())
            f.write('"%d %d %d 1",\n' % (S, S, len(used)))
            for c in used:
                f.write('"%s c %s",\n' % (c, PALETTE[c]))
            f.write(',\n'.join('"%s"' % ''.join(row) for row in self.px))
            f.write('};\n')


def cylinder(p, x0, y0, w, h):
    cx, rx = x0 + w // 2, w // 2
    for y in range(y0 + 6, y0 + h):
        for x in range(x0, x0 + w + 1):
            p.set(x, y, 'k' if x in (x0, x0 + w) else ('B' if x < cx else 'b'))
    p.ellipse(cx, y0 + h, rx, 6, 'b')
    p.ellipse(cx, y0 + 6, rx, 6, 'C')
    for k in (1, 2):
        for x in range(x0 + 1, x0 + w):
            dx = (x - cx) / rx
            y = int(y0 + 6 + k * (h - 6) / 3 + 6 * (1 - dx * dx) ** 0.5)
            p.set(x, y, 'k')


def page(p, x0, y0, x1, y1):
    p.rect(x0 + 3, y0 + 3, x1 + 3, y1 + 3, 'g', 'g')
    p.rect(x0, y0, x1, y1, ' ')


def lines(p, x0, x1, y0, n, step, c='g'):
    for i in range(n):
        p.hline(x0, x1 - (i * 7) % 12, y0 + i * step, c)


src = Pic()  # a database and the list of its data sets
cylinder(src, 8, 14, 40, 52)
page(src, 56, 30, 92, 88)
for i in range(5):
    src.rect(60, 36 + i * 10, 88, 42 + i * 10, 'Y' if i == 1 else ' ', 'g')
src.write('VARLENX_SOURCE')

fld = Pic()  # two lists, an arrow between them
page(fld, 4, 14, 40, 86)
page(fld, 58, 14, 94, 86)
lines(fld, 9, 36, 22, 8, 8)
lines(fld, 63, 90, 22, 3, 8, 'b')
for y in range(46, 55):
    fld.hline(42, 48, y, 'n')
for k in range(9):  # the head, pointing to the chosen list
    fld.hline(48, 48 + k, 42 + k, 'n')
    fld.hline(48, 48 + k, 58 - k, 'n')
fld.write('VARLENX_FIELDS')

opt = Pic()  # a page with a title, two ticked boxes and a turned page
page(opt, 10, 8, 62, 76)
opt.hline(18, 54, 16, 'b')
opt.hline(20, 52, 17, 'b')
lines(opt, 18, 54, 28, 6, 7)
for i, y in enumerate((80, 90)):
    opt.rect(10, y - 4, 18, y + 4, ' ')
    for k in range(4):
        opt.set(12 + k, y - 1 + k // 2, 'n')
        opt.set(15 + k, y + 1 - k, 'n')
    opt.hline(22, 50 + i * 6, y, 'k')
page(opt, 68, 40, 94, 60)
lines(opt, 72, 90, 45, 3, 5)
opt.write('VARLENX_OPTIONS')

fin = Pic()  # the finished report with a tick
page(fin, 12, 6, 70, 90)
fin.hline(20, 62, 14, 'b')
for r in range(5):
    for c in range(3):
        fin.rect(20 + c * 14, 24 + r * 10, 32 + c * 14, 32 + r * 10, 'Y' if r == 0 else ' ', 'g')
for k in range(12):
    for t in range(4):
        fin.set(58 + k, 70 + k + t, 'n')
for k in range(24):
    for t in range(4):
        fin.set(69 + k, 81 - k + t, 'N')
fin.write('VARLENX_FINISH')
