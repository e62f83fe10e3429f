"""Compares wbdump's JSON of an .xls with xlrd's reading, cell for cell.

Usage: compare_xlrd.py [--canonical] WORKBOOK DUMP.json
(exit 1 and a list of differences when they differ). With --canonical, texts are compared in
their composed normal form: code pages that write accents as combining marks (1255, 1258) read
as composed letters here and as letter and mark in xlrd, which are the same text.
"""
import json
import os
import sys
import unicodedata

import xlrd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from value_texts import date_text, is_elapsed, number_text  # noqa: E402


def main():
    canonical = "--canonical" in sys.argv
    path, dump = [a for a in sys.argv[1:] if not a.startswith("--")]

    def text(t):
        return unicodedata.normalize("NFC", t) if canonical else t

    ours = json.load(open(dump, encoding="utf-8"))
    wb = xlrd.open_workbook(path, formatting_info=True)
    problems = []
    # xlrd lists worksheets only.
    ours["sheets"] = [s for s in ours["sheets"] if s["kind"] == "worksheet"]
    names = [text(s["name"]) for s in ours["sheets"]]
    if names != [text(n) for n in wb.sheet_names()]:
        problems.append(f"sheet names {names} != {wb.sheet_names()}")
    if ours["date_system"] != (1904 if wb.datemode else 1900):
        problems.append(f"date system {ours['date_system']} != datemode {wb.datemode}")
    for sheet, ws in zip(ours["sheets"], wb.sheets()):
        vis = ["visible", "hidden", "veryHidden"][ws.visibility]
        if sheet["visibility"] != vis:
            problems.append(f"{ws.name}: visibility {sheet['visibility']} != {vis}")
        theirs = {}
        for r in range(ws.nrows):
            for c in range(ws.ncols):
                cell = ws.cell(r, c)
                t = cell.ctype
                if t == xlrd.XL_CELL_NUMBER:
                    theirs[(r, c)] = ("n", number_text(cell.value))
                elif t == xlrd.XL_CELL_DATE:
                    fmt = wb.format_map[wb.xf_list[cell.xf_index].format_key].format_str
                    theirs[(r, c)] = ("d", date_text(cell.value, wb.datemode, is_elapsed(fmt)))
                elif t == xlrd.XL_CELL_TEXT and cell.value != "":
                    theirs[(r, c)] = ("s", text(cell.value))
                elif t == xlrd.XL_CELL_BOOLEAN:
                    theirs[(r, c)] = ("b", "True" if cell.value else "False")
                elif t == xlrd.XL_CELL_ERROR:
                    theirs[(r, c)] = ("e", xlrd.error_text_from_code[cell.value])
        mine = {(r, c): (k, text(t) if k == "s" else t)
                for r, c, k, t in sheet["cells"] if not (k == "s" and t == "")}
        for key in sorted(set(mine) | set(theirs)):
            if mine.get(key) != theirs.get(key):
                problems.append(f"{ws.name}!{key}: ours {mine.get(key)} xlrd {theirs.get(key)}")
        merged = sorted([r0, c0, r1 - 1, c1 - 1] for r0, r1, c0, c1 in ws.merged_cells)
        if sorted(sheet["merged"]) != merged:
            problems.append(f"{ws.name}: merged {sheet['merged']} != {merged}")
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


main()
