#!/usr/bin/env bash
# varlen run --sort on the reference data shuffled: time and peak memory
# (GNU time) of the external CSV sort at a few memory budgets, against the
# same run on the data already sorted.
#   bash bench/sort/run-bench.sh [VARLEN] [RECORDS]
set -euo pipefail
varlen=${1:-build/apps/varlen/varlen}
n=${2:-1000000}
gen=${GEN_ORDERS:-/work/shared/bench/gen_orders.py}
work=$(mktemp -d /tmp/varlen-sort-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$gen" "$n" "$work/sorted.csv"
# The same records in a random order (fixed seed), header first.
python3 - "$work/sorted.csv" "$work/shuffled.csv" <<'PY'
import random, sys
lines = open(sys.argv[1], newline='').read().splitlines(True)
body = lines[1:]
random.Random(1).shuffle(body)
open(sys.argv[2], 'w', newline='').write(lines[0] + ''.join(body))
PY
printf '^^S\n@03\n<\xc2\xbfREGION>???????? <\xc2\xbfCUST>?????? <\xc2\xbfORDERNO>???????? <\xc2\xbfQTY>????\n@04\n= <\xc2\xbfCUST>??????\n@05\n== <\xc2\xbfREGION>????????\n' > "$work/s.txt"
run() {  # label, args...
  local label=$1; shift
  /usr/bin/time -f "%e s, %M KB peak" -o "$work/time" "$varlen" run "$work/s.txt" --group 1=cust --group 2=region \
    --page-size 60 --quiet --out "$work/out-$label.txt" "$@"
  printf '%-28s %s\n' "$label" "$(cat "$work/time")"
}
echo "$n records, $(du -h "$work/shuffled.csv" | cut -f1) of CSV"
run sorted-no-sort --data "$work/sorted.csv"
run "shuffled --sort" --data "$work/shuffled.csv" --sort
for mib in 16 4; do run "shuffled --sort-memory $mib" --data "$work/shuffled.csv" --sort --sort-memory "$mib"; done
# Within a customer the orders keep the shuffled order: the same lines, and
# the same group lines in the same places.
cmp <(sort "$work/out-sorted-no-sort.txt") <(sort "$work/out-shuffled --sort-memory 4.txt") &&
  cmp <(grep -n '^=' "$work/out-sorted-no-sort.txt") <(grep -n '^=' "$work/out-shuffled --sort-memory 4.txt") &&
  echo "the same report as from the sorted data, up to the order of orders within a customer"
