"""Writes a BIFF5 .xls fixture record by record, in a compound file of its own making (no
program here writes BIFF5 any more). Its texts are in code page 1251.

Usage: make_biff5_fixtures.py OUTDIR
"""
import struct
import sys

from biff_build import BIFF5, compound_file, rec
from biff_build import bof as biff_bof
from biff_build import text8 as biff_text8
from biff_build import text16 as biff_text16

out = sys.argv[1]
CP = "cp1251"


def text8(s):
    return biff_text8(s, CP)


def text16(s):
    return biff_text16(s, CP)


def bof(dt):
    return biff_bof(BIFF5, dt)


def biff5_book(date_1904):
    fonts = b"".join(rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0)
                         + text8("Arial")) for _ in range(5))
    formats = rec(0x041E, struct.pack("<H", 164) + text8("yyyy-mm-dd")) + \
        rec(0x041E, struct.pack("<H", 165) + text8("[h]:mm:ss"))
    xf_formats = [0] * 15 + [0, 164, 165, 14, 22]  # 15 style XFs, then cell XFs 15..19
    xfs = b"".join(rec(0x00E0, struct.pack("<HHHHHHHH", 0, f, 0xFFF5 if i < 15 else 0x0001,
                                            0, 0, 0, 0, 0)) for i, f in enumerate(xf_formats))
    sheets = [("Data", 0, 0), ("\u041b\u0438\u0441\u0442 2", 1, 0), ("Chart", 0, 2)]

    def globals_(offsets):
        g = bof(0x0005) + rec(0x0042, struct.pack("<H", 1251))
        g += rec(0x0022, struct.pack("<H", 1 if date_1904 else 0))
        g += fonts + formats + xfs
        for (name, vis, kind), off in zip(sheets, offsets):
            g += rec(0x0085, struct.pack("<IBB", off, vis, kind) + text8(name))
        return g + rec(0x000A)

    def cell(r, c, xf):
        return struct.pack("<HHH", r, c, xf)

    data = bof(0x0010) + rec(0x0000, struct.pack("<HHHHH", 0, 6, 0, 5, 0))
    data += rec(0x0204, cell(0, 0, 15) + text16("\u0418\u043c\u044f"))        # LABEL
    data += rec(0x0204, cell(0, 1, 15) + text16("number"))
    data += rec(0x0204, cell(0, 2, 15) + text16("date"))
    data += rec(0x0204, cell(0, 3, 15) + text16("elapsed"))
    data += rec(0x0204, cell(0, 4, 15) + text16("other"))
    data += rec(0x00D6, cell(1, 0, 15) + text16("\u0416\u0443\u043a rich") + b"\x01\x00\x00")
    data += rec(0x0203, cell(1, 1, 15) + struct.pack("<d", 12.5))              # NUMBER
    data += rec(0x027E, cell(1, 2, 16) + struct.pack("<I", (45292 << 2) | 2))  # RK date
    data += rec(0x0203, cell(1, 3, 17) + struct.pack("<d", 1.0625))
    data += rec(0x0205, cell(1, 4, 15) + b"\x01\x00")                          # BOOLERR true
    mulrk = struct.pack("<HH", 2, 1)
    for v in (7, 61, 1):
        mulrk += struct.pack("<HI", 15 if v == 7 else 18, (v << 2) | 2)
    data += rec(0x00BD, mulrk + struct.pack("<H", 3))                         # MULRK B3:D3
    data += rec(0x0205, cell(2, 4, 15) + b"\x2a\x01")                          # BOOLERR #N/A
    formula = cell(3, 0, 15) + b"\x00\x00\x00\x00\x00\x00\xff\xff" + struct.pack("<HIH", 0, 0, 0)
    data += rec(0x0006, formula) + rec(0x0207, text16("\u0444\u043e\u0440\u043c\u0443\u043b\u0430"))
    data += rec(0x0006, cell(3, 1, 15) + struct.pack("<d", 3.25) + struct.pack("<HIH", 0, 0, 0))
    data += rec(0x0006, cell(3, 4, 15) + b"\x01\x00\x00\x00\x00\x00\xff\xff" + struct.pack("<HIH", 0, 0, 0))
    data += rec(0x0203, cell(4, 2, 19) + struct.pack("<d", 60.5))
    data += rec(0x0201, cell(5, 3, 15))                                        # BLANK
    data += rec(0x000A)
    hidden = bof(0x0010) + rec(0x0204, cell(0, 0, 15) + text16("\u0441\u043a\u0440\u044b\u0442")) + rec(0x000A)
    chart = bof(0x0020) + rec(0x000A)
    size = len(globals_([0, 0, 0]))
    offsets = [size, size + len(data), size + len(data) + len(hidden)]
    return globals_(offsets) + data + hidden + chart


open(f"{out}/biff5.xls", "wb").write(compound_file("Book", biff5_book(False)))
open(f"{out}/biff5_1904.xls", "wb").write(compound_file("Book", biff5_book(True)))
