#!/usr/bin/env python3
"""Load test of `varlen serve` on loopback (not run by ctest).

wrk holds --connections connections for --duration seconds against a report
of 1,000 records (the sample's orders, five regions, HTML and TXT); its
script load.lua counts answers other than 200 and bodies of a size no URL
gives. Alongside, a checking client compares every body byte for byte with
what `varlen run` writes, asks again with If-None-Match (304), checks that a
503 carries Retry-After, and drops streamed answers half read (the run must
stop). Peak memory of the server and its children is sampled from /proc;
afterwards no run and no temp folder may be left.

  python3 bench/serve/load.py [--varlen build/apps/varlen/varlen]
      [--duration 30] [--connections 200] [--scenario defaults|cache|runs|queue]
"""
import argparse
import glob
import http.client
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
REGIONS = ["", "East", "West", "North", "South"]
QUERY = "SELECT * FROM orders_by_region WHERE $1 = '' OR region = $1"
RUN_ARGS = ["--group", "1=customer", "--group", "2=region", "--option", "prAutoSum", "--option", "prDoubleParse",
            "--page-size", "50"]
# Options of the server in each scenario: the defaults (identical requests
# meeting an empty cache wait for one run; more distinct reports at once
# than the queue holds would give 503); the cache with
# a queue and threads for every client; every request a run of its own (no
# cache); and the default queue without a cache, where 503 is due.
SCENARIOS = {
    "defaults": [],
    "cache": ["--queue", "200"],
    "runs": ["--cache", "0", "--queue", "400"],
    "queue": ["--cache", "0"],
}
MAY_BE_BUSY = {"defaults", "queue"}


def make_fixture(tmp, varlen):
    """A 1,000-order sample database, the sample templates without the time
    of day (so that bytes can be compared), the configuration, and what
    `varlen run` writes for every URL."""
    sql = open(os.path.join(SOURCE, "examples/sample.sql")).read().replace("WHERE i < 300", "WHERE i < 1000")
    db = os.path.join(tmp, "orders.db")
    subprocess.run(["sqlite3", db], input=sql.encode(), check=True)
    count = subprocess.run(["sqlite3", db, "SELECT count(*) FROM orders_by_region"], capture_output=True, check=True)
    assert count.stdout.strip() == b"1000", count.stdout
    templates = {}
    for kind, name in (("html", "orders.htm"), ("txt", "orders.txt")):
        text = open(os.path.join(SOURCE, "examples/templates", name), "rb").read()
        text = re.sub(rb"[^\n]*Printed [^\n]*\n", b"", text, count=1)
        templates[kind] = os.path.join(tmp, name)
        open(templates[kind], "wb").write(text)
    with open(os.path.join(tmp, "reports.ini"), "w") as ini:
        ini.write(f"[orders]\ntemplate = {templates['html']}\ntemplate.txt = {templates['txt']}\ndata = {db}\n"
                  f"query = {QUERY}\nparam.1 = region text max=20 values=,East,West,North,South default=\n"
                  "group.1 = customer\ngroup.2 = region\noptions = prAutoSum prDoubleParse\npage-size = 50\n")
    expected = {}
    for kind, template in templates.items():
        for region in REGIONS:
            out = subprocess.run([varlen, "run", template, "--data", db, "--query", QUERY, "--param", region,
                                  *RUN_ARGS, "--quiet", "--stdout"], capture_output=True, check=True).stdout
            expected[f"/reports/orders?region={region}&format={kind}"] = out
    return os.path.join(tmp, "reports.ini"), expected


def tree(pid):
    """The process and its descendants."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        for children in glob.glob(f"/proc/{p}/task/*/children"):
            try:
                todo += [int(c) for c in open(children).read().split()]
            except OSError:
                pass
    return found


def rss_kib(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


class Sampler(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.stop = pid, threading.Event()
        self.peak_total = self.peak_server = self.peak_runs = 0

    def run(self):
        while not self.stop.is_set():
            procs = tree(self.pid)
            self.peak_server = max(self.peak_server, rss_kib(self.pid))
            self.peak_total = max(self.peak_total, sum(rss_kib(p) for p in procs))
            self.peak_runs = max(self.peak_runs, len(procs) - 1)
            time.sleep(0.05)


class Checker(threading.Thread):
    """Requests of its own while wrk runs, every answer checked."""

    def __init__(self, port, expected, stop, seed):
        super().__init__(daemon=True)
        self.port, self.expected, self.stop = port, expected, stop
        self.random = random.Random(seed)
        self.counts = {"same": 0, "304": 0, "503": 0, "dropped": 0}
        self.faults = []

    def fault(self, what):
        if len(self.faults) < 10:
            self.faults.append(what)

    def run(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        tags = {}
        while not self.stop.is_set():
            url = self.random.choice(list(self.expected))
            try:
                if self.random.random() < 0.05:
                    self.drop(url)
                    continue
                headers = {"If-None-Match": tags[url]} if url in tags and self.random.random() < 0.2 else {}
                conn.request("GET", url, headers=headers)
                r = conn.getresponse()
                body = r.read()
                if r.status == 200:
                    if body != self.expected[url]:
                        self.fault(f"{url}: {len(body)} bytes differ from varlen run's {len(self.expected[url])}")
                    else:
                        self.counts["same"] += 1
                    if r.getheader("ETag"):
                        tags[url] = r.getheader("ETag")
                elif r.status == 304 and headers:
                    self.counts["304"] += 1
                elif r.status == 503:
                    if r.getheader("Retry-After") != "1" or json.loads(body).get("status") != 503:
                        self.fault(f"{url}: 503 without Retry-After or its JSON: {r.getheaders()} {body!r}")
                    self.counts["503"] += 1
                else:
                    self.fault(f"{url}: status {r.status}: {body[:200]!r}")
            except (OSError, http.client.HTTPException) as e:
                self.fault(f"{url}: {e!r}")
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)

    def drop(self, url):
        """A client that goes away after the first bytes of the answer."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=60) as s:
            s.sendall(f"GET {url} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            s.recv(1024)
        self.counts["dropped"] += 1


def scenario(name, args, varlen, config, expected, tmp):
    options = args.options.split() if args.options is not None else SCENARIOS[name]
    server = subprocess.Popen([varlen, "serve", "--config", config, "--listen", "127.0.0.1:0", *options],
                              stdout=subprocess.PIPE, stderr=open(os.path.join(tmp, f"{name}.log"), "w"), text=True)
    port = int(re.search(r":(\d+)$", server.stdout.readline().strip()).group(1))
    sampler = Sampler(server.pid)
    sampler.start()
    stop = threading.Event()
    checkers = [Checker(port, expected, stop, k) for k in range(args.checkers)]
    for c in checkers:
        c.start()
    wrk_args = []
    for url, body in expected.items():
        wrk_args += [url, str(len(body))]
    wrk = subprocess.run(["wrk", "-t", str(args.threads), "-c", str(args.connections), "-d", f"{args.duration}s",
                          "--timeout", "60s", "-s", os.path.join(HERE, "load.lua"), f"http://127.0.0.1:{port}",
                          "--", *wrk_args], capture_output=True, text=True, timeout=args.duration + 120)
    stop.set()
    for c in checkers:
        c.join(120)
    # Every run ended, every run's folder removed.
    deadline = time.time() + 10
    while time.time() < deadline and (len(tree(server.pid)) > 1 or glob.glob(f"/tmp/varlen-serve-{server.pid}-*")):
        time.sleep(0.1)
    left_runs = len(tree(server.pid)) - 1
    left_dirs = len(glob.glob(f"/tmp/varlen-serve-{server.pid}-*"))
    sampler.stop.set()
    sampler.join()
    server.terminate()
    code = server.wait(timeout=90)
    figures = json.loads(wrk.stdout.strip().splitlines()[-1]) if wrk.returncode == 0 else {"wrk": wrk.stderr}
    checked = {k: sum(c.counts[k] for c in checkers) for k in checkers[0].counts}
    faults = [f for c in checkers for f in c.faults]
    seconds = figures.get("duration_us", 1) / 1e6
    return {
        "scenario": name, "server options": " ".join(options) or "(defaults)",
        "connections": args.connections, "seconds": round(seconds, 1),
        "requests/s": round(figures.get("requests", 0) / seconds, 1), **figures,
        "checked": checked, "faults": faults,
        "peak RSS server MiB": round(sampler.peak_server / 1024, 1),
        "peak RSS server+runs MiB": round(sampler.peak_total / 1024, 1),
        "peak runs at once": sampler.peak_runs,
        "runs left": left_runs, "run folders left": left_dirs, "server exit": code,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--varlen", default=os.path.join(SOURCE, "build/apps/varlen/varlen"))
    ap.add_argument("--duration", type=int, default=30)
    ap.add_argument("--connections", type=int, default=200)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--checkers", type=int, default=8)
    ap.add_argument("--scenario", action="append", choices=list(SCENARIOS))
    ap.add_argument("--options", help="the server's options instead of the scenario's")
    args = ap.parse_args()
    assert 0 < args.duration <= 300 and 0 < args.connections <= 1000, "bounded: at most 300 s and 1000 connections"
    for tool in ("wrk", "sqlite3"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed (scripts/install-deps.sh installs it)")
    tmp = tempfile.mkdtemp(prefix="varlen-serve-load-")
    try:
        config, expected = make_fixture(tmp, os.path.abspath(args.varlen))
        sizes = {url: len(body) for url, body in expected.items()}
        print(json.dumps({"report": "1000 records", "body sizes": sizes}))
        ok = True
        for name in args.scenario or list(SCENARIOS):
            result = scenario(name, args, os.path.abspath(args.varlen), config, expected, tmp)
            print(json.dumps(result), flush=True)
            ok = ok and not result["faults"] and result.get("bad_size") == 0 and not result["runs left"] \
                and not result["run folders left"] and result["server exit"] == 0 \
                and result.get("non200") == result.get("busy503") \
                and (name in MAY_BE_BUSY or result.get("non200") == 0)
        sys.exit(0 if ok else 1)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
