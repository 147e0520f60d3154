#!/usr/bin/env python3
"""`varlen run` against a hand-written program making the same report.

Two reports, each written by hand in hand_report.cpp with the same bytes
(read, compute, sum, page, 1 MiB writes, fsync before the rename, as
`varlen run` does):

- shared: the report of ../shared/bench (perf.htm): orders (REGION, CUST,
  ORDERNO, ODATE, QTY, PRICE, DISC; 8 regions, a customer per 40 orders,
  sorted by region, customer and order), a detail line of 8 fields with
  AMOUNT=qty*price*(100-disc)/100, customer and region totals, a footer,
  64-line pages, the grand totals at the end; this script's own data.
- bench: run-bench.py's reference (9 fields, prDoubleParse for &PAGES),
  its data and template.

Both run alternately; the best of --repeat runs of each, their ratio, and
whether the two outputs are the same bytes. --callgrind adds instructions
per record (callgrind, --callgrind-records minus 10 records, all threads):
a figure the machine's load does not move.

    run-hand.py [--build build] [--records 1000000] [--repeat 5] [--callgrind]
                [--reports shared,bench]
"""
import argparse
import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import importlib.machinery
import types

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MARK = b"\xbf"

report_bench = types.ModuleType("report_bench")  # run-bench.py: a hyphen in its name
report_bench.__file__ = os.path.join(HERE, "run-bench.py")
importlib.machinery.SourceFileLoader("report_bench", report_bench.__file__).exec_module(report_bench)


def template():
    f = lambda name, width: b"<" + MARK + name.encode() + b">" + width.encode()
    lines = [
        b"<HTML>", b"^^PERF<BR>", b"@0<BR>", b"<BODY>", b"<H1>Orders by region and customer</H1>",
        b"@1<BR>", b"<P>Page " + f("PAGENO", "??????") + b"</P>", b'<TABLE BORDER="1" CELLSPACING="0">',
        b"<TR><TH>Region</TH><TH>Customer</TH><TH>Order</TH><TH>Date</TH><TH>Qty</TH><TH>Price</TH><TH>Disc</TH>"
        b"<TH>Amount</TH></TR>",
        b"@3<BR>",
        b"<TR><TD>" + f("REGION", "??????????") + b"</TD><TD>" + f("CUST", "??????????") + b"</TD><TD>" +
        f("ORDERNO", "?????????") + b"</TD><TD>" + f("ODATE", "??????????") + b"</TD><TD>" + f("QTY", "????") +
        b"</TD><TD>" + f("PRICE", "?????^??") + b"</TD><TD>" + f("DISC", "????") + b"</TD><TD>" +
        f("AMOUNT=qty*price*(100-disc)/100", "?????????^??") + b"</TD></TR>",
        b"@4<BR>",
        b"<TR><TD></TD><TD>" + f("CUST", "??????????") + b'</TD><TD COLSPAN="2">customer total</TD><TD>' +
        f("CQTY=sum(#qty)", "??????????") + b"</TD><TD></TD><TD></TD><TD>" +
        f("CAMT=sum(#amount)", "?????????????^??") + b"</TD></TR>",
        b"@5<BR>",
        b"<TR><TD>" + f("REGION", "??????????") + b'</TD><TD COLSPAN="3">region total</TD><TD>' +
        f("RQTY=sum(#qty)", "????????????") + b"</TD><TD></TD><TD></TD><TD>" +
        f("RAMT=sum(#amount)", "???????????????^??") + b"</TD></TR>",
        b"@14<BR>", b"</TABLE>",
        b"@15<BR>", b"</TABLE>",
        b"<P>Grand total: quantity " + f("GQTY=sum(#qty)", "??????????????") + b", amount " +
        f("GAMT=sum(#amount)", "?????????????????^??") + b"</P>",
        b"</BODY></HTML>",
    ]
    return b"\r\n".join(lines) + b"\r\n"


def make_orders(path, count):
    rnd = random.Random(31)
    regions = ["CENTRAL", "EAST", "NORTH", "NORTHEAST", "SOUTH", "SOUTHWEST", "WEST", "WESTERN"]
    customers = max(1, count // 40)
    rows = []
    for i in range(count):
        rows.append((regions[rnd.randrange(8)], "C%06d" % rnd.randrange(customers)))
    rows.sort()
    with open(path, "w", newline="") as out:
        out.write("REGION,CUST,ORDERNO,ODATE,QTY,PRICE,DISC\n")
        for n, (region, cust) in enumerate(rows):
            out.write("%s,%s,%d,%04d-%02d-%02d,%d,%d.%02d,%d\n" % (
                region, cust, 10000001 + n, 2024 + rnd.randrange(2), rnd.randrange(1, 13), rnd.randrange(1, 29),
                rnd.randrange(1, 51), rnd.randrange(1, 1000), rnd.randrange(100), rnd.randrange(31)))


def best(argv, env, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return min(times)


def instructions(argv, env):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv, env=env,
                         capture_output=True, text=True, check=True).stderr
    return int(re.search(r"Collected : (\d+)", out).group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--records", default="1000000")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--callgrind-records", type=int, default=100000)
    ap.add_argument("--reports", default="shared,bench")
    args = ap.parse_args()
    build = os.path.join(ROOT, args.build)
    subprocess.run(["cmake", "--build", build, "--target", "varlen_cli", "hand_report"], check=True,
                   stdout=subprocess.DEVNULL)
    varlen = os.path.join(build, "apps", "varlen", "varlen")
    hand = os.path.join(build, "bench", "report", "hand_report")
    work = tempfile.mkdtemp(prefix="varlen-hand-bench-")
    env = dict(os.environ, VARLEN_INI=os.path.join(work, "no-VARLEN.INI"))
    try:
        templates = {"shared": os.path.join(work, "perf.htm"), "bench": os.path.join(work, "reference.htm")}
        with open(templates["shared"], "wb") as f:
            f.write(template())
        with open(templates["bench"], "wb") as f:
            f.write(report_bench.template(9))

        def data(report, count):
            if report == "bench":
                return report_bench.make_data(work, count, 9, ["csv"])["csv"]
            csv = os.path.join(work, "orders-%d.csv" % count)
            make_orders(csv, count)
            return csv

        def commands(report, csv, tag):
            out = os.path.join(work, "eng-%s-%s" % (report, tag))
            os.makedirs(out, exist_ok=True)
            options = ["--option", "prAutoSum"]
            if report == "bench":
                options += ["--option", "prDoubleParse", "--no-option", "prScaled", "--page-size", "64"]
            run = [varlen, "run", templates[report], "--data", csv, "--group", "1=CUST", "--group", "2=REGION"] + \
                options + ["--quiet", "--out", os.path.join(out, "PRX")]
            own = [hand] + (["--bench-report"] if report == "bench" else []) + [csv, os.path.join(out, "hand.htm")]
            return run, own, out

        reports = args.reports.split(",")
        print("load before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        print("| report | records | varlen s | hand s | varlen / hand | output MB | same bytes |")
        print("|---|---:|---:|---:|---:|---:|---|")
        for report in reports:
            for count in [int(x) for x in args.records.split(",")]:
                csv = data(report, count)
                run, own, out = commands(report, csv, str(count))
                v = h = float("inf")
                for _ in range(args.repeat):  # alternated: both see the same load
                    v = min(v, best(run, env, 1))
                    h = min(h, best(own, env, 1))
                a, b = os.path.join(out, "PRX.htm"), os.path.join(out, "hand.htm")
                same = filecmp.cmp(a, b, shallow=False)
                print("| %s | %d | %.3f | %.3f | %.2f | %.1f | %s |" % (
                    report, count, v, h, v / h, os.path.getsize(a) / 1e6, "same" if same else "DIFFERENT"))
                os.remove(csv)
                shutil.rmtree(out)
        if args.callgrind:
            if not shutil.which("valgrind"):
                sys.exit("valgrind is missing (apt-get install valgrind)")
            print()
            print("Instructions per record (callgrind, %d minus 10 records, all threads):" % args.callgrind_records)
            print()
            print("| report | varlen | hand | varlen / hand |")
            print("|---|---:|---:|---:|")
            for report in reports:
                per = {}
                for name, index in (("varlen", 0), ("hand", 1)):
                    counts = []
                    for n in (10, args.callgrind_records):
                        csv = data(report, n)
                        counts.append(instructions(commands(report, csv, "cg%d" % n)[index], env))
                    per[name] = (counts[1] - counts[0]) / (args.callgrind_records - 10)
                print("| %s | %.0f | %.0f | %.2f |" % (report, per["varlen"], per["hand"], per["varlen"] / per["hand"]))
        print("load after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
