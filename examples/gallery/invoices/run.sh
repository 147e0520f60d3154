# An invoice per customer: each begins a page, "Page N of M" over all.
"$VARLEN" run invoices.htm --data invoices.csv --group 1=invoice --new-page-on 1 \
    --option prAutoSum --option prDoubleParse --page-size 40 \
    --number-format 'PRICE=#,##0.00' --number-format 'AMOUNT=#,##0.00' --number-format 'TOTAL=$#,##0.00' \
    --out "$OUT/invoices.htm" --quiet
