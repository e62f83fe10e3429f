"""Writes sheets at their format's last row and column and one row or column past them, into
OUTDIR/limits: .xlsx sheets with row and cell numbers written and implied, a part inflating
far past the last row, and .xls sheets of BIFF8 (xlwt) and of BIFF5 (Gnumeric) whose one cell
at the limit is moved one past it. (The .xlsb ones come from make_xlsb_fixtures.py.)

Usage: make_limit_fixtures.py OUTDIR
"""
import os
import struct
import sys
import zipfile

import openpyxl
import xlwt

from make_excel95_fixtures import gnumeric_excel95

out = os.path.join(sys.argv[1], "limits")
os.makedirs(out, exist_ok=True)

ROWS, COLUMNS = 1048576, 16384

PACKAGE = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
        'package/2006/content-types"><Default Extension="rels" ContentType="application/'
        'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType='
        '"application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName='
        '"/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.spreadsheetml.worksheet+xml"/></Types>',
    "_rels/.rels":
        '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
        'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://'
        'schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml":
        '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.'
        'org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/'
        'officeDocument/2006/relationships"><sheets><sheet name="Big" sheetId="1" r:id="rId1"/>'
        '</sheets></workbook>',
    "xl/_rels/workbook.xml.rels":
        '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
        'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://'
        'schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
        'Target="worksheets/sheet1.xml"/></Relationships>',
}
HEAD = (b'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.'
        b'org/spreadsheetml/2006/main"><sheetData>')
TAIL = b"</sheetData></worksheet>"


def xlsx(name, *chunks, repeat=1):
    """A one-sheet package whose sheet's data is the chunks, the last one repeated."""
    with zipfile.ZipFile(f"{out}/{name}.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
        for part, text in PACKAGE.items():
            z.writestr(part, text)
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as sheet:
            sheet.write(HEAD)
            for chunk in chunks[:-1]:
                sheet.write(chunk)
            block = chunks[-1] * 4096
            for _ in range(repeat // 4096):
                sheet.write(block)
            sheet.write(chunks[-1] * (repeat % 4096))
            sheet.write(TAIL)


row = b"<row><c><v>1</v></c></row>"
cell = b"<c><v>1</v></c>"
for past in (0, 1):
    tag = "past" if past else "at"
    xlsx(f"{tag}_numbered_row", b'<row r="%d"><c r="B%d"><v>1</v></c></row>' %
         (ROWS + past, ROWS + past))
    xlsx(f"{tag}_implied_row", row, repeat=ROWS + past)
    xlsx(f"{tag}_numbered_column",
         b'<row r="1"><c r="%s1"><v>1</v></c></row>' % (b"XFE" if past else b"XFD"))
    xlsx(f"{tag}_implied_column", b"<row>", cell * (COLUMNS + past), b"</row>")
# A row repeating its first cell once more than a sheet has columns.
xlsx("repeated_cell", b'<row r="1">', b'<c r="A1"><v>1</v></c>' * (COLUMNS + 1), b"</row>")
# A few hundred kB that inflate to four times the rows a sheet holds, none numbered.
xlsx("bomb", b'<row><c t="inlineStr"><is><t>Head</t></is></c></row>', row, repeat=4 * ROWS)


def moved(data, value, offset, to):
    """The bytes with the NUMBER record of the one cell holding `value` changed: its row
    (offset 0) or column (offset 2) set to `to`."""
    at = data.index(struct.pack("<d", value)) - 10
    assert data[at:at + 4] == struct.pack("<HH", 0x0203, 14)
    return data[:at + 4 + offset] + struct.pack("<H", to) + data[at + 6 + offset:]


# BIFF8 rows are numbered in 16 bits: only a column can pass its limit.
LAST_ROW, LAST_COLUMN = 1234.56789, 9876.54321
book = xlwt.Workbook()
sheet = book.add_sheet("Big")
sheet.write(65535, 0, LAST_ROW)
sheet.write(0, 255, LAST_COLUMN)
book.save(f"{out}/at_limits_biff8.xls")
data = open(f"{out}/at_limits_biff8.xls", "rb").read()
open(f"{out}/past_column_biff8.xls", "wb").write(moved(data, LAST_COLUMN, 2, 256))

# BIFF5 as Gnumeric writes it, from a workbook with cells at its last row and column.
source = openpyxl.Workbook()
source.active.title = "Big"
source.active.cell(16384, 1, LAST_ROW)
source.active.cell(1, 256, LAST_COLUMN)
data = gnumeric_excel95(source)
open(f"{out}/at_limits_biff5.xls", "wb").write(data)
open(f"{out}/past_row_biff5.xls", "wb").write(moved(data, LAST_ROW, 0, 16384))
open(f"{out}/past_column_biff5.xls", "wb").write(moved(data, LAST_COLUMN, 2, 256))
