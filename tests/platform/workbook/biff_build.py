"""Binary workbooks built record by record, for the fixtures that no program here writes: the
records and strings of BIFF5 and BIFF8, a book of globals and sheet substreams with the sheets'
positions filled in, and a compound file holding its one stream."""
import struct

FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
BIFF5, BIFF8 = 0x0500, 0x0600
GLOBALS, WORKSHEET, CHART = 0x0005, 0x0010, 0x0020


def rec(rtype, payload=b""):
    return struct.pack("<HH", rtype, len(payload)) + payload


def text8(s, cp):
    """A BIFF5 byte string in code page `cp` with an 8-bit length."""
    b = s.encode(cp)
    return bytes([len(b)]) + b


def text16(s, cp):
    """The same with a 16-bit length."""
    b = s.encode(cp)
    return struct.pack("<H", len(b)) + b


def _chars(s):
    try:
        return b"\0", s.encode("latin-1")
    except UnicodeEncodeError:
        return b"\1", s.encode("utf-16-le")


def ustr8(s):
    """A BIFF8 unicode string with an 8-bit character count (one byte a character when all fit)."""
    flag, chars = _chars(s)
    return bytes([len(s)]) + flag + chars


def ustr16(s):
    """A BIFF8 unicode string with a 16-bit character count."""
    flag, chars = _chars(s)
    return struct.pack("<H", len(s)) + flag + chars


def bof(version, kind):
    if version == BIFF8:
        return rec(0x0809, struct.pack("<HHHHII", version, kind, 0x0DBB, 0x07CC, 0, 0x06))
    return rec(0x0809, struct.pack("<HHHH", version, kind, 0x0DBB, 0x07CC))


def eof():
    return rec(0x000A)


def cell(r, c, xf):
    return struct.pack("<HHH", r, c, xf)


def biff8_fonts():
    return b"".join(rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0)
                        + ustr8("Arial")) for _ in range(5))


def biff8_xf(number_format, style):
    """A BIFF8 cell format (a style format when `style`) with the given number format."""
    return rec(0x00E0, struct.pack("<HHHBBBBIIH", 0, number_format, 0xFFF5 if style else 0x0001,
                                   0x20, 0, 0, 0, 0, 0, 0x20C0))


def biff8_sst(strings):
    payload = struct.pack("<II", len(strings), len(strings)) + b"".join(ustr16(s) for s in strings)
    return rec(0x00FC, payload)


def book(globals_of, sheets):
    """The workbook stream: the globals made by globals_of(sheet offsets), then the sheets."""
    size = len(globals_of([0] * len(sheets)))
    offsets = []
    for s in sheets:
        offsets.append(size + sum(len(x) for x in sheets[:len(offsets)]))
    stream = globals_of(offsets)
    assert len(stream) == size
    return stream + b"".join(sheets)


def compound_file(stream_name, stream):
    """A compound file (512-byte sectors, no small streams) holding one stream."""
    stream += b"\0" * max(0, 4096 - len(stream))  # regular sectors only
    stream += b"\0" * (-len(stream) % 512)
    n = len(stream) // 512
    assert n + 2 <= 128
    fat = [FATSECT, END] + [s + 1 for s in range(2, n + 1)] + [END]
    fat += [FREE] * (128 - len(fat))
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 0x28, 0, 1, 1, 0, 4096, END, 0, END, 0)
    struct.pack_into("<I", header, 0x4C, 0)
    for i in range(1, 109):
        struct.pack_into("<I", header, 0x4C + 4 * i, FREE)

    def entry(name, etype, child, start, size):
        e = bytearray(128)
        units = (name + "\0").encode("utf-16-le")
        e[0:len(units)] = units
        struct.pack_into("<HBB", e, 0x40, len(units), etype, 1)
        struct.pack_into("<III", e, 0x44, FREE, FREE, child)
        struct.pack_into("<II", e, 0x74, start, size)
        return bytes(e)

    directory = entry("Root Entry", 5, 1, END, 0) + entry(stream_name, 2, FREE, 2, len(stream))
    directory += bytes(128) * 2
    return bytes(header) + struct.pack("<128I", *fat) + directory + stream
