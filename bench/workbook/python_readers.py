"""Times openpyxl (read-only) on an .xlsx or xlrd on an .xls, reading every cell's value.

Usage: python_readers.py FILE   -> prints the best of three read times in seconds
"""
import sys
import time


def read_xlsx(path):
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True)
    n = 0
    for row in wb.worksheets[0].iter_rows(values_only=True):
        n += len(row)
    wb.close()
    return n


def read_xls(path):
    import xlrd
    wb = xlrd.open_workbook(path)
    ws = wb.sheet_by_index(0)
    n = 0
    for r in range(ws.nrows):
        n += len(ws.row_values(r))
    return n


path = sys.argv[1]
reader = read_xlsx if path.endswith(".xlsx") else read_xls
best = None
for _ in range(3):
    start = time.perf_counter()
    reader(path)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("%.4f" % best)
