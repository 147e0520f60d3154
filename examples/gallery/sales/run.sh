# A grouped sales list: reps inside regions, ruled columns, printed to PDF
# at the page size that fits a sheet (the default for a text template).
"$VARLEN" run sales.txt --data sales.csv --group 1=rep --group 2=region \
    --option prAutoSum --option prDoubleParse --number-format 'SALES=#,##0.00' \
    --number-format 'RS=#,##0.00' --number-format 'GS=#,##0.00' --number-format 'AS=#,##0.00' \
    --number-format 'CF=#,##0.00' --number-format 'UNITS=#,##0' --number-format 'RU=#,##0' --number-format 'GU=#,##0' --number-format 'AU=#,##0' --out "$OUT/sales.txt" --pdf --quiet
