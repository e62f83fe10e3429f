"""Writes the benchmark workbooks: a 100,000-row x 10-column .xlsx (xlsxwriter) and a
65,000-row x 10-column .xls (xlwt), with mixed columns.

Usage: make_bench_files.py OUTDIR
"""
import datetime
import sys

import xlsxwriter
import xlwt

out = sys.argv[1]
HEADS = ["id", "amount", "name", "date", "moment", "flag", "qty", "ratio", "code", "note"]
NAMES = ["name %04d" % i for i in range(5000)]
NOTES = ["note %02d with some words in it" % i for i in range(100)]
BASE = datetime.datetime(2020, 1, 1)


def row(i):
    return [i, i * 1.25 + 0.01, NAMES[i * 7 % 5000], BASE + datetime.timedelta(days=i % 3000),
            BASE + datetime.timedelta(minutes=i * 17), i % 3 == 0, i % 1000, i / 7.0,
            "C%07d" % i, NOTES[i % 100]]


def xlsx(rows):
    wb = xlsxwriter.Workbook(f"{out}/bench.xlsx", {"constant_memory": True})
    ws = wb.add_worksheet("Data")
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    moment = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    ws.write_row(0, 0, HEADS)
    for i in range(1, rows + 1):
        v = row(i)
        ws.write_number(i, 0, v[0])
        ws.write_number(i, 1, v[1])
        ws.write_string(i, 2, v[2])
        ws.write_datetime(i, 3, v[3], date)
        ws.write_datetime(i, 4, v[4], moment)
        ws.write_boolean(i, 5, v[5])
        ws.write_number(i, 6, v[6])
        ws.write_number(i, 7, v[7])
        ws.write_string(i, 8, v[8])
        ws.write_string(i, 9, v[9])
    wb.close()


def xls(rows):
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Data")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    moment = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
    for c, h in enumerate(HEADS):
        ws.write(0, c, h)
    for i in range(1, rows + 1):
        v = row(i)
        r = ws.row(i)
        for c in (0, 1, 2, 5, 6, 7, 8, 9):
            r.write(c, v[c])
        r.write(3, v[3], date)
        r.write(4, v[4], moment)
        if i % 1000 == 0:
            ws.flush_row_data()
    wb.save(f"{out}/bench.xls")


xlsx(100000)
xls(65000)
