#!/usr/bin/python3
"""The reference report from Python, against the command and a Jinja2 peer.

Times, best of --repeat runs on the same data (the reference orders made by
gen_orders.py of the shared benchmark folder):
  command    varlen run perf.htm --data o.csv ...           (the baseline)
  run(data)  varlen.run(..., data="o.csv")                  (should be within 5 %)
  run(iter)  varlen.run(..., records=<generator of tuples read by csv>)
  jinja2     twin_jinja2.py o.csv out.htm                   (when python3-jinja2 is there)
and checks that all of them wrote the same bytes.

    bench/python/run-bench.py [--build build] [--shared ../shared/bench] [--records 1000000] [--repeat 3]
"""
import argparse
import csv
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def best(repeat, step):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        step()
        times.append(time.perf_counter() - start)
    return min(times)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--shared", default=os.path.join(os.path.dirname(ROOT), "shared", "bench"))
    p.add_argument("--records", type=int, default=1000000)
    p.add_argument("--repeat", type=int, default=3)
    a = p.parse_args()
    sys.path.insert(0, os.path.join(a.build, "python"))
    import varlen

    os.environ["VARLEN_INI"] = "/nonexistent/VARLEN.INI"
    command = os.path.join(a.build, "apps", "varlen", "varlen")
    work = tempfile.mkdtemp(prefix="varlen-pybench-")
    try:
        data = os.path.join(work, "o.csv")
        subprocess.run([sys.executable, os.path.join(a.shared, "gen_orders.py"), str(a.records), data], check=True)
        template = os.path.join(a.shared, "perf.htm")
        groups, options = {1: "CUST", 2: "REGION"}, ["prAutoSum"]
        outputs = {}

        def out(name):
            folder = os.path.join(work, name.replace("(", "_").replace(")", ""))
            os.makedirs(folder, exist_ok=True)
            outputs[name] = os.path.join(folder, "PRX.htm")
            return os.path.join(folder, "PRX")

        target = out("command")
        t_cmd = best(a.repeat, lambda: subprocess.run(
            [command, "run", template, "--data", data, "--group", "1=CUST", "--group", "2=REGION",
             "--option", "prAutoSum", "--quiet", "--out", target], check=True))
        target_run = out("run(data)")
        t_run = best(a.repeat, lambda: varlen.run(template, data=data, groups=groups, options=options,
                                                  args=["--quiet"], out=target_run))

        def rows():
            with open(data, newline="") as f:
                reader = csv.reader(f)
                next(reader)
                yield from reader

        with open(data, newline="") as f:
            columns = next(csv.reader(f))
        target_iter = out("run(iter)")
        t_iter = best(a.repeat, lambda: varlen.run(template, records=rows(), columns=columns, groups=groups,
                                                   options=options, args=["--quiet"], out=target_iter))
        t_jinja = None
        try:
            import jinja2  # noqa: F401
            outputs["jinja2"] = os.path.join(work, "jinja2.htm")
            t_jinja = best(1, lambda: subprocess.run(
                [sys.executable, os.path.join(a.shared, "twin_jinja2.py"), data, outputs["jinja2"]], check=True))
        except ImportError:
            print("jinja2: skipped (apt-get install python3-jinja2)")

        sums = {name: digest(path) for name, path in outputs.items()}
        n = a.records
        print(f"{n:,} records, best of {a.repeat}")
        print(f"{'contender':<12} {'seconds':>8} {'records/s':>12} {'vs command':>10}")
        for name, t in [("command", t_cmd), ("run(data)", t_run), ("run(iter)", t_iter), ("jinja2", t_jinja)]:
            if t is not None:
                print(f"{name:<12} {t:8.3f} {n / t:12,.0f} {t / t_cmd:10.2f}")
        same = len(set(sums.values())) == 1
        print("outputs:", "all the same bytes" if same else sums)
        return 0 if same else 1
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
