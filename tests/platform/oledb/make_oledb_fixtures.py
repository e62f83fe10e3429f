"""Writes the workbooks of the data-access tests with openpyxl.

Usage: make_oledb_fixtures.py OUTDIR
"""
import datetime
import sys

import openpyxl
from openpyxl.workbook.defined_name import DefinedName

out = sys.argv[1]


def orders():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    ws.append(["id", "name", "price", "when", "flag", "mixed", "notes"])
    ws.append([1, "O'Brien\\x", 12.5, datetime.datetime(2024, 3, 5), True, 7, "a" * 300])
    ws.append([2, None, 3, datetime.datetime(2024, 3, 5, 13, 5, 9), False, "seven", None])
    ws.append([3, "line\nbreak", None, None, None, None, "short"])
    my = wb.create_sheet("My Sheet")
    my.append(["Order ID", "Qty"])
    my.append(["A-1", 5])
    my.append(["A-2", 6])
    q = wb.create_sheet("Q1$Plan's")
    q.append(["b", "a"])
    q.append(["x", "y"])
    wb.create_sheet("Empty")
    # Columns start at C3: the table range is the bounding box of the values.
    off = wb.create_sheet("Offset")
    off["C3"] = "k"
    off["D3"] = "v"
    off["C4"] = 1
    off["D4"] = "one"
    wb.defined_names.append(DefinedName("MyRange", attr_text="Sheet1!$A$1:$B$3"))
    ws.print_area = "A1:B3"
    wb.save(f"{out}/orders.xlsx")
    # The same workbook under names that send it to the other provider: content decides.
    wb.save(f"{out}/orders.xls")
    wb.save(f"{out}/ORDERS.XLSX")


orders()


def legacy():
    import xlwt

    wb = xlwt.Workbook()
    ws = wb.add_sheet("Sheet1")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    for col, name in enumerate(["id", "name", "day"]):
        ws.write(0, col, name)
    ws.write(1, 0, 1)
    ws.write(1, 1, "caf\u00e9")
    ws.write(1, 2, datetime.date(2024, 3, 5), date)
    ws.write(2, 0, 2.5)
    ws.write(2, 2, datetime.date(1999, 12, 31), date)
    my = wb.add_sheet("My Sheet")
    my.write(0, 0, "Qty")
    my.write(1, 0, 5)
    wb.save(f"{out}/legacy.xls")


legacy()


def long_sheet():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Rows"
    ws.append(["n"])
    for i in range(1, 201):
        ws.append([i])
    wb.save(f"{out}/rows.xlsx")


long_sheet()
