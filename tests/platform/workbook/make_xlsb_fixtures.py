"""Writes .xlsb fixtures record by record (no program here writes the format).

Usage: make_xlsb_fixtures.py OUTDIR
"""
import os
import struct
import sys
import zipfile


def varint(value, max_bytes):
    data = bytearray()
    for _ in range(max_bytes):
        b = value & 0x7F
        value >>= 7
        data.append(b | (0x80 if value else 0))
        if not value:
            break
    return bytes(data)


def record(rtype, payload=b""):
    return varint(rtype, 2) + varint(len(payload), 4) + payload


def wide(text):
    units = text.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def cell(col, style, rtype, value=b""):
    return record(rtype, struct.pack("<II", col, style) + value)


def short_cell(style, rtype, value=b""):
    """A cell record of a short form, which names no column: its column follows the previous
    cell's."""
    return record(rtype, struct.pack("<I", style) + value)


def rk_int(n):
    return struct.pack("<I", ((n << 2) | 2) & 0xFFFFFFFF)


def rk_float100(x):
    # x * 100 stored as an integer with the divide-by-100 flag.
    return struct.pack("<I", ((int(round(x * 100)) << 2) | 3) & 0xFFFFFFFF)


CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
{overrides}
</Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{}</Relationships>"""
REL = '<Relationship Id="{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/{}" Target="{}"/>'


def sheet_entry(state, tab, rel_id, name):
    """A sheet's entry in the workbook part: state, tab id, relationship id, name."""
    return struct.pack("<II", state, tab) + wide(rel_id) + wide(name)


def xlsb(path, date_1904, sheets, entry=sheet_entry):
    """sheets: list of (name, state, rows, merges); rows: {row: [(col, style, kind, value)]};
    entry makes a sheet's entry in the workbook part."""
    strings = []

    def sst(text):
        if text not in strings:
            strings.append(text)
        return strings.index(text)

    # Styles: 0 General, 1 built-in date (14), 2 custom date-time, 3 custom [h]:mm:ss, 4 currency.
    fmts = {164: "yyyy\\-mm\\-dd\\ hh:mm:ss", 165: "[h]:mm:ss", 166: '"$"#,##0.00'}
    xf_fmts = [0, 14, 164, 165, 166]
    styles = record(278)
    styles += record(615, struct.pack("<I", len(fmts)))
    for fid, code in fmts.items():
        styles += record(44, struct.pack("<H", fid) + wide(code))
    styles += record(616)
    styles += record(617, struct.pack("<I", len(xf_fmts)))
    for f in xf_fmts:
        styles += record(47, struct.pack("<HHHHHHHH", 0xFFFF, f, 0, 0, 0, 0, 0, 0))
    styles += record(618) + record(279)

    parts = {}
    book = record(131) + record(153, struct.pack("<II", 1 if date_1904 else 0, 0))
    book += record(143)
    rels = []
    for i, (sname, state, rows, merges) in enumerate(sheets, start=1):
        book += record(156, entry(state, i, f"rId{i}", sname))
        rels.append(REL.format(f"rId{i}", "worksheet", f"worksheets/sheet{i}.bin"))
        data = record(129) + record(147) + record(148)
        data += record(60, struct.pack("<IIIIH", 2, 3, 30 * 256, 0, 0))
        data += record(145)
        for r in sorted(rows):
            data += record(0, struct.pack("<IIHHBBB", r, 0, 300, 0, 0, 0, 0))
            for col, style, kind, value in rows[r]:
                if kind == "rk":
                    data += cell(col, style, 2, value)
                elif kind == "real":
                    data += cell(col, style, 5, struct.pack("<d", value))
                elif kind == "isst":
                    data += cell(col, style, 7, struct.pack("<I", sst(value)))
                elif kind == "st":
                    data += cell(col, style, 6, wide(value))
                elif kind == "bool":
                    data += cell(col, style, 4, bytes([value]))
                elif kind == "err":
                    data += cell(col, style, 3, bytes([value]))
                elif kind == "fnum":
                    data += cell(col, style, 9, struct.pack("<dH", value, 0) + struct.pack("<I", 0))
                elif kind == "fstr":
                    data += cell(col, style, 8, wide(value) + struct.pack("<HI", 0, 0))
                elif kind == "fbool":
                    data += cell(col, style, 10, bytes([value]) + struct.pack("<HI", 0, 0))
                elif kind == "ferr":
                    data += cell(col, style, 11, bytes([value]) + struct.pack("<HI", 0, 0))
                elif kind == "blank":
                    data += cell(col, style, 1)
                elif kind == "rstring":
                    data += cell(col, style, 62, b"\0" + wide(value))
                elif kind == "short_blank":
                    data += short_cell(style, 12)
                elif kind == "short_rk":
                    data += short_cell(style, 13, value)
                elif kind == "short_err":
                    data += short_cell(style, 14, bytes([value]))
                elif kind == "short_bool":
                    data += short_cell(style, 15, bytes([value]))
                elif kind == "short_real":
                    data += short_cell(style, 16, struct.pack("<d", value))
                elif kind == "short_st":
                    data += short_cell(style, 17, wide(value))
                elif kind == "short_isst":
                    data += short_cell(style, 18, struct.pack("<I", sst(value)))
                elif kind == "record":  # a record of the given type and payload
                    data += record(*value)
        data += record(146)
        if merges:
            data += record(177, struct.pack("<I", len(merges)))
            for r0, r1, c0, c1 in merges:
                data += record(176, struct.pack("<IIII", r0, r1, c0, c1))
            data += record(178)
        data += record(130)
        parts[f"xl/worksheets/sheet{i}.bin"] = data
    book += record(144) + record(132)
    n = len(sheets)
    rels.append(REL.format(f"rId{n + 1}", "styles", "styles.bin"))
    rels.append(REL.format(f"rId{n + 2}", "sharedStrings", "sharedStrings.bin"))
    sst_part = record(159, struct.pack("<II", len(strings), len(strings)))
    for s in strings:
        sst_part += record(19, b"\0" + wide(s))
    sst_part += record(160)

    overrides = ['<Override PartName="/xl/workbook.bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>',
                 '<Override PartName="/xl/styles.bin" ContentType="application/vnd.ms-excel.styles"/>',
                 '<Override PartName="/xl/sharedStrings.bin" ContentType="application/vnd.ms-excel.sharedStrings"/>']
    for i in range(1, n + 1):
        overrides.append(f'<Override PartName="/xl/worksheets/sheet{i}.bin" ContentType="application/vnd.ms-excel.worksheet"/>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES.format(overrides="".join(overrides)))
        z.writestr("_rels/.rels", RELS.format(REL.format("rId1", "officeDocument", "xl/workbook.bin")))
        z.writestr("xl/workbook.bin", book)
        z.writestr("xl/_rels/workbook.bin.rels", RELS.format("".join(rels)))
        z.writestr("xl/styles.bin", styles)
        z.writestr("xl/sharedStrings.bin", sst_part)
        for pname, data in parts.items():
            z.writestr(pname, data)


def data_rows():
    rows = {0: [(c, 0, "isst", h) for c, h in enumerate(
        ["int", "real", "text", "bool", "date", "datetime", "elapsed", "money", "formula", "err"])]}
    serials = [1, 59, 60, 61, 0.5, 45292.25]
    for i, serial in enumerate(serials, start=1):
        rows[i] = [
            (0, 0, "rk", rk_int(i * 1000 - 3000)),
            (1, 0, "real", [12.5, 1e20, 0.1 + 0.2, 1e-5, 123456789012345.0, -7.25][i - 1]),
            (2, 0, "isst", ["plain", "\u0416\u0443\u043a \u6f22\u5b57", "x" * 300, "a b",
                            "emoji \U0001F600", "tab\there"][i - 1]),
            (3, 0, "bool", i % 2),
            (4, 1, "real", float(serial)),
            (5, 2, "real", float(serial)),
            (6, 3, "real", 1.0625 if i == 1 else float(serial)),
            (7, 4, "rk", rk_float100(10.25 * i)),
        ]
    rows[1] += [(8, 0, "fnum", 2.0), (9, 0, "err", 0x2A)]
    rows[2] += [(8, 0, "fstr", "ab"), (9, 0, "ferr", 0x07)]
    rows[3] += [(8, 0, "fbool", 1)]
    rows[4] += [(8, 0, "st", "inline text")]
    return rows


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(f"{out}/limits", exist_ok=True)
    sheets = [("Data", 0, data_rows(), [(8, 9, 0, 1)]),
              ("My Sheet", 1, {2: [(1, 0, "isst", "hidden text")]}, []),
              ("O'Brien $", 2, {0: [(0, 0, "real", 1.0)]}, []),
              ("Empty", 0, {}, [])]
    sheets[0][2][8] = [(0, 0, "isst", "merged")]
    xlsb(f"{out}/types.xlsb", False, sheets)
    xlsb(f"{out}/types1904.xlsb", True, sheets)

    # Every cell record of a value, the short forms following a cell with its column and a
    # blank one; style 1 is a date format.
    headers = [(c, 0, "isst", "c%d" % c) for c in range(14)]
    values = [(0, 0, "rk", rk_int(5)), (None, 1, "short_real", 45306.0),
              (None, 0, "short_st", "short text"), (None, 0, "short_isst", "shared"),
              (None, 0, "short_bool", 1), (None, 0, "short_err", 0x07),
              (None, 0, "short_rk", rk_float100(-0.25)), (None, 0, "short_blank", None),
              (8, 0, "rstring", "rich"), (9, 0, "blank", None), (None, 0, "short_real", 1.5),
              (11, 0, "fnum", 2.0), (12, 0, "fstr", "cached"), (13, 0, "fbool", 0)]
    xlsb(f"{out}/every_kind.xlsb", False, [("Kinds", 0, {0: headers, 1: values}, [])])
    # A record among the cells that no reader knows.
    unknown = [(0, 0, "real", 1.0), (None, 0, "record", (63, struct.pack("<IId", 1, 0, 2.0)))]
    xlsb(f"{out}/unknown_record.xlsb", False, [("Odd", 0, {0: unknown}, [])])
    # A sheet at the format's last row and column, and one row or column past them.
    for name, rows in [("at_limits", {1048575: [(0, 0, "real", 1.0), (16383, 0, "real", 2.0)]}),
                       ("past_row", {1048576: [(0, 0, "real", 1.0)]}),
                       ("past_column", {0: [(16384, 0, "real", 1.0)]}),
                       ("past_short_column", {0: [(16383, 0, "real", 1.0),
                                                  (None, 0, "short_real", 2.0)]}),
                       ("repeated_cell", {0: [(0, 0, "real", 1.0)] * 16385})]:
        xlsb(f"{out}/limits/{name}.xlsb", False, [("Big", 0, rows, [])])
