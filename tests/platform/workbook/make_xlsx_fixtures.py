"""Writes the .xlsx fixtures of the workbook tests with openpyxl and xlsxwriter.

Usage: make_xlsx_fixtures.py OUTDIR
"""
import datetime
import sys

import openpyxl
import xlsxwriter
from openpyxl.chart import BarChart, Reference

out = sys.argv[1]
LONG_TEXT = "".join("word%05d " % i for i in range(1200))  # about 12,000 characters


def openpyxl_types():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["int", "float", "text", "bool", "date", "datetime", "time", "formula", "error"])
    ws.append([1, 12.5, "plain", True, datetime.date(2024, 1, 2),
               datetime.datetime(2024, 1, 2, 3, 4, 5), datetime.time(12, 30), "=A2+1", "#N/A"])
    ws.append([-7, 1e20, "\u0416\u0443\u043a \u6f22\u5b57 \u00e9\u00e8", False,
               datetime.date(1900, 3, 1), datetime.datetime(1999, 12, 31, 23, 59, 59),
               datetime.time(0, 0, 1), "=SUM(A2:A3)", "#DIV/0!"])
    ws.append([0, 0.1 + 0.2, "tab\there", None, None, None, None, None, "#REF!"])
    ws.append([123456789012345, 1e-5, LONG_TEXT, True])
    ws["K1"] = "merged"
    ws.merge_cells("K1:L2")
    ws.column_dimensions["C"].width = 30
    ws["A7"].number_format = "0.00"  # formatting only
    hidden = wb.create_sheet("Hidden one")
    hidden.sheet_state = "hidden"
    hidden["A1"] = "secret"
    wb.create_sheet("O'Brien")["B2"] = "apostrophe"
    wb.create_sheet("Q1$Plan")["A1"] = "dollar"
    very = wb.create_sheet("Very")
    very.sheet_state = "veryHidden"
    cs = wb.create_chartsheet("Chart")
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=5), titles_from_data=True)
    cs.add_chart(chart)
    wb.create_sheet("Empty")
    wb.save(f"{out}/openpyxl_types.xlsx")


def xlsxwriter_book(name, date_1904):
    wb = xlsxwriter.Workbook(f"{out}/{name}", {"date_1904": date_1904})
    ws = wb.add_worksheet("Serials")
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    dt = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    elapsed = wb.add_format({"num_format": "[h]:mm:ss"})
    money = wb.add_format({"num_format": "\"$\"#,##0.00"})
    builtin = wb.add_format({"num_format": 14})
    ws.write_row(0, 0, ["serial", "as date", "as datetime", "elapsed", "builtin", "money"])
    for row, serial in enumerate([1, 59, 60, 61, 0.5, 45292.25, 1.0625], start=1):
        ws.write_number(row, 0, serial)
        ws.write_number(row, 1, serial, date)
        ws.write_number(row, 2, serial, dt)
        ws.write_number(row, 3, serial, elapsed)
        ws.write_number(row, 4, serial, builtin)
        ws.write_number(row, 5, serial, money)
    f = wb.add_worksheet("Formulas")
    f.write_row(0, 0, ["n", "s", "b", "e"])
    f.write_formula(1, 0, "=1+1", None, 2)
    f.write_formula(1, 1, '="a"&"b"', None, "ab")
    f.write_formula(1, 2, "=TRUE()", None, True)
    f.write_formula(1, 3, "=1/0", None, "#DIV/0!")
    rich = wb.add_worksheet("Rich text")
    bold = wb.add_format({"bold": True})
    rich.write_rich_string(0, 0, "plain ", bold, "bold", " end")
    rich.write_string(1, 0, "under_score _x0041_ literal")
    rich.write_string(2, 0, "line\nbreak")
    rich.write_string(3, 0, LONG_TEXT)
    wb.close()


def header_book():
    wb = xlsxwriter.Workbook(f"{out}/headers.xlsx")
    ws = wb.add_worksheet("My Sheet")
    heads = ["Name", "name", "NAME1", None, "a\nb", "x" * 70, "x" * 64, 45292, True]
    for col, h in enumerate(heads):
        if h is not None:
            ws.write(2, col + 1, h)
    ws.write_string(3, 1, "a" * 255)
    ws.write_string(4, 2, "b" * 256)
    ws.write_number(5, 3, 1.5)
    ws.write_blank(10, 20, None, wb.add_format({"bold": True}))
    wb.close()


def openpyxl_iso_dates():
    """Dates stored as ISO 8601 texts (t="d") instead of serials."""
    wb = openpyxl.Workbook(iso_dates=True)
    ws = wb.active
    ws.append(["date", "datetime"])
    ws.append([datetime.date(2024, 2, 29), datetime.datetime(1999, 12, 31, 23, 59, 59)])
    ws.append([datetime.date(1900, 3, 1), datetime.datetime(2024, 1, 2, 3, 4, 5)])
    wb.save(f"{out}/iso_dates.xlsx")


openpyxl_types()
openpyxl_iso_dates()
xlsxwriter_book("serials1900.xlsx", False)
xlsxwriter_book("serials1904.xlsx", True)
header_book()


def rewritten(source, target, change):
    """A copy of a package with every XML part passed through change(name, text), which
    gives the new text, or bytes when it encodes the part itself."""
    import zipfile
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename.endswith((".xml", ".rels")):
                data = change(item.filename, data.decode("utf-8"))
                if isinstance(data, str):
                    data = data.encode("utf-8")
            dst.writestr(item, data)


STRICT = [
    ("http://schemas.openxmlformats.org/spreadsheetml/2006/main",
     "http://purl.oclc.org/ooxml/spreadsheetml/main"),
    ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
     "http://purl.oclc.org/ooxml/officeDocument/relationships"),
]


def to_strict(name, text):
    for old, new in STRICT:
        text = text.replace(old, new)
    return text


BOMB = ('<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
        '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>')


def with_doctype(name, text):
    if name != "xl/worksheets/sheet1.xml":
        return text
    at = text.index("?>") + 2
    return text[:at] + BOMB + text[at:].replace(">plain<", ">&c;<", 1)


def without_references(name, text):
    """Cells and rows without their r attributes, as some writers store them."""
    import re
    if not name.startswith("xl/worksheets/"):
        return text
    return re.sub(r' r="[A-Z]*[0-9]+"', "", text)


rewritten(f"{out}/serials1900.xlsx", f"{out}/strict.xlsx", to_strict)
rewritten(f"{out}/serials1900.xlsx", f"{out}/doctype.xlsx", with_doctype)
rewritten(f"{out}/serials1900.xlsx", f"{out}/no_refs.xlsx", without_references)


def streamed_part(name):
    return name.startswith("xl/worksheets/") or name == "xl/sharedStrings.xml"


def prefixed(name, text):
    """Sheets and shared strings with prefixed element names, single-quoted attributes, CR LF
    line ends, a comment and a processing instruction, as other writers may store them."""
    import re
    if not streamed_part(name):
        return text
    text = text.replace(' xmlns="', ' xmlns:x="', 1)
    text = re.sub(r"<(/?)(?=[A-Za-z])", r"<\1x:", text)
    text = re.sub(r"<x:[^>]*>", lambda m: m.group(0).replace('"', "'"), text)
    at = text.index("?>") + 2
    return text[:at] + "\r\n<!-- written by hand -->\r\n<?tabulon test?>\r\n" + text[at:]


def latin1(name, text):
    """Sheets and shared strings in ISO-8859-1, other characters as character references."""
    import re
    if not streamed_part(name):
        return text
    text = re.sub(r"^<\?xml[^>]*\?>", "", text)
    # Letters the writer stored as references are stored as they are, Latin-1 ones as bytes.
    text = re.sub(r"&#([0-9]+);",
                  lambda m: chr(int(m.group(1))) if int(m.group(1)) >= 0xA0 else m.group(0), text)
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>' + text).encode(
        "latin-1", "xmlcharrefreplace")


def broken(part, old, new):
    def change(name, text):
        return text.replace(old, new, 1) if name == part else text
    return change


rewritten(f"{out}/serials1900.xlsx", f"{out}/prefixed.xlsx", prefixed)
rewritten(f"{out}/openpyxl_types.xlsx", f"{out}/latin1.xlsx", latin1)
rewritten(f"{out}/serials1900.xlsx", f"{out}/bad_sheet.xlsx",
          broken("xl/worksheets/sheet1.xml", "</row>", "</rov>"))
rewritten(f"{out}/serials1900.xlsx", f"{out}/bad_strings.xlsx",
          broken("xl/sharedStrings.xml", "</t>", "&nbsp;</t>"))


def long_sheet(name, text):
    """Sheet 1 with 40,000 more rows of numbers after its own."""
    if name != "xl/worksheets/sheet1.xml":
        return text
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r * 7919 % 100003}</v></c></row>'
                   for r in range(1000, 41000))
    return text.replace("</sheetData>", rows + "</sheetData>", 1)


def damage_tail(path, part):
    """Flips bytes near the end of a part's compressed data."""
    import struct
    import zipfile
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(part)
    with open(path, "r+b") as f:
        f.seek(info.header_offset + 26)
        name_length, extra_length = struct.unpack("<HH", f.read(4))
        end = info.header_offset + 30 + name_length + extra_length + info.compress_size
        f.seek(end - 64)
        data = f.read(32)
        f.seek(end - 64)
        f.write(bytes(b ^ 0x55 for b in data))


rewritten(f"{out}/iso_dates.xlsx", f"{out}/iso_fraction.xlsx",
          lambda name, text: text.replace("T03:04:05<", "T03:04:05.6<"))
rewritten(f"{out}/serials1900.xlsx", f"{out}/damaged_tail.xlsx", long_sheet)
damage_tail(f"{out}/damaged_tail.xlsx", "xl/worksheets/sheet1.xml")
