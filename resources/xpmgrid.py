"""Shared by the resources' draw_*.py scripts: a grid of palette keys with a
few drawing primitives, written out as an XPM file ('.' is transparent)."""
import os


class Grid:
    def __init__(self, w=24, h=24):
        self.w, self.h = w, h
        self.px = [['.'] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def vline(self, x, y0, y1, c):
        for y in range(y0, y1 + 1):
            self.set(x, y, c)

    def rect(self, x0, y0, x1, y1, c, fill=None):
        """Outline in c; the inside in fill when given."""
        if fill:
            for y in range(y0 + 1, y1):
                self.hline(x0 + 1, x1 - 1, y, fill)
        self.hline(x0, x1, y0, c); self.hline(x0, x1, y1, c)
        self.vline(x0, y0, y1, c); self.vline(x1, y0, y1, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy; x0 += sx
            if e2 <= dx:
                err += dx; y0 += sy

    def text(self, x, y, rows, c):
        """Rows of a small bitmap: every character but ' ' and '.' is ink."""
        for j, row in enumerate(rows):
            for i, ch in enumerate(row):
                if ch not in ' .':
                    self.set(x + i, y + j, c)


def write_xpm(folder, name, g, palette):
    """Writes folder/name.xpm, the variable named name in lower case."""
    used = sorted({c for row in g.px for c in row})
    assert len(used) <= 16, name
    lines = ['/* XPM */', 'static const char *%s[] = {' % name.lower(),
             '"%d %d %d 1",' % (g.w, g.h, len(used))]
    for c in used:
        lines.append('"%s c %s",' % (c, palette[c] or 'None'))
    for i, row in enumerate(g.px):
        lines.append('"%s"%s' % (''.join(row), ',' if i + 1 < g.h else ''))
    lines.append('};')
    with open(os.path.join(folder, name + '.xpm'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
