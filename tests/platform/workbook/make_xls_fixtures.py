"""Writes the .xls fixtures of the workbook tests with xlwt, plus hand-patched damaged and
encrypted copies.

Usage: make_xls_fixtures.py OUTDIR
"""
import datetime
import sys

import xlwt

out = sys.argv[1]
# Over 8,224 bytes, so the shared-string table continues in CONTINUE records; the Cyrillic tail
# makes the string switch from one-byte to two-byte characters across a seam.
LONG_TEXT = "".join("word%05d " % i for i in range(1100)) + "\u0416\u0443\u043a" * 2000


def xlwt_book(name, dates_1904):
    wb = xlwt.Workbook(encoding="utf-8")
    wb.dates_1904 = dates_1904
    ws = wb.add_sheet("Data")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    dt = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
    elapsed = xlwt.easyxf(num_format_str="[h]:mm:ss")
    money = xlwt.easyxf(num_format_str='"$"#,##0.00')
    heads = ["int", "float", "text", "bool", "date", "datetime", "elapsed", "money", "serial"]
    for c, h in enumerate(heads):
        ws.write(0, c, h)
    rows = [
        [1, 12.5, "plain", True, datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2, 3, 4, 5),
         1.0625, 10.25, 1],
        [-7, 1e20, "\u0416\u0443\u043a \u6f22\u5b57 \u00e9\u00e8", False, datetime.date(1900, 3, 1),
         datetime.datetime(1999, 12, 31, 23, 59, 59), 0.5, -3, 59],
        [0, 0.1 + 0.2, LONG_TEXT, None, None, None, None, None, 60],
        [123456789012345, 1e-5, "x" * 300, True, None, None, None, None, 61],
        [2 ** 29, -2 ** 29 - 1, "", None, None, None, None, None, 0.5],
    ]
    for r, values in enumerate(rows, start=1):
        for c, v in enumerate(values):
            if v is None:
                continue
            style = {4: date, 5: dt, 6: elapsed, 7: money, 8: date}.get(c)
            if style is not None:
                ws.write(r, c, v, style)
            else:
                ws.write(r, c, v)
    ws.write_merge(7, 8, 0, 1, "merged")
    ws.col(2).width = 256 * 30
    ws.write(9, 5, xlwt.Formula("A2+1"))
    hidden = wb.add_sheet("Hidden one")
    hidden.visibility = 1
    hidden.write(0, 0, "secret")
    wb.add_sheet("O'Brien").write(1, 1, "apostrophe")
    wb.add_sheet("Q1$Plan").write(0, 0, "dollar")
    wb.add_sheet("Empty")
    wb.save(f"{out}/{name}")


def patched(source, target, old, new):
    data = bytearray(open(source, "rb").read())
    at = data.find(old)
    assert at >= 0, (source, old)
    data[at:at + len(new)] = new
    open(target, "wb").write(bytes(data))


xlwt_book("xlwt_types.xls", False)
xlwt_book("xlwt_1904.xls", True)
# A FILEPASS record in place of WRITEACCESS (same size): the workbook is encrypted.
patched(f"{out}/xlwt_1904.xls", f"{out}/encrypted.xls", b"\x5c\x00\x70\x00", b"\x2f\x00")
# A compound file whose stream is an encrypted package (a password-protected .xlsx).
name = "EncryptedPackage".encode("utf-16-le") + b"\0\0"
patched(f"{out}/xlwt_1904.xls", f"{out}/encrypted_package.xlsx",
        "Workbook".encode("utf-16-le") + b"\0\0" + b"\0" * (len(name) - 18), name)
data = bytearray(open(f"{out}/encrypted_package.xlsx", "rb").read())
at = data.find(name)
data[at + 0x40] = len(name)
open(f"{out}/encrypted_package.xlsx", "wb").write(bytes(data))
whole = open(f"{out}/xlwt_types.xls", "rb").read()
open(f"{out}/truncated.xls", "wb").write(whole[: len(whole) * 2 // 3])
