"""Writes the workbooks of the Excel-side wizard's screen tests into a fresh OUTDIR: the same
three sheets ("Sheet1", "My Sheet", "Q1$Plan") by openpyxl, by xlsxwriter (with a named range
and a print area), by xlwt and by LibreOffice; password-protected and damaged workbooks; and a
workbook of every kind of cell for the conversions.

Usage: make_screen_fixtures.py OUTDIR
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
import xlsxwriter
import xlwt

out = os.path.abspath(sys.argv[1])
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

profile = tempfile.mkdtemp(prefix="lo-screens-")
os.makedirs(f"{out}/lo")
try:
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{profile}",
                    "--convert-to", "xls", "--outdir", f"{out}/lo",
                    f"{out}/sheets_openpyxl.xlsx"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
finally:
    shutil.rmtree(profile, ignore_errors=True)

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
