# A letter merge: one letter per customer, each on a page of its own; the
# reminder paragraph only where something is overdue (@IF).
"$VARLEN" run letters.htm --data letters.csv --group 1=account --new-page-on 1 --page-size 60 \
    --number-format 'ORDERS=#,##0.00 EUR' --number-format 'OVERDUE=#,##0.00 EUR' --option prTrimField \
    --out "$OUT/letters.htm" --quiet
