"""A workbook as a real reader (openpyxl) sees it, as JSON on standard output:
the sheet's name, frozen cell, print title rows, merged ranges, page breaks,
and every cell as [value, type, number format, bold, top border]."""
import datetime
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active


def cell(c):
    v = c.value
    if isinstance(v, datetime.datetime):
        v = v.isoformat(sep=" ")
    return [v, c.data_type, c.number_format, bool(c.font.b), c.border.top.style or ""]


print(json.dumps({
    "title": sheet.title,
    "freeze": sheet.freeze_panes,
    "print_titles": sheet.print_title_rows,
    "merges": sorted(str(r) for r in sheet.merged_cells.ranges),
    "breaks": [b.id for b in sheet.row_breaks.brk],
    "rows": [[cell(c) for c in row] for row in sheet.iter_rows()],
}))
