#!/usr/bin/env bash
# Speed of `varlen run` on the reference report with its records read from a
# CSV file and from an SQLite table, next to the engine's in-memory run of
# the same report (bench/engine/report_run).
#
#   bash bench/data/run-bench.sh [BUILD_DIR] [RECORDS]   (defaults: build, 1000000)
#
# Builds varlen and report_run in BUILD_DIR, makes the data in a scratch
# folder, runs each three times and prints the best time of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
records=${2:-1000000}
cmake --build "$build" --target varlen_cli report_run >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/varlen-data-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export VARLEN_INI="$work/no-VARLEN.INI"

python3 "$here/make-data.py" "$records" "$work/records.csv" "$work/records.db"
echo "data: $records records, CSV $(du -h "$work/records.csv" | cut -f1), SQLite $(du -h "$work/records.db" | cut -f1)"

# Best wall time in seconds of three runs of "$@".
best() {
  local best="" t
  for _ in 1 2 3; do
    local start=$(date +%s%N)
    "$@" >/dev/null
    t=$(( $(date +%s%N) - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

run() {
  "$build/apps/varlen/varlen" run "$here/reference.htm" --group 1=CUST --group 2=REGION \
    --no-option prScaled --option prAutoSum --page-size 64 --quiet --out "$work/PRX" "$@"
}

memory=$(for _ in 1 2 3; do "$build/bench/engine/report_run" "$records"; done |
  sed -n 's/.* \([0-9]*\) records\/s.*/\1/p' | sort -n | tail -1)
csv=$(best run --data "$work/records.csv")
sqlite=$(best run --data "$work/records.db" --table records)
report() {  # NAME SECONDS
  awk -v name="$1" -v s="$2" -v n="$records" -v mem="$memory" \
    'BEGIN { printf "%-22s %9.0f records/s  %7.3f s  %4.2f of in memory\n", name, n / s, s, n / s / mem }'
}
printf '%-22s %9s records/s\n' "in memory (report_run)" "$memory"
report "varlen run, CSV" "$csv"
report "varlen run, SQLite" "$sqlite"
