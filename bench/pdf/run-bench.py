#!/usr/bin/env python3
"""`varlen pdf` on the reference report, HTML and TXT, as a user runs it.

The report: the records of bench/report (--records, default 100,000: 1,805
pages of 64 lines in HTML), grouped by customer and region with sums, one
table per page in HTML; the same lines in a TXT template (a form feed per
page); SHARED, the shared reference report (perf.htm, as bench/report's
run-hand.py writes it, on its own orders: 1,738 pages). For each, `varlen pdf` prints it to a PDF file; the best of --repeat
runs gives pages per second, and GNU time's %M the peak memory.

With --compare OTHER_VARLEN the same files are printed by that program too
(an earlier build), its figures shown beside, the speed-up, and a few pages
of both PDFs turned into pictures with pdftoppm (150 dpi) and compared
byte for byte: `same` means the sheets look the same. (Against a build
from before TXT pages were printed one document each, TXT sheets after the
second differ: the one document crept up its sheets, 0.008 pt a page.)

    run-bench.py [--build build] [--varlen PATH] [--records 100000] [--repeat 3]
                 [--compare OTHER_VARLEN] [--kinds HTML,TXT,SHARED] [--keep DIR]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "report"))
import importlib.machinery  # noqa: E402
import types  # noqa: E402


def load(name, path):
    """A bench script of ours (its file name has a hyphen) as a module."""
    module = types.ModuleType(name)
    module.__file__ = path
    importlib.machinery.SourceFileLoader(name, path).exec_module(module)
    return module


report_bench = load("report_bench", os.path.join(ROOT, "bench", "report", "run-bench.py"))
hand_bench = load("hand_bench", os.path.join(ROOT, "bench", "report", "run-hand.py"))

MARK = b"<\xbf"


def field(name, width):
    return MARK + name.encode() + b">" + width.encode()


def txt_template():
    detail = b" ".join([field("ORDERNO", "????????"), field("DAY", "??????????"), field("CUST", "????????"),
                        field("REGION", "???????????"), field("PRODUCT", "???????????"), field("QTY", "????"),
                        field("PRICE", "??????^??"), field("DISC", "??"),
                        field("AMOUNT=qty*price*(100-disc)/100", "?????????^??")])
    lines = [
        b"^^REFERENCE", b"@00", b"Orders by region and customer",
        b"@01", b"Page " + field("PAGENO", "????"), b"Order    Day        Customer Region      Product     "
        b" Qty     Price Di       Amount",
        b"@03", detail,
        b"@04", b"  Customer total" + b" " * 52 + field("C_QTY=sum( #qty)", "??????") + b" " * 14 +
        field("C_AMOUNT=sum( #amount)", "??????????^??"),
        b"@05", b"  Region total" + b" " * 54 + field("R_QTY=sum( #qty)", "???????") + b" " * 13 +
        field("R_AMOUNT=sum( #amount)", "???????????^??"),
        b"@15", b"Quantity " + field("T_QTY=sum( #qty)", "?????????") + b", amount " +
        field("T_AMOUNT=sum( #amount)", "?????????????^??") + b", " + field("&PAGES", "??????") + b" pages",
    ]
    return b"\r\n".join(lines) + b"\r\n"


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[1] for line in out.splitlines() if line.startswith("Pages:")))


def picture(pdf, page, stem):
    subprocess.run(["pdftoppm", "-r", "150", "-f", str(page), "-l", str(page), "-singlefile", pdf, stem], check=True)
    with open(stem + ".ppm", "rb") as f:
        return f.read()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--varlen")
    ap.add_argument("--records", type=int, default=100000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--compare", help="another varlen to print the same files with")
    ap.add_argument("--keep", help="keep the reports and PDFs in this folder")
    ap.add_argument("--kinds", default="HTML,TXT")
    args = ap.parse_args()
    for tool in ("pdfinfo", "pdftoppm"):
        if not shutil.which(tool):
            sys.exit("%s is missing (apt-get install poppler-utils)" % tool)
    varlen = args.varlen or os.path.join(ROOT, args.build, "apps", "varlen", "varlen")
    if not args.varlen:
        subprocess.run(["cmake", "--build", os.path.join(ROOT, args.build), "--target", "varlen_cli"], check=True,
                       stdout=subprocess.DEVNULL)
    work = args.keep or tempfile.mkdtemp(prefix="varlen-pdf-bench-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, VARLEN_INI=os.path.join(work, "no-VARLEN.INI"))
    try:
        data = report_bench.make_data(work, args.records, 9, ["csv"])["csv"]
        reports = {}
        for kind, body in (("HTML", report_bench.template(9)), ("TXT", txt_template()),
                           ("SHARED", hand_bench.template())):
            if kind not in args.kinds.split(","):
                continue
            ext = ".txt" if kind == "TXT" else ".htm"
            tpl = os.path.join(work, ("perf" if kind == "SHARED" else "reference") + ext)
            with open(tpl, "wb") as f:
                f.write(body)
            out = os.path.join(work, "report-" + kind.lower())
            options = ["--option", "prAutoSum", "--option", "prDoubleParse"]
            source = data
            if kind == "SHARED":  # the shared reference: perf.htm on its own orders
                source = os.path.join(work, "orders-shared-%d.csv" % args.records)
                hand_bench.make_orders(source, args.records)
                options = ["--option", "prAutoSum"]
            subprocess.run([varlen, "run", tpl, "--data", source, "--group", "1=CUST", "--group", "2=REGION"] +
                           options + ["--quiet", "--out", out], env=env, check=True)
            reports[kind] = out + ext
        print("load before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        programs = [("this", varlen)] + ([("compare", args.compare)] if args.compare else [])
        print("| report | program | pages | best s | pages/s | peak MB |")
        print("|---|---|---:|---:|---:|---:|")
        best = {}
        for kind, report in reports.items():
            for name, program in programs:
                pdf = os.path.join(work, "%s-%s.pdf" % (kind.lower(), name))
                runs = [report_bench.timed([program, "pdf", report, "--out", pdf], env) for _ in range(args.repeat)]
                seconds = min(r[0] for r in runs)
                peak = max(r[1] for r in runs) / 1024
                n = pages(pdf)
                best[(kind, name)] = (seconds, n, pdf)
                print("| %s | %s | %d | %.2f | %.1f | %.1f |" % (kind, name, n, seconds, n / seconds, peak))
        if args.compare:
            print()
            print("| report | speed-up | pages compared (150 dpi) |")
            print("|---|---:|---|")
            for kind in reports:
                (s1, n1, pdf1), (s2, n2, pdf2) = best[(kind, "this")], best[(kind, "compare")]
                looked = sorted({1, 2, n1 // 2, n1}) if n1 == n2 else []
                verdict = ", ".join(
                    "%d %s" % (p, "same" if picture(pdf1, p, os.path.join(work, "a")) ==
                               picture(pdf2, p, os.path.join(work, "b")) else "DIFFERENT") for p in looked) \
                    if looked else "DIFFERENT page counts %d / %d" % (n1, n2)
                print("| %s | %.2f | %s |" % (kind, s2 / s1, verdict))
        print("load after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
