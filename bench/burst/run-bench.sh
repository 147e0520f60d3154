#!/usr/bin/env bash
# Bursting: RECORDS records into KEYS reports (varlen run --split-by) on
# one thread and on JOBS threads, next to one big report of the same
# records with the same template and groups.
#
#   bash bench/burst/run-bench.sh [BUILD_DIR] [RECORDS] [KEYS] [JOBS]
#   (defaults: build, 1000000, 10000, the number of cores)
#
# Prints records/s of each, the speed-up of the burst on JOBS threads over
# the big report, and its ratio to JOBS (the target is at least 0.7), with
# the machine's load before and after. Beside them, what no burst can beat:
# the time to create KEYS empty files in one new folder, which the kernel
# does one at a time whatever the number of threads, and to create, write
# (a report's average bytes) and rename as many (floor.cpp); and the cost
# per report beyond the one big report, against that.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
records=${2:-1000000}
keys=${3:-10000}
jobs=${4:-$(nproc)}
cmake --build "$build" --target varlen_cli >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/varlen-burst-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export VARLEN_INI="$work/no-VARLEN.INI"

# The reference report's records, CUST running from 0 to KEYS-1 in order.
python3 - "$records" "$keys" "$work/records.csv" <<'PY'
import sys
count, keys, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
per = max(1, count // keys)
with open(path, "w", newline="") as f:
    f.write("ID,NAME,CITY,QTY,PRICE,AMOUNT,DAY,NOTE,REGION,CUST\r\n")
    for i in range(count):
        qty = i % 17 + 1
        price = 1.25 + (i % 100) * 0.5
        f.write("%d,Customer name,Vilnius,%d,%.2f,%.2f,2026-12-22,no remark,Region %d,%d\r\n"
                % (i + 1, qty, price, qty * price, i // per // 100, i // per))
PY

# Best wall time in seconds of three runs of "$@".
best() {
  local best="" t
  for _ in 1 2 3; do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    local start=$(date +%s%N)
    "$@" >/dev/null
    t=$(( $(date +%s%N) - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

run() {
  "$build/apps/varlen/varlen" run "$root/bench/data/reference.htm" --data "$work/records.csv" \
    --group 1=CUST --group 2=REGION --no-option prScaled --option prAutoSum --page-size 64 --quiet "$@"
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
one=$(best run --out "$work/out/PRX")
burst1=$(best run --split-by CUST --out "$work/out/{CUST}")
burstn=$(best run --split-by CUST --out "$work/out/{CUST}" --jobs "$jobs")
bytes=$(( $(find "$work/out" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') / keys ))
create() {
  python3 - "$work/out" "$keys" <<'PY'
import os, sys
folder, keys = sys.argv[1], int(sys.argv[2])
for k in range(keys):
    os.close(os.open("%s/%d.htm" % (folder, k), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
PY
}
floor=$(best create)
# The same with what a report's writing costs the file system, as the burst
# does it: the average report's bytes (of the burst above) into a
# temporary file, renamed over its name; compiled, so that it costs no more
# than the system calls.
${CXX:-c++} -O2 -std=c++17 -o "$work/floor" "$here/floor.cpp"
floor2=$(best "$work/floor" "$work/out" "$keys" "$bytes")
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v n="$records" -v k="$keys" -v j="$jobs" -v one="$one" -v b1="$burst1" -v bn="$burstn" -v fl="$floor" \
    -v fl2="$floor2" 'BEGIN {
  printf "%-34s %9.0f records/s  %7.3f s\n", "one report", n / one, one
  printf "%-34s %9.0f records/s  %7.3f s\n", sprintf("%d reports, 1 job", k), n / b1, b1
  printf "%-34s %9.0f records/s  %7.3f s\n", sprintf("%d reports, %d jobs", k, j), n / bn, bn
  printf "speed-up over one report: %.2f on %d jobs = %.2f x jobs (target 0.7)\n", one / bn, j, one / bn / j
  printf "%-34s %9.0f files/s    %7.3f s\n", sprintf("creating %d empty files", k), k / fl, fl
  printf "%-34s %9.0f files/s    %7.3f s\n", sprintf("creating, writing, renaming %d", k), k / fl2, fl2
  f = fl2 / k * 1e6
  printf "per report beyond one report: 1 job %.1f us, %d jobs %.1f us; the files alone %.1f us\n",
         (b1 - one) / k * 1e6, j, (bn - one) / k * 1e6, f
  printf "to the files alone: 1 job %.2f x (target 1.5), %d jobs %.2f x (target 1.2)\n",
         (b1 - one) / k * 1e6 / f, j, (bn - one) / k * 1e6 / f
}'
