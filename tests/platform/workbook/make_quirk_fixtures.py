"""Writes workbooks with the quirks of files that other programs wrote into OUTDIR/quirks: an
embedded chart's cached values inside a sheet, BIFF8 in a stream named "Book", BIFF5 texts in
code pages whose converters hold letters back, a FORMAT record one byte short, sheet entries of
an early .xlsb writer, ISO cells holding a time alone, a package storing a part twice, and
Excel 2-4 worksheets. Each is built here, byte by byte where no program here writes it.

Usage: make_quirk_fixtures.py OUTDIR
"""
import datetime
import os
import struct
import sys
import unicodedata
import warnings
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

from biff_build import (BIFF5, BIFF8, CHART, GLOBALS, WORKSHEET, biff8_fonts, biff8_sst,
                        biff8_xf, bof, book, cell, compound_file, eof, rec, text8,
                        ustr8, ustr16)
from make_xlsb_fixtures import wide, xlsb

out = os.path.join(sys.argv[1], "quirks")
os.makedirs(out, exist_ok=True)

# Cell formats of the BIFF8 books: 15 style formats, then the general cell format (15) and one
# per number format below.
GENERAL_XF = 15


def biff8_globals(sheets, strings, formats=(), sheet_kinds=None, extra=b""):
    """globals_of(offsets) for book(): sheets are (name, visibility); `formats` are FORMAT
    records whose cell formats follow the general one."""
    def globals_of(offsets):
        g = bof(BIFF8, GLOBALS) + rec(0x0042, struct.pack("<H", 1200))
        g += rec(0x0022, struct.pack("<H", 0)) + biff8_fonts()
        g += b"".join(record for _, record in formats)
        g += b"".join(biff8_xf(0, True) for _ in range(15)) + biff8_xf(0, False)
        g += b"".join(biff8_xf(number_format, False) for number_format, _ in formats)
        g += extra
        for i, ((name, visibility), offset) in enumerate(zip(sheets, offsets)):
            kind = sheet_kinds[i] if sheet_kinds else 0
            g += rec(0x0085, struct.pack("<IBB", offset, visibility, kind) + ustr8(name))
        return g + biff8_sst(strings) + eof()
    return globals_of


def label_sst(r, c, index, xf=GENERAL_XF):
    return rec(0x00FD, cell(r, c, xf) + struct.pack("<I", index))


def number(r, c, value, xf=GENERAL_XF):
    return rec(0x0203, cell(r, c, xf) + struct.pack("<d", value))


def window2():
    return rec(0x023E, struct.pack("<HHHHHHI", 0x06B6, 0, 0, 0x40, 0, 0, 0))


def chart_in_sheet():
    """A sheet with an embedded chart: the chart's substream, nested in the sheet's, caches the
    series values as cell records, some where the sheet has cells, some below its last row."""
    strings = ["Region", "Units", "Price", "North", "South", "East", "Notes", "plain"]
    sales = bof(BIFF8, WORKSHEET) + rec(0x0200, struct.pack("<IIHHH", 0, 4, 0, 3, 0))
    sales += label_sst(0, 0, 0) + label_sst(0, 1, 1) + label_sst(0, 2, 2)
    for r, (region, units, price) in enumerate([(3, 12, 2.5), (4, 7, 3.25), (5, 30, 1.75)], 1):
        sales += label_sst(r, 0, region) + number(r, 1, units) + number(r, 2, price)
    # OBJ (a chart), then the chart's substream.
    sales += rec(0x005D, struct.pack("<HHHH", 0x15, 0x12, 5, 1) + bytes(14) + bytes(4))
    chart = bof(BIFF8, CHART) + rec(0x1002, bytes(16))  # CHART
    chart += rec(0x1003, struct.pack("<HHHHHH", 1, 1, 3, 3, 1, 0))  # SERIES
    chart += number(0, 0, 99) + number(2, 1, 1000) + number(10, 0, 7) + number(11, 2, 8)
    chart += rec(0x0204, cell(0, 1, GENERAL_XF) + ustr16("Series 1"))  # LABEL
    chart += rec(0x0205, cell(12, 1, GENERAL_XF) + b"\x01\x00")  # BOOLERR
    chart += rec(0x00BD, struct.pack("<HH", 13, 0) + struct.pack("<HI", GENERAL_XF, (5 << 2) | 2)
                 * 2 + struct.pack("<H", 1))  # MULRK
    sales += chart + eof() + window2() + eof()
    notes = bof(BIFF8, WORKSHEET) + label_sst(0, 0, 6) + label_sst(1, 0, 7) + eof()
    stream = book(biff8_globals([("Sales", 0), ("Notes", 0)], strings), [sales, notes])
    return compound_file("Workbook", stream)


def biff8_in_book():
    """BIFF8 records in a stream named "Book", as some programs write them."""
    strings = ["Name", "Stadt", "Grüße", "Ærø", "Данные и текст", "東京"]
    first = bof(BIFF8, WORKSHEET) + label_sst(0, 0, 0) + label_sst(0, 1, 1)
    first += label_sst(1, 0, 2) + label_sst(1, 1, 4) + label_sst(2, 0, 3) + label_sst(2, 1, 5)
    first += eof()
    second = bof(BIFF8, WORKSHEET) + number(0, 0, 42.5) + eof()
    stream = book(biff8_globals([("Übersicht", 0), ("Данные", 1)], strings), [first, second])
    return compound_file("Book", stream)


def encoded(text, cp):
    """Text in code page cp; a letter the page lacks goes as its nearest precomposed base and
    the combining marks that remain (as Vietnamese is written in code page 1258)."""
    data = b""
    for ch in unicodedata.normalize("NFC", text):
        try:
            data += ch.encode(cp)
            continue
        except UnicodeEncodeError:
            pass
        base, *marks = unicodedata.normalize("NFD", ch)
        for m in marks:
            letter = unicodedata.normalize("NFC", base + m)
            if len(letter) == 1 and letter.encode(cp, "replace") != b"?":
                rest = list(marks)
                rest.remove(m)
                data += letter.encode(cp) + "".join(rest).encode(cp)
                break
        else:
            data += (base + "".join(marks)).encode(cp)
    return data


def biff5_in_code_page(cp, names, texts):
    """A BIFF5 workbook in code page cp, sheets `names` with the rows of texts `texts` (the
    converters of 1255 and 1258 hold a letter back until they see what follows it)."""
    def label(r, c, text):
        data = encoded(text, f"cp{cp}")
        return rec(0x0204, cell(r, c, GENERAL_XF) + struct.pack("<H", len(data)) + data)

    fonts = b"".join(rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0)
                         + text8("Arial", "ascii")) for _ in range(5))
    xfs = b"".join(rec(0x00E0, struct.pack("<HHHHHHHH", 0, 0, 0xFFF5 if i < 15 else 0x0001,
                                            0, 0, 0, 0, 0)) for i in range(16))

    def globals_of(offsets):
        g = bof(BIFF5, GLOBALS) + rec(0x0042, struct.pack("<H", cp)) + fonts + xfs
        for name, offset in zip(names, offsets):
            data = encoded(name, f"cp{cp}")
            g += rec(0x0085, struct.pack("<IBBB", offset, 0, 0, len(data)) + data)
        return g + eof()

    sheets = []
    for rows in texts:
        s = bof(BIFF5, WORKSHEET)
        for r, row in enumerate(rows):
            for c, text in enumerate(row):
                s += label(r, c, text)
        sheets.append(s + eof())
    return compound_file("Book", book(globals_of, sheets))


def short_format():
    """A FORMAT record one byte short of the text it announces; the formats after it are whole."""
    broken = struct.pack("<H", 164) + ustr16("#,##0.000")
    formats = [(164, rec(0x041E, broken[:-1])),
               (165, rec(0x041E, struct.pack("<H", 165) + ustr16("yyyy\\-mm\\-dd")))]
    strings = ["weight", "day"]
    sheet = bof(BIFF8, WORKSHEET) + label_sst(0, 0, 0) + label_sst(0, 1, 1)
    sheet += number(1, 0, 12.5, GENERAL_XF + 1) + number(1, 1, 45292, GENERAL_XF + 2)
    sheet += number(2, 0, 0.125, GENERAL_XF + 1) + number(2, 1, 45293.5, GENERAL_XF + 2) + eof()
    return compound_file("Workbook", book(biff8_globals([("Weights", 0)], strings, formats),
                                          [sheet]))


def early_sheet_entry(state, tab, rel_id, name):
    """A sheet's entry as early .xlsb writers made it: eight bytes before the tab id."""
    return struct.pack("<III", state, 0, tab) + wide(rel_id) + wide(name)


# The sheets of the early .xlsb workbook, and the same cells for openpyxl's twin of it.
EARLY_SHEETS = [
    ("Umsatz 2024", 0, [["Monat", "Menge", "Preis", "Bezahlt", "Tag"],
                        ["Januar", 12, 2.5, True, datetime.datetime(2024, 1, 31)],
                        ["Februar", -3, 1e-5, False, datetime.datetime(2024, 2, 29)]]),
    ("Zweites Blatt", 1, [["nur", "hier"], ["ein", 1]]),
    ("Leer", 0, []),
]


def early_xlsb():
    sheets = []
    for name, state, rows in EARLY_SHEETS:
        cells = {}
        for r, row in enumerate(rows):
            cells[r] = []
            for c, v in enumerate(row):
                if isinstance(v, bool):
                    cells[r].append((c, 0, "bool", int(v)))
                elif isinstance(v, datetime.datetime):
                    cells[r].append((c, 1, "real", float((v - datetime.datetime(1899, 12, 30)).days)))
                elif isinstance(v, (int, float)):
                    cells[r].append((c, 0, "real", float(v)))
                else:
                    cells[r].append((c, 0, "isst", v))
        sheets.append((name, state, cells, []))
    xlsb(f"{out}/early_sheets.xlsb", False, sheets, early_sheet_entry)
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for name, state, rows in EARLY_SHEETS:
        ws = wb.create_sheet(name)
        ws.sheet_state = ["visible", "hidden"][state]
        for row in rows:
            ws.append(row)
    wb.save(f"{out}/early_sheets_twin.xlsx")
    # An entry that neither layout reads: its name cannot be told.
    xlsb(f"{out}/unreadable_sheet_entry.xlsb", False, sheets,
         lambda state, tab, rel_id, name: struct.pack("<II", state, tab) + b"\x07\x00")


def time_only(name, epoch):
    """ISO cells (t="d") holding a time of day alone, as openpyxl writes times."""
    wb = openpyxl.Workbook(iso_dates=True)
    wb.epoch = epoch
    ws = wb.active
    ws.title = "Times"
    ws.append(["what", "at"])
    ws.append(["start", datetime.time(13, 45)])
    ws.append(["first second", datetime.time(0, 0, 1)])
    ws.append(["last second", datetime.time(23, 59, 59)])
    ws.append(["with a date", datetime.datetime(2024, 3, 1, 10, 20, 30)])
    ws.append(["written with T", datetime.time(8, 30)])
    ws.append(["a day", datetime.date(2024, 2, 29)])
    wb.save(f"{out}/{name}")
    # The form with a leading "T", which other writers use.
    with zipfile.ZipFile(f"{out}/{name}") as z:
        parts = {i.filename: z.read(i.filename) for i in z.infolist()}
    sheet = "xl/worksheets/sheet1.xml"
    parts[sheet] = parts[sheet].replace(b"<v>08:30:00</v>", b"<v>T08:30:00</v>")
    assert b"T08:30:00" in parts[sheet]
    with zipfile.ZipFile(f"{out}/{name}", "w", zipfile.ZIP_DEFLATED) as z:
        for part, data in parts.items():
            z.writestr(part, data)


def part_stored_twice():
    """A package holding its sheet twice, with different cells in each copy."""
    wb = openpyxl.Workbook()
    wb.active.title = "Data"
    wb.active.append(["first copy"])
    wb.save(f"{out}/twice.xlsx")
    with zipfile.ZipFile(f"{out}/twice.xlsx") as z:
        parts = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    sheet = "xl/worksheets/sheet1.xml"
    with warnings.catch_warnings(), zipfile.ZipFile(f"{out}/twice.xlsx", "w") as z:
        warnings.simplefilter("ignore")  # the duplicate name is the point
        for part, data in parts:
            z.writestr(part, data)
            if part == sheet:
                z.writestr(part, data.replace(b"first copy", b"second copy"))


def excel_2_to_4():
    """Worksheets of Excel 2.x, 3.0 and 4.0 and a workbook of 4.0: bare record streams."""
    biff2 = struct.pack("<HHHH", 0x0009, 4, 0x0002, 0x0010)
    biff2 += struct.pack("<HHHHHH", 0x0000, 8, 0, 1, 0, 1)  # DIMENSIONS
    biff2 += struct.pack("<HHHH", 0x0003, 15, 0, 0) + bytes(3) + struct.pack("<d", 1.5)  # NUMBER
    biff2 += struct.pack("<HH", 0x000A, 0)
    open(f"{out}/excel2.xls", "wb").write(biff2)
    for version, name, kind in [(0x0209, "excel3.xls", 0x0010), (0x0409, "excel4.xls", 0x0010),
                                (0x0409, "excel4_workbook.xls", 0x0100)]:
        data = struct.pack("<HHHHH", version, 6, 0, kind, 0)
        data += struct.pack("<HH", 0x0203, 14) + struct.pack("<HHH", 0, 0, 15)
        data += struct.pack("<d", 2.5) + struct.pack("<HH", 0x000A, 0)
        open(f"{out}/{name}", "wb").write(data)


open(f"{out}/chart_in_sheet.xls", "wb").write(chart_in_sheet())
open(f"{out}/biff8_in_book.xls", "wb").write(biff8_in_book())
open(f"{out}/codepage1258.xls", "wb").write(biff5_in_code_page(
    1258, ["Tiếng Việt", "Bảng"],
    [[["Tên", "Thành phố"], ["Nguyễn Văn Anh", "Hà Nội"], ["Trần Thị Bích", "Huế"]],
     [["Ghi chú"], ["Cảm ơn"]]]))
open(f"{out}/codepage1255.xls", "wb").write(biff5_in_code_page(
    1255, ["שלום", "גיליון"],
    [[["שם", "עיר"], ["דוד", "ירושלים"], ["שָׁלוֹם", "חיפה"]],
     [["הערה"], ["תודה"]]]))
open(f"{out}/short_format.xls", "wb").write(short_format())
early_xlsb()
time_only("time_only.xlsx", datetime.datetime(1899, 12, 30))
time_only("time_only1904.xlsx", CALENDAR_MAC_1904)
part_stored_twice()
excel_2_to_4()
