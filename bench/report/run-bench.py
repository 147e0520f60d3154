#!/usr/bin/env python3
"""The reference report through `varlen run`, as a user runs it.

A head, a page header with PAGENO, a detail line of 8 fields (order number,
date, customer, region, product, quantity, price and the amount
qty*price*(100-disc)/100), customer groups inside region groups with sum lines
of sum( #qty) and sum( #amount), a page footer and a report end with the grand
totals and &PAGES; prAutoSum, a page break every 64 lines. Records come from a
CSV file and from an SQLite table. The detail line shows the discount the
amount reads too (9 fields); the 16- and 32-field variants add plain text
fields to it.

For every case the best of --repeat runs is shown: records/s, the peak memory
of the process (GNU time's %M: the run's own wait4 would count this Python's
pages too, which a child holds until it execs), the output size, and the time against copying the
output file with cp (timed in the same run). The outputs' SHA-256 sums are
compared with checksums.txt, so a faster engine can show that every byte
stayed the same.

    run-bench.py [--build build] [--records 100000,1000000] [--linearity]
                 [--repeat 3] [--fields 9,16,32] [--sources csv,sqlite]
                 [--save-checksums] [--keep DIR]
"""
import argparse
import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECKSUMS = os.path.join(HERE, "checksums.txt")
MARK = b"<\xbf"

BASE_COLUMNS = ["ORDERNO", "DAY", "CUST", "REGION", "PRODUCT", "QTY", "PRICE", "DISC"]


def extra_columns(fields):
    return ["F%02d" % n for n in range(len(BASE_COLUMNS) + 2, fields + 1)]


def template(fields):
    """The reference report; more fields add plain text fields F10.. to the
    detail line. The 8 fields of the reference and the discount the amount
    reads make the narrowest line 9 fields."""
    f = lambda name, width: MARK + name.encode() + b">" + width.encode()
    detail = (b"<TR><TD>" + f("ORDERNO", "????????") + b"</TD><TD>" + f("DAY", "??????????") + b"</TD><TD>" +
              f("CUST", "????????") + b"</TD><TD>" + f("REGION", "???????????") + b"</TD><TD>" +
              f("PRODUCT", "???????????") + b"</TD><TD>" + f("QTY", "????") + b"</TD><TD>" +
              f("PRICE", "??????^??") + b"</TD><TD>" + f("DISC", "??") + b"</TD><TD>" +
              f("AMOUNT=qty*price*(100-disc)/100", "?????????^??") + b"</TD>")
    for name in extra_columns(fields):
        detail += b"<TD>" + f(name, "??????????") + b"</TD>"
    detail += b"</TR>"
    lines = [
        b"<HTML>", b"^^REFERENCE", b"<HEAD><TITLE>Orders</TITLE></HEAD><BODY>",
        b"@00", b"<H1>Orders by region and customer</H1>",
        b"@01", b"<P>Page " + f("PAGENO", "????") + b"</P><TABLE BORDER=1>",
        b"@03", detail,
        b"@04", b"<TR><TD COLSPAN=5>Customer total</TD><TD>" + f("C_QTY=sum( #qty)", "??????") +
        b"</TD><TD></TD><TD></TD><TD>" + f("C_AMOUNT=sum( #amount)", "??????????^??") + b"</TD></TR>",
        b"@05", b"<TR><TD COLSPAN=5>Region total</TD><TD>" + f("R_QTY=sum( #qty)", "???????") +
        b"</TD><TD></TD><TD></TD><TD>" + f("R_AMOUNT=sum( #amount)", "???????????^??") + b"</TD></TR>",
        b"@14", b"</TABLE><P>continued</P>",
        b"@15", b"</TABLE><P>Quantity " + f("T_QTY=sum( #qty)", "?????????") + b", amount " +
        f("T_AMOUNT=sum( #amount)", "?????????????^??") + b", " + f("&PAGES", "??????") +
        b" pages</P></BODY></HTML>",
    ]
    return b"\r\n".join(lines) + b"\r\n"


def rows(count, fields):
    extra = extra_columns(fields)
    for i in range(count):
        qty = i % 17 + 1
        row = [str(i + 1), "2026-%02d-%02d" % (i // 28 % 12 + 1, i % 28 + 1), "C%06d" % (i // 10),
               "Region %04d" % (i // 1000), "Product %03d" % (i % 250), str(qty),
               "%.2f" % (1.25 + (i % 100) * 0.5), str(i % 4 * 5)]
        row += ["v%d-%s" % (i % 1000, name) for name in extra]
        yield row


def make_data(work, count, fields, sources):
    columns = BASE_COLUMNS + extra_columns(fields)
    made = {}
    if "csv" in sources:
        path = os.path.join(work, "orders-%d-%d.csv" % (count, fields))
        with open(path, "w", newline="") as out:
            out.write(",".join(columns) + "\r\n")
            out.writelines(",".join(r) + "\r\n" for r in rows(count, fields))
        made["csv"] = path
    if "sqlite" in sources:
        path = os.path.join(work, "orders-%d-%d.db" % (count, fields))
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE orders(%s)" % ", ".join(c + " TEXT" for c in columns))
        db.executemany("INSERT INTO orders VALUES (%s)" % ", ".join("?" * len(columns)), rows(count, fields))
        db.commit()
        db.close()
        made["sqlite"] = path
    return made


def timed(argv, env=None):
    """Wall seconds and peak resident KiB of one run of argv."""
    # Measured through /usr/bin/time: the peak of a child forked from this
    # Python starts at this Python's own size.
    fd, report = tempfile.mkstemp(prefix="varlen-bench-rss-")
    os.close(fd)
    try:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        with open(report) as f:
            lines = f.read().split()
    finally:
        os.unlink(report)
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(argv), proc.stderr.decode(errors="replace")))
    return seconds, int(lines[-1])


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--varlen", help="the varlen program (default BUILD/apps/varlen/varlen)")
    ap.add_argument("--records", default="100000,1000000")
    ap.add_argument("--linearity", action="store_true", help="also 3,000,000 records (9 fields)")
    ap.add_argument("--fields", default="9,16,32")
    ap.add_argument("--sources", default="csv,sqlite")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--save-checksums", action="store_true", help="write checksums.txt from this run")
    ap.add_argument("--keep", help="make the data and outputs in DIR and keep them")
    a = ap.parse_args()

    varlen = a.varlen or os.path.join(ROOT, a.build, "apps", "varlen", "varlen")
    if not a.varlen:
        subprocess.run(["cmake", "--build", os.path.join(ROOT, a.build), "--target", "varlen_cli"], check=True,
                       stdout=subprocess.DEVNULL)
    sources = a.sources.split(",")
    cases = [(int(n), int(f)) for n in a.records.split(",") for f in a.fields.split(",")]
    if a.linearity:
        cases.append((3000000, 9))

    work = a.keep or tempfile.mkdtemp(prefix="varlen-report-bench-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, VARLEN_INI=os.path.join(work, "no-VARLEN.INI"), LC_ALL="C")
    saved = {}
    if os.path.exists(CHECKSUMS):
        for line in open(CHECKSUMS):
            parts = line.split()
            if len(parts) == 3 and not line.startswith("#"):
                saved[parts[0]] = (parts[1], int(parts[2]))
    sums = {}
    times = {}  # (source, records, fields) -> best seconds
    try:
        print("varlen: %s, best of %d runs" % (varlen, a.repeat))
        print("%-8s %9s %6s %12s %8s %9s %8s %8s %7s  %s" % ("source", "records", "fields", "records/s", "run s",
                                                          "output MB", "cp s", "run/cp", "peak MB", "output"))
        for count, fields in cases:
            templ = os.path.join(work, "reference-%d.htm" % fields)
            with open(templ, "wb") as f:
                f.write(template(fields))
            data = make_data(work, count, fields, sources)
            for source in sources:
                out = os.path.join(work, "out-%s-%d-%d" % (source, count, fields))
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                argv = [varlen, "run", templ, "--data", data[source], "--group", "1=CUST", "--group", "2=REGION",
                        "--option", "prAutoSum", "--option", "prDoubleParse", "--no-option", "prScaled",
                        "--page-size", "64", "--quiet", "--out", os.path.join(out, "PRX")]
                if source == "sqlite":
                    argv += ["--table", "orders"]
                best, peak = None, 0
                for _ in range(a.repeat):
                    seconds, kib = timed(argv, env)
                    best = seconds if best is None else min(best, seconds)
                    peak = max(peak, kib)
                times[(source, count, fields)] = best
                files = sorted(os.listdir(out))
                main_file = max(files, key=lambda n: os.path.getsize(os.path.join(out, n)))
                size = sum(os.path.getsize(os.path.join(out, n)) for n in files)
                copy = os.path.join(work, "copy")
                cp = None
                for _ in range(a.repeat):
                    seconds, _ = timed(["cp", os.path.join(out, main_file), copy], env)
                    cp = seconds if cp is None else min(cp, seconds)
                os.remove(copy)
                verdict = []
                for n in files:
                    key = "%s-%d-%d/%s" % (source, count, fields, n)
                    sums[key] = (digest(os.path.join(out, n)), os.path.getsize(os.path.join(out, n)))
                    if key in saved:
                        verdict.append("same" if saved[key] == sums[key] else "DIFFERENT")
                    else:
                        verdict.append("new")
                print("%-8s %9d %6d %12.0f %8.3f %9.1f %8.3f %8.1f %7.1f  %s" %
                      (source, count, fields, count / best, best, size / 1e6, cp, best / cp, peak / 1024.0,
                       ",".join(sorted(set(verdict)))), flush=True)
                if not a.keep:
                    shutil.rmtree(out)
            for path in data.values():
                if not a.keep:
                    os.remove(path)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    # What a plain field costs, and how the rate holds with more records.
    for source in sources:
        for count in sorted({c for _, c, _ in times}):
            widths = sorted(f for s, c, f in times if s == source and c == count)
            if len(widths) > 1:
                lo, hi = widths[0], widths[-1]
                ns = (times[(source, count, hi)] - times[(source, count, lo)]) / (hi - lo) / count * 1e9
                print("%s, %d records: %.0f ns per extra field and record (%d to %d fields)" % (source, count, ns, lo, hi))
        counts = sorted(c for s, c, f in times if s == source and f == 9)
        if len(counts) > 1:
            rate = lambda c: c / times[(source, c, 9)]
            print("%s, 9 fields: %.0f records/s at %d records, %.0f at %d (%.2f)" %
                  (source, rate(counts[0]), counts[0], rate(counts[-1]), counts[-1], rate(counts[-1]) / rate(counts[0])))
    if a.save_checksums:
        merged = dict(saved)
        merged.update(sums)
        with open(CHECKSUMS, "w") as f:
            f.write("# case/file sha256 bytes: the outputs of run-bench.py (same data, same template)\n")
            for key in sorted(merged):
                f.write("%s %s %d\n" % (key, merged[key][0], merged[key][1]))
        print("checksums written to %s" % CHECKSUMS)


if __name__ == "__main__":
    main()
