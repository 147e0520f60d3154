# A statement of account: an RTF report a word processor opens, with tab
# stops for the columns (fields trimmed: the tabs align them) and a running
# balance.
"$VARLEN" run statement.rtf --data statement.csv --option prAutoSum --option prDoubleParse --option prTrimField \
    --number-format 'DEBIT=#,##0.00;-#,##0.00;' --number-format 'CREDIT=#,##0.00;-#,##0.00;' \
    --number-format 'BALANCE=#,##0.00' --number-format 'TD=#,##0.00' --number-format 'TC=#,##0.00' \
    --number-format 'DUE=#,##0.00 EUR' --out "$OUT/statement.rtf" --quiet
