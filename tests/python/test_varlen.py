"""The Python module against the varlen command: the same bytes, errors as
exceptions, handlers that stop a run, nothing left on a failure."""
import csv
import os
import subprocess
import threading

import pytest

import varlen

SOURCE = os.environ["VARLEN_SOURCE"]
COMMAND = os.environ["VARLEN_COMMAND"]
ORDERS = os.path.join(SOURCE, "examples", "templates", "orders.htm")
GROUPS = {1: "customer", 2: "region"}
OPTIONS = ["prAutoSum", "prDoubleParse"]

ITEMS = """^^ITEMS
@02
Item        Qty    Price
@03
<\u00bfITEM>?????????? <\u00bfQTY>??? <\u00bfPRICE>???^??
@04
<\u00bfGROUP>?????? <\u00bfT_QTY=sum(#qty)>???
@15
Total       <\u00bfG_QTY=sum(#qty)>??? <\u00bf&RECORDS>???
"""
ROWS = [("East", "Pen", 2, 1.5), ("East", "Ink & <b>", 1, 7.25), ("West", "Łódź pad", 3, 0.99)]
COLUMNS = ["group", "item", "qty", "price"]


@pytest.fixture
def folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "items.txt").write_text(ITEMS, encoding="utf-8")
    with open(tmp_path / "items.csv", "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows([COLUMNS] + ROWS)
    subprocess.run(["sqlite3", str(tmp_path / "sample.db")], check=True,
                   stdin=open(os.path.join(SOURCE, "examples", "sample.sql"), "rb"))
    return tmp_path


def command(*args):
    return subprocess.run([COMMAND, "run", *args], check=True, capture_output=True).stdout


def without_time(report):
    return b"\n".join(l for l in report.split(b"\n") if not l.startswith(b"<P>Printed "))


def test_run_writes_what_the_command_writes(folder):
    args = dict(data="sample.db", table="orders_by_region", groups=GROUPS, options=OPTIONS, page_size=50)
    shown = varlen.run(ORDERS, **args)
    expected = command(ORDERS, "--data", "sample.db", "--table", "orders_by_region", "--group", "1=customer",
                       "--group", "2=region", "--option", "prAutoSum", "--option", "prDoubleParse",
                       "--page-size", "50", "--stdout")
    assert without_time(shown) == without_time(expected)
    assert b"Grand total, 300    orders" in shown
    assert varlen.run(ORDERS, out="orders.htm", **args) is None
    assert without_time((folder / "orders.htm").read_bytes()) == without_time(expected)


@pytest.mark.parametrize("records", [
    ROWS,
    [dict(zip(COLUMNS, r)) for r in ROWS],
    (r for r in ROWS),  # a generator, read once
])
def test_records_from_an_iterable_are_the_csv_file(folder, records):
    expected = command("items.txt", "--data", "items.csv", "--group", "1=group", "--option", "prAutoSum",
                       "--option", "prDoubleParse", "--stdout")
    got = varlen.run("items.txt", records=records, columns=COLUMNS, groups={1: "group"}, options=OPTIONS)
    assert got == expected
    assert "Łódź pad".encode() in got and b"Ink & <b>" in got


def test_set_further_arguments_and_warnings(folder):
    with pytest.warns(varlen.VarlenWarning, match="prDoubleParse"):
        got = varlen.run("items.txt", records=ROWS, columns=COLUMNS, set={"ITEM": "fixed"},
                         args=["--page-size", "5"])
    assert got.count(b"fixed") == 3


@pytest.mark.parametrize("call, error, text", [
    (dict(data="missing.db"), varlen.Error, "missing.db"),
    (dict(data="items.csv", options=["prNoSuch"]), varlen.UsageError, "unknown option name"),
    (dict(data="items.csv", records=ROWS), ValueError, "not both"),
    (dict(records=[(1, 2)]), ValueError, "columns="),
    (dict(records=[{"group": "A", "extra": 1}], columns=COLUMNS), ValueError, "extra"),
])
def test_errors_carry_the_message(folder, call, error, text):
    with pytest.raises(error, match=text):
        varlen.run("items.txt", **call)


def test_a_failing_iterable_leaves_the_previous_report(folder):
    (folder / "out.txt").write_bytes(b"previous report\n")

    def rows():
        yield from ROWS * 1000
        raise RuntimeError("the source broke")

    with pytest.raises(RuntimeError, match="the source broke"):
        varlen.run("items.txt", records=rows(), columns=COLUMNS, out="out.txt")
    assert (folder / "out.txt").read_bytes() == b"previous report\n"
    assert sorted(p.name for p in folder.iterdir()) == ["items.csv", "items.txt", "out.txt", "sample.db"]


def feed(report, rows):
    it = iter(rows)
    current = {}

    def next_record():
        current.clear()
        record = next(it, None)
        if record is not None:
            current.update(zip(COLUMNS, record))
        return record is not None

    def detail():
        for name in ("item", "qty", "price"):
            report[name.upper()] = current[name]

    report.on_next = next_record
    report.get_group_index = lambda level: current.get("group") if level == 4 else ""
    report.on_detail_line = detail
    return current


def test_the_component_fed_by_python_handlers(folder):
    report = varlen.Report("items.txt")
    report.options = ["prAutoSum", "prDoubleParse"]
    assert report.options == ["prAutoSum", "prDoubleParse"]
    feed(report, ROWS)
    closed = []
    report.on_sum_line = lambda level: closed.append((level, report.sum("QTY", level)))
    report.on_second_parse = lambda: report.__setitem__("&RECORDS", len(ROWS))
    text = report.execute().decode()
    assert "Pen" in text and "Łódź pad" in text
    assert text.rstrip().endswith("6 3")
    assert closed == [(4, 3.0), (4, 3.0), (15, 6.0)]  # East: 2 + 1, West: 3, the end: all
    with pytest.raises(KeyError):
        report["NO_SUCH_FIELD"]


def test_a_handler_exception_stops_the_run_and_writes_nothing(folder):
    (folder / "out.txt").write_bytes(b"previous report\n")
    report = varlen.Report("items.txt")
    current = feed(report, ROWS)

    def failing():
        if current["item"].startswith("Ink"):
            raise ZeroDivisionError("bad record")
        report["ITEM"] = current["item"]

    report.on_detail_line = failing
    with pytest.raises(ZeroDivisionError, match="bad record"):
        report.execute(out="out.txt")
    assert (folder / "out.txt").read_bytes() == b"previous report\n"
    assert sorted(p.name for p in folder.iterdir()) == ["items.csv", "items.txt", "out.txt", "sample.db"]


def test_reports_run_in_threads_at_once(folder):
    results = {}

    def one(n):
        report = varlen.Report("items.txt")
        feed(report, ROWS * 200)
        results[n] = report.execute()

    threads = [threading.Thread(target=one, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(results.values())) == 1 and len(results) == 4


def test_a_template_that_does_not_load_raises(folder):
    report = varlen.Report("missing.txt")
    report.on_next = lambda: False
    with pytest.raises(varlen.Error):
        report.execute()
