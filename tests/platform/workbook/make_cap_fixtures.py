"""Writes workbooks whose one text cell holds as much text as a cell may (1 MiB of UTF-8) or a
byte more: inline in the cell (.xlsx as openpyxl writes it, .xlsb) and as a shared string
(.xlsb). openpyxl cuts a text to what a spreadsheet program holds, so its .xlsx gets the text
in a place-holder's stead.

Usage: make_cap_fixtures.py OUTDIR
"""
import os
import sys
import zipfile

import openpyxl

from make_xlsb_fixtures import xlsb

CAP = 1 << 20

if __name__ == "__main__":
    out = sys.argv[1]
    texts = {"at": "x" * CAP, "past": "x" * (CAP + 1),
             "wide_at": "\u00e9" * (CAP // 2), "wide_past": "\u00e9" * (CAP // 2) + "x"}
    for name, text in texts.items():
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "S"
        ws.append(["t"])
        ws.append(["PLACEHOLDER"])
        wb.save(f"{out}/{name}.tmp")
        with zipfile.ZipFile(f"{out}/{name}.tmp") as source, \
                zipfile.ZipFile(f"{out}/{name}.xlsx", "w", zipfile.ZIP_DEFLATED) as book:
            for item in source.infolist():
                part = source.read(item.filename)
                part = part.replace(b"PLACEHOLDER", text.encode("utf-8"))
                book.writestr(item.filename, part)
        os.remove(f"{out}/{name}.tmp")
        for kind in ("st", "isst"):
            xlsb(f"{out}/{name}_{kind}.xlsb", False,
                 [("S", 0, {0: [(0, 0, "isst", "t")], 1: [(0, 0, kind, text)]}, [])])
