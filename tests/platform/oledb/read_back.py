"""Prints every cell of a workbook, one per line: sheet, row, column, kind, value.

Reads .xls with xlrd and anything else with openpyxl, so the data-access layer's files are
checked by readers of their own. Kinds: n number, s text. Usage: read_back.py PATH
"""
import sys

path = sys.argv[1]
if path.endswith(".xls"):
    import xlrd

    book = xlrd.open_workbook(path)
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    print(f"{sheet.name}|{r}|{c}|n|{cell.value!r}")
                else:
                    print(f"{sheet.name}|{r}|{c}|s|{cell.value}")
else:
    import datetime

    import openpyxl
    from openpyxl.utils.datetime import to_excel

    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                v = cell.value
                if v is None:
                    continue
                if isinstance(v, (datetime.datetime, datetime.time, datetime.timedelta)):
                    v = to_excel(v)
                if isinstance(v, (int, float)):
                    print(f"{sheet.title}|{cell.row - 1}|{cell.column - 1}|n|{float(v)!r}")
                else:
                    print(f"{sheet.title}|{cell.row - 1}|{cell.column - 1}|s|{v}")
