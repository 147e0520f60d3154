#!/usr/bin/env python3
"""Writes the records of the reference report (the engine's in-memory
benchmark) as a CSV file and as an SQLite table, so that `varlen run` reads
the same values the benchmark makes in memory.

    make-data.py COUNT OUT.csv OUT.db
"""
import csv
import sqlite3
import sys

count, csv_path, db_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
COLUMNS = ["ID", "NAME", "CITY", "QTY", "PRICE", "AMOUNT", "DAY", "NOTE", "REGION", "CUST"]


def rows():
    for i in range(count):
        qty = i % 17 + 1
        price = 1.25 + (i % 100) * 0.5
        yield (str(i + 1), "Customer name", "Vilnius", str(qty), "%.2f" % price, "%.2f" % (qty * price),
               "2026-12-22", "no remark", "Region %d" % (i // 1000), str(i // 10))


with open(csv_path, "w", newline="") as f:
    w = csv.writer(f, lineterminator="\r\n")
    w.writerow(COLUMNS)
    w.writerows(rows())

db = sqlite3.connect(db_path)
db.execute("DROP TABLE IF EXISTS records")
db.execute("CREATE TABLE records(%s)" % ", ".join(c + " TEXT" for c in COLUMNS))
db.executemany("INSERT INTO records VALUES (%s)" % ", ".join("?" * len(COLUMNS)), rows())
db.commit()
db.close()
