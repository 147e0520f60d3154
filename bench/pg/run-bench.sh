#!/usr/bin/env bash
# Speed and peak memory of `varlen run` reading the reference report's
# records from a PostgreSQL server, next to the same rows in SQLite.
#
#   bash bench/pg/run-bench.sh [BUILD_DIR] [RECORDS...]   (defaults: build, 100000 1000000)
#
# Starts a private server (initdb in a scratch folder, a Unix socket there,
# run as "nobody" when run as root), loads the rows that
# bench/data/make-data.py writes into a typed table, runs each source three
# times per size and prints the best rate and the peak memory of each; the
# two reports must be the same bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
cmake --build "$build" --target varlen_cli >/dev/null

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/postgres" ] || { echo "no PostgreSQL server under /usr/lib/postgresql (package postgresql)" >&2; exit 1; }
work=$(mktemp -d /tmp/varlen-pg-bench.XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work"
  as=(runuser -u nobody --)
fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
stop() {
  "${as[@]}" "$bin/pg_ctl" -D "$work/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT
"${as[@]}" "$bin/initdb" -D "$work/data" -U varlen -A trust -E UTF8 --no-locale -N >"$work/initdb.log"
"${as[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
  -o "-p $port -k $work -c listen_addresses='' -c fsync=off -c full_page_writes=off" start >/dev/null
psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$work" -p "$port" -U varlen -d postgres)
uri="postgresql:///postgres?host=$work&port=$port&user=varlen"
export VARLEN_INI="$work/no-VARLEN.INI"

# "SECONDS PEAK_KIB" of one run of "$@" (output thrown away).
measure() {
  python3 - "$@" <<'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print("%.3f %d" % (time.monotonic() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
EOF
}

# The reference report of bench/data, into OUT.htm.
run() {  # OUT DATA-ARGS...
  local out=$1
  shift
  measure "$build/apps/varlen/varlen" run "$root/bench/data/reference.htm" --group 1=CUST --group 2=REGION \
    --no-option prScaled --option prAutoSum --page-size 64 --quiet --out "$out" "$@"
}

printf '%-9s %-10s %12s %9s %9s\n' records source records/s seconds "peak MB"
for n in "${sizes[@]}"; do
  python3 "$root/bench/data/make-data.py" "$n" "$work/records.csv" "$work/records.db"
  "${psql[@]}" -c "DROP TABLE IF EXISTS records" \
    -c "CREATE TABLE records(ID int PRIMARY KEY, NAME text, CITY text, QTY int, PRICE numeric(10,2),
          AMOUNT numeric(12,2), DAY date, NOTE text, REGION text, CUST int)" \
    -c "\\copy records FROM '$work/records.csv' WITH (FORMAT csv, HEADER true)" -c "VACUUM ANALYZE records"
  declare -A best=() peak=()
  for _ in 1 2 3; do  # interleaved, so that both see the same load
    for source in sqlite pg; do
      if [ $source = sqlite ]; then
        read -r s kib < <(run "$work/lite" --data "$work/records.db" --table records)
      else
        read -r s kib < <(run "$work/pg" --data "$uri" --query "SELECT * FROM records ORDER BY ID")
      fi
      if [ -z "${best[$source]:-}" ] || awk -v a="$s" -v b="${best[$source]}" 'BEGIN { exit !(a < b) }'; then
        best[$source]=$s
      fi
      peak[$source]=$kib
    done
  done
  cmp -s "$work/lite.htm" "$work/pg.htm" || { echo "the two reports differ at $n records" >&2; diff "$work/lite.htm" "$work/pg.htm" | head -20 >&2; exit 1; }
  for source in sqlite pg; do
    awk -v n="$n" -v src="$source" -v s="${best[$source]}" -v kib="${peak[$source]}" \
      'BEGIN { printf "%-9d %-10s %12.0f %9.3f %9.1f\n", n, src, n / s, s, kib / 1024 }'
  done
  awk -v a="${best[sqlite]}" -v b="${best[pg]}" 'BEGIN { printf "%-9s PostgreSQL / SQLite: %.2f\n", "", a / b }'
  unset best peak
done
