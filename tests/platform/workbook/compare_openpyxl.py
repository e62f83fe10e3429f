"""Compares wbdump's JSON of an .xlsx with openpyxl's reading, cell for cell.

Usage: compare_openpyxl.py WORKBOOK DUMP.json   (exit 1 and a list of differences when they differ)
"""
import datetime
import json
import os
import sys

import openpyxl
from openpyxl.chartsheet import Chartsheet

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from value_texts import clock, number_text  # noqa: E402


def value_text(v):
    if isinstance(v, bool):
        return "b", "True" if v else "False"
    if isinstance(v, (int, float)):
        return "n", number_text(v)
    if isinstance(v, datetime.datetime):
        if v.time() == datetime.time(0):
            return "d", v.strftime("%Y-%m-%d")
        return "d", v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, datetime.date):
        return "d", v.strftime("%Y-%m-%d")
    if isinstance(v, datetime.time):
        return "d", v.strftime("%H:%M:%S")
    if isinstance(v, datetime.timedelta):
        s = round(v.total_seconds())
        return "d", ("-" if s < 0 else "") + clock(abs(s))
    return "s", str(v)


def main():
    path, dump = sys.argv[1], sys.argv[2]
    ours = json.load(open(dump, encoding="utf-8"))
    wb = openpyxl.load_workbook(path, data_only=True)
    problems = []
    names = [s["name"] for s in ours["sheets"]]
    if names != wb.sheetnames:
        problems.append(f"sheet names {names} != {wb.sheetnames}")
    for sheet in ours["sheets"]:
        if sheet["name"] not in wb.sheetnames:
            continue
        ws = wb[sheet["name"]]
        if sheet["visibility"] != ws.sheet_state:
            problems.append(f"{ws.title}: visibility {sheet['visibility']} != {ws.sheet_state}")
        if isinstance(ws, Chartsheet):
            if sheet["kind"] != "chart":
                problems.append(f"{ws.title}: kind {sheet['kind']}")
            continue
        theirs = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None or c.value == "":
                    continue
                kind, text = value_text(c.value)
                if c.data_type == "e":
                    kind = "e"
                theirs[(c.row - 1, c.column - 1)] = (kind, text)
        mine = {(r, c): (k, t) for r, c, k, t in sheet["cells"] if not (k == "s" and t == "")}
        for key in sorted(set(mine) | set(theirs)):
            a, b = mine.get(key), theirs.get(key)
            if a == b:
                continue
            # openpyxl reads serial 60 (1900-02-29, a day that does not exist) as 1900-02-28.
            if a and b and a[1].startswith("1900-02-29") and b[1].startswith("1900-02-28"):
                continue
            problems.append(f"{ws.title}!{key}: ours {a} openpyxl {b}")
        merged = sorted([m.min_row - 1, m.min_col - 1, m.max_row - 1, m.max_col - 1]
                        for m in ws.merged_cells.ranges)
        if sorted(sheet["merged"]) != merged:
            problems.append(f"{ws.title}: merged {sheet['merged']} != {merged}")
    if (ours["date_system"] == 1904) != (wb.epoch.year == 1904):
        problems.append(f"date system {ours['date_system']} != {wb.epoch}")
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


main()
