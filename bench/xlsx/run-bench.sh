#!/usr/bin/env bash
# XLSX output: the peak memory (max RSS) and the time of a workbook of
# RECORDS records (varlen run --out F.xlsx), next to the same report as
# HTML and to a workbook of SMALL records, to show that the workbook is
# streamed: its memory does not grow with the report.
#
#   bash bench/xlsx/run-bench.sh [BUILD_DIR] [RECORDS] [SMALL]
#   (defaults: build, 1000000, 10000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
records=${2:-1000000}
small=${3:-10000}
cmake --build "$build" --target varlen_cli varlen_xlsx_module >/dev/null
varlen=$build/apps/varlen/varlen
work=$(mktemp -d "${TMPDIR:-/tmp}/varlen-xlsx-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export VARLEN_INI="$work/no-VARLEN.INI"

# Orders sorted by region and customer; 40 orders a customer on average.
python3 - "$records" "$work/big.csv" "$small" "$work/small.csv" <<'PY'
import sys
for count, path in ((int(sys.argv[1]), sys.argv[2]), (int(sys.argv[3]), sys.argv[4])):
    with open(path, "w") as f:
        f.write("region,customer,order_no,day,qty,price\n")
        for i in range(count):
            c = i // 40
            f.write("R%02d,C%06d,%d,2025-%02d-%02d,%d,%d.%02d\n"
                    % (c // 1000, c, 10000001 + i, i % 12 + 1, i % 28 + 1, i % 50 + 1, i % 999 + 1, i % 100))
PY
m=$'<\xC2\xBF'
printf '%s\r\n' '<HTML><HEAD><META CHARSET="UTF-8"><TITLE>Orders</TITLE></HEAD><BODY>' '^^ORDERS' '@00' \
  '<H1>Orders by region and customer</H1>' '@01' '<P>Page '"${m}"'PAGENO>?????</P><TABLE>' \
  '<TR><TH>Region</TH><TH>Customer</TH><TH>Order</TH><TH>Date</TH><TH>Qty</TH><TH>Price</TH><TH>Amount</TH></TR>' \
  '@03' "<TR><TD>${m}REGION>???</TD><TD>${m}CUSTOMER>???????</TD><TD>${m}ORDER_NO>????????</TD><TD>${m}DAY>??????????</TD><TD>${m}QTY>???</TD><TD>${m}PRICE>?????^??</TD><TD>${m}AMOUNT=qty*price>????????^??</TD></TR>" \
  '@04' "<TR CLASS=sum><TD COLSPAN=4>Total ${m}CUSTOMER>???????</TD><TD>${m}CQ=sum( #qty)>??????</TD><TD></TD><TD>${m}CA=sum( #amount)>??????????^??</TD></TR>" \
  '@05' "<TR CLASS=sum><TD COLSPAN=4>Region ${m}REGION>???</TD><TD>${m}RQ=sum( #qty)>????????</TD><TD></TD><TD>${m}RA=sum( #amount)>????????????^??</TD></TR>" \
  '@14' '</TABLE>' '@15' '<TABLE>' \
  "<TR CLASS=sum><TD COLSPAN=4>Grand total</TD><TD>${m}GQ=sum( #qty)>??????????</TD><TD></TD><TD>${m}GA=sum( #amount)>??????????????^??</TD></TR>" \
  '</TABLE></BODY></HTML>' >"$work/orders.htm"

# "max RSS in MB, seconds" of one run of "$@".
measure() {
  /usr/bin/time -f '%M %e' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
  awk '{ printf "%7.1f MB %7.2f s", $1 / 1024, $2 }' "$work/time"
}
run=(run "$work/orders.htm" --group 1=customer --group 2=region --option prAutoSum --quiet)
cd "$work"
echo "records   what                                        max RSS    time      file"
for n in "$small" "$records"; do
  data=$([ "$n" = "$small" ] && echo small.csv || echo big.csv)
  printf '%-9s %-42s %s %s\n' "$n" "varlen run --out F.htm (HTML)" "$(measure "$varlen" "${run[@]}" --data "$data" --out "r$n")" \
    "$(du -h "r$n.htm" | cut -f1)"
  printf '%-9s %-42s %s %s\n' "$n" "varlen run --out F.xlsx" "$(measure "$varlen" "${run[@]}" --data "$data" --out "r$n.xlsx")" \
    "$(du -h "r$n.xlsx" | cut -f1)"
  printf '%-9s %-42s %s %s\n' "$n" "varlen xlsx F.htm --out G.xlsx" "$(measure "$varlen" xlsx "r$n.htm" --out "x$n.xlsx")" \
    "$(du -h "x$n.xlsx" | cut -f1)"
  grep -h warning "$work/err" | sed 's/^/          /' || true
done
