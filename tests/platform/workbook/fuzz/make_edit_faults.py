#!/usr/bin/python3
"""Writes the damaged workbooks that appending to a user's workbook must refuse (and one whose
damage it can keep), each made from a workbook that appends cleanly (written by xlwt and
XlsxWriter, and kept as appends-cleanly) by changing one thing in it.
They are kept in found/edit_xls and found/edit_xlsx, beside the inputs the editing fuzz targets
found, and each has a test in writers/test_edit_damage.cpp.

usage: make_edit_faults.py FOUND_DIR
"""

import datetime
import io
import os
import struct
import sys
import zipfile

import xlsxwriter
import xlwt

ROWS = 300  # enough for a Workbook stream of several sectors


def base_xls():
    book = xlwt.Workbook()
    prices = book.add_sheet('Prices')
    day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
    for c, text in enumerate(['name', 'price', 'day']):
        prices.write(0, c, text)
    for r in range(1, ROWS):
        prices.write(r, 0, 'item %d' % (r % 7))
        prices.write(r, 1, r * 1.25)
        prices.write(r, 2, datetime.date(2024, 1, 1) + datetime.timedelta(days=r), day)
    book.add_sheet('Notes').write(0, 0, 'kept as it is')
    out = io.BytesIO()
    book.save(out)
    return bytearray(out.getvalue())


def base_xlsx():
    out = io.BytesIO()
    book = xlsxwriter.Workbook(out, {'in_memory': True})
    book.set_properties({'created': datetime.datetime(2024, 1, 2, 3, 4, 5)})
    prices = book.add_worksheet('Prices')
    day = book.add_format({'num_format': 'yyyy-mm-dd'})
    prices.write_row(0, 0, ['name', 'price', 'day'])
    prices.write_row(1, 0, ['apple', 1.25])
    prices.write_datetime(1, 2, datetime.datetime(2024, 1, 2), day)
    book.add_worksheet('Notes').write(0, 0, 'kept as it is')
    book.close()
    return bytearray(out.getvalue())


# The compound file xlwt writes: 512-byte sectors, the directory at the sector the header
# names, the Workbook stream its second entry, in consecutive sectors.
class Compound:
    def __init__(self, data):
        self.data = data
        self.dir_at = (struct.unpack_from('<I', data, 0x30)[0] + 1) * 512
        start, self.size = struct.unpack_from('<II', data, self.entry(1) + 0x74)
        self.stream_at = (start + 1) * 512
        self.start = start

    def entry(self, k):
        return self.dir_at + 128 * k

    def set_entry(self, k, offset, value):
        struct.pack_into('<I', self.data, self.entry(k) + offset, value)

    # (type, file offset of the header, data length) of each record of the Workbook stream.
    def records(self):
        at = 0
        while at + 4 <= self.size:
            kind, length = struct.unpack_from('<HH', self.data, self.stream_at + at)
            yield kind, self.stream_at + at, length
            at += 4 + length

    def first(self, kind):
        return next(r for r in self.records() if r[0] == kind)


SST, XF, FORMAT, BOUNDSHEET, LABELSST = 0x00FC, 0x00E0, 0x041E, 0x0085, 0x00FD
UNKNOWN = 0x0FFF  # a record number no reader knows: the record is skipped


def sibling_loop(c):
    c.set_entry(1, 0x44, 1)  # the Workbook entry is its own left sibling


def shared_start_sector(c):
    # A second stream, "Other", claims the Workbook stream's first sector with a shorter size.
    name = 'Other'.encode('utf-16-le') + b'\0\0'
    at = c.entry(2)
    c.data[at:at + 128] = bytes(128)
    c.data[at:at + len(name)] = name
    struct.pack_into('<H', c.data, at + 0x40, len(name))
    c.data[at + 0x42] = 2
    c.data[at + 0x43] = 1
    for offset in (0x44, 0x48, 0x4C):
        c.set_entry(2, offset, 0xFFFFFFFF)
    c.set_entry(2, 0x74, c.start)
    c.set_entry(2, 0x78, 4096)
    assert c.size > 4096
    c.set_entry(1, 0x44, 2)  # linked as the Workbook entry's left sibling


def missing_string_table(c):
    kind, at, length = c.first(SST)
    struct.pack_into('<H', c.data, at, UNKNOWN)


def short_string_table(c):
    # The table counts and holds only its first string; the bytes of the others become a record
    # no reader knows, so nothing else moves.
    kind, at, length = c.first(SST)
    first_length = struct.unpack_from('<H', c.data, at + 12)[0]
    assert c.data[at + 14] == 0  # one byte a character
    kept = 8 + 3 + first_length
    struct.pack_into('<HHII', c.data, at, SST, kept, 1, 1)
    struct.pack_into('<HH', c.data, at + 4 + kept, UNKNOWN, length - kept - 4)


def string_overruns_its_record(c):
    kind, at, length = c.first(SST)
    unique = struct.unpack_from('<I', c.data, at + 8)[0]
    pos = at + 12
    for _ in range(unique - 1):
        count = struct.unpack_from('<H', c.data, pos)[0]
        assert c.data[pos + 2] == 0
        pos += 3 + count
    count = struct.unpack_from('<H', c.data, pos)[0]
    struct.pack_into('<H', c.data, pos, count + 5)


def undefined_number_format(c):
    # The date cells' format names the number format after the workbook's last one, which the
    # new sheet's date format would take.
    last = max(max(struct.unpack_from('<H', c.data, at + 4)[0]
                   for kind, at, length in c.records() if kind == FORMAT), 163)
    for kind, at, length in c.records():
        if kind == XF and struct.unpack_from('<H', c.data, at + 6)[0] == last:
            struct.pack_into('<H', c.data, at + 6, last + 1)
    for kind, at, length in c.records():
        if kind == FORMAT and struct.unpack_from('<H', c.data, at + 4)[0] == last:
            struct.pack_into('<H', c.data, at, UNKNOWN)


def no_sheet_entries(c):
    for kind, at, length in list(c.records()):
        if kind == BOUNDSHEET:
            struct.pack_into('<H', c.data, at, UNKNOWN)


XLS_FAULTS = {
    'directory-entry-its-own-sibling.xls': sibling_loop,
    'stream-sharing-the-workbook-start-sector.xls': shared_start_sector,
    'cells-past-a-missing-string-table.xls': missing_string_table,
    'cells-past-a-short-string-table.xls': short_string_table,
    'last-string-overruns-its-record.xls': string_overruns_its_record,
    'cells-name-an-undefined-number-format.xls': undefined_number_format,
    'no-sheet-entries.xls': no_sheet_entries,
}


def rezipped(data, part, change):
    src = zipfile.ZipFile(io.BytesIO(bytes(data)))
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for info in src.infolist():
            body = src.read(info.filename)
            if info.filename == part:
                body = change(body)
            entry = zipfile.ZipInfo(info.filename, date_time=info.date_time)
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, body)
    return bytearray(out.getvalue())


# The local header and the central directory entry of a part.
def headers(data, part):
    name = part.encode()
    found = []
    at = 0
    while True:
        at = data.find(b'PK\x03\x04', at)
        if at < 0:
            break
        n = struct.unpack_from('<H', data, at + 26)[0]
        if data[at + 30:at + 30 + n] == name:
            found.append(('local', at))
        at += 4
    at = 0
    while True:
        at = data.find(b'PK\x01\x02', at)
        if at < 0:
            break
        n = struct.unpack_from('<H', data, at + 28)[0]
        if data[at + 46:at + 46 + n] == name:
            found.append(('central', at))
        at += 4
    assert len(found) == 2, (part, found)
    return dict(found)


def set_size(data, part, size):
    h = headers(data, part)
    struct.pack_into('<I', data, h['local'] + 22, size)
    struct.pack_into('<I', data, h['central'] + 24, size)


def set_crc(data, part, change):
    h = headers(data, part)
    crc = struct.unpack_from('<I', data, h['central'] + 16)[0] ^ change
    struct.pack_into('<I', data, h['local'] + 14, crc)
    struct.pack_into('<I', data, h['central'] + 16, crc)


def set_compressed_size(data, part, size):
    h = headers(data, part)
    struct.pack_into('<I', data, h['central'] + 20, size)


def without_sheet_list(data):
    def change(xml):
        start, end = xml.index(b'<sheets>'), xml.index(b'</sheets>') + len(b'</sheets>')
        return xml[:start] + xml[end:]
    return rezipped(data, 'xl/workbook.xml', change)


def misspelt_relationships(data):
    return rezipped(data, 'xl/workbook.xml', lambda xml: xml.replace(
        b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"',
        b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationshipz"'))


def part_claiming_4gb(data):
    set_size(data, 'xl/styles.xml', 0xFFFFFFF0)
    return data


def wrong_crc_of_read_part(data):
    set_crc(data, 'xl/workbook.xml', 0x5A5A5A5A)
    return data


def wrong_crc_of_rewritten_part(data):
    set_crc(data, 'docProps/app.xml', 0x5A5A5A5A)
    return data


def compressed_size_past_the_end(data):
    set_compressed_size(data, 'docProps/core.xml', len(data) * 2)
    return data


def kept_sheet_of_lt(data):
    # The second sheet is 64 KB of "<": no XML, yet an append need not change it.
    return rezipped(data, 'xl/worksheets/sheet2.xml', lambda xml: b'<' * (64 * 1024))


XLSX_FAULTS = {
    'workbook-part-without-its-list-of-sheets.xlsx': without_sheet_list,
    'misspelt-relationships-namespace.xlsx': misspelt_relationships,
    'part-claiming-4-gb.xlsx': part_claiming_4gb,
    'wrong-crc-of-the-workbook-part.xlsx': wrong_crc_of_read_part,
    'wrong-crc-of-the-document-properties.xlsx': wrong_crc_of_rewritten_part,
    'compressed-size-past-the-end-of-the-file.xlsx': compressed_size_past_the_end,
    'kept-sheet-of-64-kb-of-lt.xlsx': kept_sheet_of_lt,
}


def main():
    found = sys.argv[1]
    os.makedirs(os.path.join(found, 'edit_xls'), exist_ok=True)
    os.makedirs(os.path.join(found, 'edit_xlsx'), exist_ok=True)
    with open(os.path.join(found, 'edit_xls', 'appends-cleanly.xls'), 'wb') as f:
        f.write(base_xls())
    with open(os.path.join(found, 'edit_xlsx', 'appends-cleanly.xlsx'), 'wb') as f:
        f.write(base_xlsx())
    for name, fault in XLS_FAULTS.items():
        c = Compound(base_xls())
        fault(c)
        with open(os.path.join(found, 'edit_xls', name), 'wb') as f:
            f.write(c.data)
    for name, fault in XLSX_FAULTS.items():
        with open(os.path.join(found, 'edit_xlsx', name), 'wb') as f:
            f.write(fault(base_xlsx()))


if __name__ == '__main__':
    main()
