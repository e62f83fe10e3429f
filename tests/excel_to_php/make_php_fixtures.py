"""Writes the workbooks of the PHP generator tests with openpyxl.

Usage: make_php_fixtures.py OUTDIR
"""
import datetime
import sys

import openpyxl

out = sys.argv[1]

wb = openpyxl.Workbook()
data = wb.active
data.title = "Data"
data.append(["id", "name", "when", "notes", "a,)b"])
data.append([1, "O'Brien \\ \"q\" $x", datetime.datetime(2024, 3, 5), "short", "x,)y"])
data.append([2, None, datetime.time(13, 5, 9), "a" * 300, "line\r\nbreak"])
data.append([3, "Ελληνικά 日本", datetime.datetime(2024, 3, 5, 13, 5, 9), None, "{$y}"])
empty = wb.create_sheet("Empty")
empty.append(["k", "v"])
times = wb.create_sheet("Times")
times.append(["t"])
times.append([datetime.time(8, 30, 0)])
times.append([datetime.time(23, 59, 59)])
wb.save(f"{out}/php.xlsx")

wb = openpyxl.Workbook()
parts = wb.active
parts.title = "Parts"
parts.append(["id", "name"])
for i in range(1, 5):
    parts.append([i, f"part {i}"])
wb.save(f"{out}/parts.xlsx")
