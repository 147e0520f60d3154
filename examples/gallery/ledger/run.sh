# A cash book over pages: each page footer carries the running balance
# forward and the next page header brings it, with running().
"$VARLEN" run ledger.txt --data ledger.csv --option prAutoSum --option prDoubleParse --page-size 24 \
    --number-format 'AMOUNT=#,##0.00;-#,##0.00' --number-format 'BALANCE=#,##0.00' \
    --number-format 'BF=#,##0.00' --number-format 'CF=#,##0.00' --number-format 'T=#,##0.00' \
    --out "$OUT/ledger.txt" --pdf --quiet
