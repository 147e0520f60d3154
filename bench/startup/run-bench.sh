#!/usr/bin/env bash
# Start-up: `varlen --version` and a 10-record CSV run of the reference
# report (time through hyperfine, best and mean), and the shared libraries
# each maps (counted in /proc/PID/maps while the run waits for its data on
# a pipe).
#
#   bash bench/startup/run-bench.sh [BUILD_DIR]        (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install hyperfine)"; exit 1; }
cmake --build "$build" --target varlen_cli >/dev/null
varlen="$build/apps/varlen/varlen"
work=$(mktemp -d "${TMPDIR:-/tmp}/varlen-startup-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export VARLEN_INI="$work/no-VARLEN.INI"

printf 'ORDERNO,CUST,QTY,PRICE\n' >"$work/d.csv"
for i in 1 2 3 4 5 6 7 8 9 10; do printf '%d,C%03d,%d,%d.50\n' "$i" $((i / 4)) "$i" $((i * 7)) >>"$work/d.csv"; done
printf '^^S\r\n@01\r\n<P>Page <\xbfPAGENO>???</P>\r\n@03\r\n<\xbfORDERNO>???? <\xbfCUST>???? <\xbfQTY>?? <\xbfPRICE>????^?? <\xbfAMOUNT=qty*price>??????^??\r\n@04\r\n<\xbfS=sum( #amount)>????????^??\r\n@15\r\nend\r\n' >"$work/s.htm"
run=("$varlen" run "$work/s.htm" --data "$work/d.csv" --group 1=CUST --option prAutoSum --quiet --out "$work/out/r")
mkdir -p "$work/out"
"${run[@]}"

# Libraries of a process stopped on its data: the run reads CSV from a pipe.
libraries() {
  local fifo="$work/fifo" pid count
  rm -f "$fifo"
  mkfifo "$fifo"
  "$@" <"$fifo" >/dev/null 2>&1 &
  pid=$!
  exec 7>"$fifo"
  sleep 0.3
  count=$(grep -E '\.so' "/proc/$pid/maps" | awk '{print $6}' | sort -u | wc -l)
  exec 7>&-
  wait "$pid" || true
  echo "$count"
}
version_libs=$(ldd "$varlen" | grep -c '=>\|ld-linux')
run_libs=$(libraries "$varlen" run "$work/s.htm" --data - --group 1=CUST --option prAutoSum --quiet --out "$work/out/p")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N -w 30 -r 300 --export-json "$work/h.json" "$varlen --version" "${run[*]}" >/dev/null
python3 - "$work/h.json" "$version_libs" "$run_libs" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print("| case | best ms | mean ms | user ms | system ms | libraries |")
print("|---|---:|---:|---:|---:|---:|")
for r, name, libs in zip(results, ["varlen --version", "10-record CSV run"], sys.argv[2:]):
    print("| %s | %.2f | %.2f | %.2f | %.2f | %s |" % (name, r["min"] * 1e3, r["mean"] * 1e3, r["user"] * 1e3,
                                                   r["system"] * 1e3, libs))
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
