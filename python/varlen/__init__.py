"""Varlen reports from Python.

varlen.run() runs a report as the ``varlen run`` command does, with the same
options, output and messages (a failure raises varlen.Error carrying the
command's message; its warnings become VarlenWarning). Records come from a
data file (``data=``) or from any iterable of dicts or tuples (``records=``).

varlen.Report is the report component itself, fed by Python handlers.
"""
import csv
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import warnings

from . import _config
from ._varlen import Error, Report as _Report

__all__ = ["run", "Report", "Error", "UsageError", "VarlenWarning"]


class UsageError(Error, ValueError):
    """The command refused its arguments (exit status 2)."""


class VarlenWarning(UserWarning):
    """A warning of a run that still wrote its report."""


def _command():
    command = os.environ.get("VARLEN_COMMAND") or _config.COMMAND
    if command and os.access(command, os.X_OK):
        return command
    found = shutil.which("varlen")
    if not found:
        raise Error("the varlen command was not found (set VARLEN_COMMAND)")
    return found


def _arguments(template, data, table, query, groups, options, set, out, name, page_size, args):
    argv = ["run", os.fspath(template)]
    if name is not None:
        argv += ["--name", name]
    if data is not None:
        argv += ["--data", os.fspath(data)]
    if table is not None:
        argv += ["--table", table]
    if query is not None:
        argv += ["--query", query]
    for level, column in sorted((groups or {}).items()):
        argv += ["--group", f"{int(level)}={column}"]
    for option in options or []:
        argv += ["--option", option]
    for field, value in (set or {}).items():
        argv += ["--set", f"{field}={value}"]
    if page_size is not None:
        argv += ["--page-size", str(page_size)]
    argv += [str(a) for a in (args or [])]
    argv += ["--out", os.fspath(out)] if out is not None else ["--stdout"]
    return argv


def _text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def _feed(pipe, records, columns):
    """Writes the records as CSV with a header row; returns the columns."""
    rows = iter(records)
    writer = csv.writer(pipe, lineterminator="\n")
    first = next(rows, None)
    if columns is None:
        if isinstance(first, dict):
            columns = list(first)
        else:
            raise ValueError("records of tuples need columns=[...]")
    columns = list(columns)
    writer.writerow(columns)

    def row_of(record):
        if isinstance(record, dict):
            unknown = [k for k in record if k not in columns]
            if unknown:
                raise ValueError(f"record has columns not in columns=: {unknown}")
            return [_text(record.get(c)) for c in columns]
        values = list(record)
        if len(values) != len(columns):
            raise ValueError(f"record has {len(values)} values, columns= names {len(columns)}")
        return [_text(v) for v in values]

    if first is not None:
        writer.writerow(row_of(first))
        for record in rows:
            writer.writerow(row_of(record))
    return columns


def run(template, data=None, table=None, query=None, groups=None, options=None, set=None, out=None,
        records=None, columns=None, name=None, page_size=None, args=None):
    """Runs a report as ``varlen run`` does.

    groups maps sum levels to group columns ({1: "customer"}); options are
    print option names ("prAutoSum"); set gives fields fixed values; args are
    further command-line options as a list. With out the report is written
    there (safely: the previous file stays until the new one is complete)
    and None is returned; without it the report's bytes are returned.
    """
    if records is not None and data is not None:
        raise ValueError("give data= or records=, not both")
    argv = _arguments(template, "-" if records is not None else data, table, query, groups, options, set, out,
                      name, page_size, args)
    process = subprocess.Popen([_command()] + argv, stdin=subprocess.PIPE if records is not None else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output, messages = [], []
    readers = [threading.Thread(target=lambda: output.append(process.stdout.read()), daemon=True),
               threading.Thread(target=lambda: messages.append(process.stderr.read()), daemon=True)]
    for r in readers:
        r.start()
    try:
        if records is not None:
            import io
            with io.TextIOWrapper(process.stdin, encoding="utf-8", newline="") as pipe:
                try:
                    _feed(pipe, records, columns)
                except BrokenPipeError:
                    pass  # the command stopped early; its status says why
    except BaseException:
        # The command leaves nothing under the final name when it is stopped.
        process.send_signal(signal.SIGTERM)
        process.wait()
        raise
    finally:
        for r in readers:
            r.join()
    status = process.wait()
    text = b"".join(messages).decode("utf-8", "replace")
    problems = []
    for line in text.splitlines():
        if line.startswith("varlen: warning: "):
            warnings.warn(line[len("varlen: warning: "):], VarlenWarning, stacklevel=2)
        elif line.strip():
            problems.append(line[len("varlen: "):] if line.startswith("varlen: ") else line)
    if status != 0:
        message = "\n".join(problems) or f"varlen run ended with status {status}"
        raise (UsageError if status == 2 else Error)(message)
    return None if out is not None else b"".join(output)


class Report(_Report):
    """The report component fed by Python handlers.

    Handlers: on_next() -> bool (True while there is a record),
    get_group_index(level) -> key, on_head_line(), on_new_page_line(),
    on_detail_head_line(), on_detail_line(), on_sum_line(level),
    on_second_parse(). Fields are read and set by name: report["NAME"].
    """

    def execute(self, out=None):
        """Runs the report into the file out, which takes the template's
        extension (the previous file stays until the new one is complete),
        and returns the file's name; without out, returns the report's
        bytes."""
        if out is None:
            with tempfile.TemporaryDirectory(prefix="varlen-") as folder:
                with open(self._execute(os.path.join(folder, "report")), "rb") as f:
                    return f.read()
        return self._execute(os.fspath(out))
