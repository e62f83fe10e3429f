"""Writes OUTDIR/excel95.xls: an Excel 95 workbook as Gnumeric writes it, with each worksheet's
BOF record then naming version 0x0600 while the globals' names 0x0500, as Excel 95 itself
writes them.

Usage: make_excel95_fixtures.py OUTDIR
"""
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import openpyxl

BOF = 0x0809
BIFF5, BIFF8 = 0x0500, 0x0600
WORKSHEET = 0x0010


def gnumeric_excel95(book):
    """The bytes of the openpyxl workbook `book` as Gnumeric writes it for Excel 95."""
    work = tempfile.mkdtemp(prefix="excel95-")
    try:
        book.save(f"{work}/source.xlsx")
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff7",
                        f"{work}/source.xlsx", f"{work}/gnumeric.xls"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return open(f"{work}/gnumeric.xls", "rb").read()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def excel95_pairing(data):
    """The bytes with every worksheet BOF record of BIFF5 set to BIFF8's version; the records
    are found by their bytes, which nothing else in these small files repeats."""
    sheet_bof = struct.pack("<HHHH", BOF, 8, BIFF5, WORKSHEET)
    count = data.count(sheet_bof)
    assert count >= 2, count
    return data.replace(sheet_bof, struct.pack("<HHHH", BOF, 8, BIFF8, WORKSHEET))


if __name__ == "__main__":
    out = sys.argv[1]
    source = openpyxl.Workbook()
    sales = source.active
    sales.title = "Sales 95"
    sales.append(["Item", "Amount", "When", "Code", "Note"])
    sales.append(["Gr\u00fc\u00dfe", 12.5, datetime.datetime(2024, 3, 5), "007",
                  "caf\u00e9 cr\u00e8me"])
    sales.append(["plain", -3, datetime.datetime(1999, 12, 31, 23, 59, 59), "0100",
                  "x" * 240])
    notes = source.create_sheet("Notes")
    notes.append(["Text", "Flag"])
    notes.append(["\u00c6r\u00f8 \u00a7 \u00bd", True])
    data = gnumeric_excel95(source)
    open(os.path.join(out, "excel95.xls"), "wb").write(excel95_pairing(data))
