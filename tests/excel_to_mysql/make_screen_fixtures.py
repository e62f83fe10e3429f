"""Writes the workbooks of the Excel-side wizard's screen tests into a fresh OUTDIR: the same
three sheets ("Sheet1", "My Sheet", "Q1$Plan") by openpyxl, by xlsxwriter (with a named range
and a print area), by xlwt and by LibreOffice; password-protected and damaged workbooks; a
workbook of every kind of cell for the conversions; and the values that must arrive unchanged
(durations, dates of the 1904 system, exact numbers, line breaks, emoji) by four writers.

Usage: make_screen_fixtures.py OUTDIR
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
import xlsxwriter
import xlwt

out = os.path.abspath(sys.argv[1])
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
here = os.path.dirname(os.path.abspath(__file__))
SHEETS = ["Sheet1", "My Sheet", "Q1$Plan"]


def rows_of(sheet):
    return [["id", "name"], [1, sheet], [2, None]]


# The same sheets by four writers.
wb = openpyxl.Workbook()
wb.remove(wb.active)
for name in SHEETS:
    ws = wb.create_sheet(name)
    for row in rows_of(name):
        ws.append(row)
wb.save(f"{out}/sheets_openpyxl.xlsx")

book = xlsxwriter.Workbook(f"{out}/sheets_xlsxwriter.xlsx")
for name in SHEETS:
    ws = book.add_worksheet(name)
    for r, row in enumerate(rows_of(name)):
        for c, value in enumerate(row):
            if value is not None:
                ws.write(r, c, value)
book.define_name("Prices", "=Sheet1!$A$1:$B$3")
book.worksheets()[1].print_area("A1:B3")
book.close()

wb = xlwt.Workbook(encoding="utf-8")
for name in SHEETS:
    ws = wb.add_sheet(name)
    for r, row in enumerate(rows_of(name)):
        for c, value in enumerate(row):
            if value is not None:
                ws.write(r, c, value)
wb.save(f"{out}/sheets_xlwt.xls")


# Password-protected workbooks, as the workbook tests make them.
os.makedirs(f"{out}/xls")
subprocess.run([sys.executable, os.path.join(here, "../platform/workbook/make_xls_fixtures.py"),
                f"{out}/xls"], check=True)
shutil.copy(f"{out}/xls/encrypted.xls", f"{out}/encrypted.xls")
shutil.copy(f"{out}/xls/encrypted_package.xlsx", f"{out}/encrypted_package.xlsx")
shutil.rmtree(f"{out}/xls")

# Damaged and false workbooks.
whole = open(f"{out}/sheets_openpyxl.xlsx", "rb").read()
open(f"{out}/truncated.xlsx", "wb").write(whole[: len(whole) // 2])
open(f"{out}/not_a_workbook.xls", "w").write("id,name\n1,text\n")

# Every kind of cell, for the conversions: numbers, dates, times alone, a text of 300
# characters, quotes, backslashes and dollars, line breaks, Greek, empty cells; in three
# sheets, one named with a blank.
LONG = "".join(chr(ord("a") + i % 26) for i in range(300))
MAIN_HEAD = ["id", "amount", "when", "day", "at", "note", "spare"]
MAIN_ROWS = [
    [1, 12.5, datetime.datetime(2024, 3, 5, 13, 5, 9), datetime.date(2024, 3, 5),
     datetime.time(8, 30, 0), "O'Brien \\ \"q\" $x", "a"],
    [2, -0.25, datetime.datetime(1999, 12, 31, 23, 59, 59), None, datetime.time(23, 59, 59),
     "line\r\nbreak", None],
    [3, None, None, datetime.date(2000, 1, 1), None, "Ελληνικά κείμενο", "c"],
    [4, 1e20, datetime.datetime(2024, 1, 1), datetime.date(1999, 1, 31),
     datetime.time(0, 0, 1), LONG, "d"],
    [5, 3, datetime.datetime(2026, 12, 17, 6, 7, 8), datetime.date(2026, 12, 17),
     datetime.time(12, 0, 0), None, "e"],
]
SECOND_HEAD = ["code", "label"]
SECOND_ROWS = [["A1", "first"], ["B2", None], [None, "third"], ["D4", "τέταρτο"]]
THIRD_HEAD = ["k", "v"]
THIRD_ROWS = [[i, f"value {i}"] for i in range(1, 8)]
BOOK = [("Sheet1", MAIN_HEAD, MAIN_ROWS), ("My Sheet", SECOND_HEAD, SECOND_ROWS),
        ("Third", THIRD_HEAD, THIRD_ROWS)]

wb = openpyxl.Workbook()
wb.remove(wb.active)
for name, head, rows in BOOK:
    ws = wb.create_sheet(name)
    ws.append(head)
    for row in rows:
        ws.append(row)
wb.save(f"{out}/conversion_openpyxl.xlsx")

book = xlsxwriter.Workbook(f"{out}/conversion_xlsxwriter.xlsx")
formats = {datetime.datetime: book.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"}),
           datetime.date: book.add_format({"num_format": "yyyy-mm-dd"}),
           datetime.time: book.add_format({"num_format": "hh:mm:ss"})}
for name, head, rows in BOOK:
    ws = book.add_worksheet(name)
    ws.write_row(0, 0, head)
    for r, row in enumerate(rows, start=1):
        for c, value in enumerate(row):
            if value is None:
                continue
            if type(value) in formats:
                ws.write_datetime(r, c, value, formats[type(value)])
            else:
                ws.write(r, c, value)
book.close()

wb = xlwt.Workbook(encoding="utf-8")
styles = {datetime.datetime: xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss"),
          datetime.date: xlwt.easyxf(num_format_str="yyyy-mm-dd"),
          datetime.time: xlwt.easyxf(num_format_str="hh:mm:ss")}
for name, head, rows in BOOK:
    ws = wb.add_sheet(name)
    for c, value in enumerate(head):
        ws.write(0, c, value)
    for r, row in enumerate(rows, start=1):
        for c, value in enumerate(row):
            if value is None:
                continue
            if type(value) in styles:
                ws.write(r, c, value, styles[type(value)])
            else:
                ws.write(r, c, value)
wb.save(f"{out}/conversion_xlwt.xls")


# Three sheets of 5000 rows, for Cancel in the middle.
wb = openpyxl.Workbook()
wb.remove(wb.active)
for s in (1, 2, 3):
    ws = wb.create_sheet(f"Sheet{s}")
    ws.append(["n", "text", "half"])
    for i in range(1, 5001):
        ws.append([i, f"row {i} of sheet {s}", i / 2])
wb.save(f"{out}/three.xlsx")

# A sheet of 70 text columns, whose table no server takes (its rows would be too large); and
# a sheet of texts for a table of integer columns.
wb = openpyxl.Workbook()
wide = wb.active
wide.title = "Wide"
wide.append([f"c{i}" for i in range(70)])
wide.append(["x" * 10 for _ in range(70)])
texts = wb.create_sheet("Texts")
texts.append(["id", "name"])
texts.append(["abc", "first"])
texts.append(["7", "second"])
texts.append(["def", "third"])
wb.save(f"{out}/refused.xlsx")

# A workbook whose second sheet is damaged (its part cut short): the workbook opens, that
# sheet's rows cannot be read.
wb = openpyxl.Workbook()
good = wb.active
good.title = "Texts"
good.append(["id", "name"])
good.append([1, "first"])
broken = wb.create_sheet("Broken")
broken.append(["id", "name"])
for i in range(1, 50):
    broken.append([i, f"row {i}"])
wb.save(f"{out}/damaged_sheet.xlsx")
with zipfile.ZipFile(f"{out}/damaged_sheet.xlsx") as source:
    parts = {info.filename: source.read(info.filename) for info in source.infolist()}
part = parts["xl/worksheets/sheet2.xml"]
parts["xl/worksheets/sheet2.xml"] = part[: len(part) // 2]
with zipfile.ZipFile(f"{out}/damaged_sheet.xlsx", "w", zipfile.ZIP_DEFLATED) as target:
    for name, data in parts.items():
        target.writestr(name, data)

# Values that must arrive as the readers read them: durations ([h]:mm:ss, negative too), a
# column of times of day and dates, date-times shown by a time-only format, numbers whose
# every digit counts (a computed 0.1+0.2, 1/3 also as a formula's cached value, 2^53), the
# largest double (which the .xlsx writers round past the range of a double), a text of
# several lines, emoji. By xlsxwriter and xlwt in the 1904 date system, by openpyxl in the
# 1900 one, and by LibreOffice from xlsxwriter's book and from xlwt's.
ARRIVAL_HEAD = ["id", "span", "clock", "shown", "number", "largest", "text"]
ARRIVAL_ROWS = [
    [1, datetime.timedelta(hours=25, minutes=30), datetime.time(8, 30),
     datetime.datetime(2023, 7, 14, 9, 5, 7), 0.1 + 0.2, 1.7976931348623157e308,
     "Main St 1\r\nSpringfield\nUSA"],
    [2, datetime.timedelta(minutes=45), datetime.datetime(2024, 2, 29, 13, 45, 30),
     datetime.datetime(2024, 2, 29), ("=1/3", 1 / 3), None, "emoji \U0001F642 \U0001F600 ok"],
    [3, datetime.timedelta(hours=838, minutes=59, seconds=59), datetime.time(23, 59, 59),
     datetime.datetime(1999, 12, 31, 23, 59, 59), 2.0 ** 53, None, "Grüße 東京 Ελληνικά"],
    [4, -datetime.timedelta(hours=1, minutes=30), datetime.datetime(1999, 12, 31),
     datetime.datetime(2100, 3, 1, 6, 0, 0), 0.1, None, "tab\there 'q' \\ \"d\""],
    [5, None, None, None, 1e-5, None, "plain"],
]
ARRIVAL_FORMATS = {datetime.timedelta: "[h]:mm:ss", datetime.time: "hh:mm:ss",
                   datetime.datetime: "yyyy-mm-dd hh:mm:ss"}


def arrival_format(column, value):
    """The shown column's date-times have a time-only format."""
    return "hh:mm" if column == 3 else ARRIVAL_FORMATS.get(type(value))


def serial(value, date_1904):
    """The serial of a date, time or duration in the date system."""
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second) / 86400
    epoch = datetime.datetime(1904, 1, 1) if date_1904 else datetime.datetime(1899, 12, 30)
    return (value - epoch).total_seconds() / 86400


def arrival_cells():
    """The arrival rows' cells that hold a value: row (the header is row 0), column, value and
    number format (None for a plain number or text)."""
    for r, row in enumerate(ARRIVAL_ROWS, start=1):
        for c, value in enumerate(row):
            if value is not None:
                yield r, c, value, arrival_format(c, value)


book = xlsxwriter.Workbook(f"{out}/arrival_xlsxwriter.xlsx", {"date_1904": True})
ws = book.add_worksheet("Values")
ws.write_row(0, 0, ARRIVAL_HEAD)
for r, c, value, shown in arrival_cells():
    if isinstance(value, tuple):
        ws.write_formula(r, c, value[0], None, value[1])
    elif shown:
        ws.write_number(r, c, serial(value, True), book.add_format({"num_format": shown}))
    else:
        ws.write(r, c, value)
book.close()

wb = xlwt.Workbook(encoding="utf-8")
wb.set_dates_1904(True)
ws = wb.add_sheet("Values")
for c, value in enumerate(ARRIVAL_HEAD):
    ws.write(0, c, value)
for r, c, value, shown in arrival_cells():
    if isinstance(value, tuple):
        ws.write(r, c, value[1])
    elif shown:
        ws.write(r, c, serial(value, True), xlwt.easyxf(num_format_str=shown))
    else:
        ws.write(r, c, value)
wb.save(f"{out}/arrival_xlwt.xls")

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Values"
ws.append(ARRIVAL_HEAD)
for r, c, value, shown in arrival_cells():
    cell = ws.cell(r + 1, c + 1)
    cell.value = value[1] if isinstance(value, tuple) else value
    if shown:
        cell.number_format = shown
wb.save(f"{out}/arrival_openpyxl.xlsx")

# LibreOffice's .xls of three of them and its .xlsx of xlwt's 1904 book.
profile = tempfile.mkdtemp(prefix="lo-screens-")
os.makedirs(f"{out}/lo")
try:
    for target, sources in [("xls", ["sheets_openpyxl.xlsx", "conversion_openpyxl.xlsx",
                                     "arrival_xlsxwriter.xlsx"]),
                            ("xlsx", ["arrival_xlwt.xls"])]:
        subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{profile}",
                        "--convert-to", target, "--outdir", f"{out}/lo"] +
                       [f"{out}/{source}" for source in sources],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
finally:
    shutil.rmtree(profile, ignore_errors=True)
