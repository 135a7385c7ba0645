#!/usr/bin/env python3
"""Parses a '|'-separated record file with Python's csv module, as a user would reach
for it, and prints records per second (best of three). The text is read into memory
first, as the C++ benchmark holds it, so both measure parsing into a table only."""
import csv
import io
import sys
import time

with open(sys.argv[1], newline="", encoding="ascii") as f:
    text = f.read()
best = None
records = 0
for _ in range(3):
    start = time.perf_counter()
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter="|"))
    elapsed = time.perf_counter() - start
    records = len(rows)
    del rows
    best = elapsed if best is None else min(best, elapsed)
print(f"python csv: {records} records in {best * 1000:.0f} ms = {records / best:,.0f} records/s")
