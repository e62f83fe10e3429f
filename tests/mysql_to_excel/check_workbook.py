"""Reads an exported workbook with an independent reader and compares it with
the rows expected from MariaDB.

    check_workbook.py READER WORKBOOK EXPECTED.json [SCRATCH_DIR]

READER is xlrd (.xls), openpyxl (.xlsx), csv (LibreOffice converts every
sheet to CSV in SCRATCH_DIR) or gnumeric (so does Gnumeric's ssconvert; only
the times and dates are compared). EXPECTED.json:

    {"order": [every sheet name of the workbook, in tab order],
     "sheets": [{"name": ..., "header": [...], "kinds": ["n"|"t"|"time"|"date", ...],
                 "rows": [[text or null, ...], ...]}, ...]}

Prints one line per difference and exits 1 when there is any. A number column
("n") holds a number equal to the MySQL text, or the text itself when it has
more digits than a number cell keeps; a time column holds the time of day or
duration and a date column the date (LibreOffice shows both exactly as the
server writes them); a text column holds the text; null and "" are empty
cells.
"""

import csv
import datetime
import glob
import json
import os
import subprocess
import sys

problems = []


def problem(text):
    problems.append(text)


def seconds_of(text):
    sign = -1 if text.startswith("-") else 1
    h, m, s = text.lstrip("-").split(":")
    return sign * (int(h) * 3600 + int(m) * 60 + float(s))


def date_seconds(text):
    """The serial of a date in seconds: from 1899-12-31 before 1900-03-01 (the
    1900 leap-day rule), from 1899-12-30 after."""
    day = datetime.datetime.strptime(text, "%Y-%m-%d")
    base = datetime.datetime(1899, 12, 31 if day < datetime.datetime(1900, 3, 1) else 30)
    return (day - base).total_seconds()


def same_number(cell, text):
    try:
        want = float(text)
    except ValueError:
        return False
    return abs(cell - want) <= 1e-9 * max(1.0, abs(want))


def compare_cell(where, kind, cell, want):
    """cell: None, float, str, or ("time", seconds)."""
    if want is None or want == "":
        if cell not in (None, ""):
            problem(f"{where}: want an empty cell, got {cell!r}")
        return
    if kind == "time":
        if isinstance(cell, tuple):
            if abs(cell[1] - seconds_of(want)) > 0.5:
                problem(f"{where}: want time {want}, got {cell[1]} s")
        elif isinstance(cell, float):
            if abs(cell * 86400 - seconds_of(want)) > 0.5:
                problem(f"{where}: want time {want}, got serial {cell}")
        elif cell != want:
            problem(f"{where}: want time {want!r}, got {cell!r}")
        return
    if kind == "date":
        if isinstance(cell, tuple):
            if abs(cell[1] - date_seconds(want)) > 0.5:
                problem(f"{where}: want date {want}, got {cell[1]} s")
        elif cell != want:
            problem(f"{where}: want date {want!r}, got {cell!r}")
        return
    if kind == "n" and isinstance(cell, float):
        if not same_number(cell, want):
            problem(f"{where}: want number {want}, got {cell!r}")
        return
    if cell != want:
        problem(f"{where}: want {kind} {want!r}, got {cell!r}")


def read_xlrd(path):
    import xlrd

    book = xlrd.open_workbook(path, formatting_info=True)
    sheets = []
    for sheet in book.sheets():
        rows = []
        for r in range(sheet.nrows):
            row = []
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    row.append(None)
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    row.append(float(cell.value))
                elif cell.ctype == xlrd.XL_CELL_DATE:
                    row.append(("time", round(cell.value * 86400, 3)))
                else:
                    row.append(str(cell.value))
            rows.append(row)
        sheets.append((sheet.name, rows))
    return sheets


def read_openpyxl(path):
    import openpyxl

    book = openpyxl.load_workbook(path, read_only=True)
    sheets = []
    for ws in book.worksheets:
        rows = []
        for values in ws.iter_rows(values_only=True):
            row = []
            for v in values:
                if v is None:
                    row.append(None)
                elif isinstance(v, bool):
                    row.append(float(v))
                elif isinstance(v, (int, float)):
                    row.append(float(v))
                elif isinstance(v, datetime.time):
                    row.append(("time", v.hour * 3600 + v.minute * 60 + v.second))
                elif isinstance(v, datetime.timedelta):
                    row.append(("time", v.total_seconds()))
                elif isinstance(v, datetime.datetime):
                    # openpyxl counts serials below 60 from 1899-12-31 (the
                    # 1900 leap-day rule), later ones from 1899-12-30.
                    early = v < datetime.datetime(1900, 3, 1)
                    base = datetime.datetime(1899, 12, 31 if early else 30)
                    row.append(("time", (v - base).total_seconds()))
                else:
                    row.append(str(v))
            rows.append(row)
        sheets.append((ws.title, rows))
    return sheets


def read_csv(path, scratch):
    profile = os.path.join(scratch, "profile")
    os.makedirs(profile, exist_ok=True)
    options = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
    subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
         "--convert-to", options, "--outdir", scratch, path],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stem = os.path.splitext(os.path.basename(path))[0] + "-"
    sheets = []
    for name in glob.glob(os.path.join(scratch, "*.csv")):
        title = os.path.splitext(os.path.basename(name))[0]
        if title.startswith(stem):
            title = title[len(stem):]
        with open(name, newline="", encoding="utf-8") as f:
            rows = [[v if v != "" else None for v in row] for row in csv.reader(f)]
        sheets.append((title, rows))
    return sheets


def read_gnumeric(path, scratch):
    """Gnumeric's ssconvert writes each sheet as CSV, every cell as it shows it."""
    out = os.path.join(scratch, "gnumeric")
    os.makedirs(out, exist_ok=True)
    subprocess.run(
        ["ssconvert", "-S", "-T", "Gnumeric_stf:stf_assistant", "-O",
         "separator=, format=preserve", path, os.path.join(out, "%s.csv")],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sheets = []
    for name in glob.glob(os.path.join(out, "*.csv")):
        with open(name, newline="", encoding="utf-8") as f:
            rows = [[v if v != "" else None for v in row] for row in csv.reader(f)]
        sheets.append((os.path.splitext(os.path.basename(name))[0], rows))
    return sheets


def csv_cell(kind, cell):
    """LibreOffice writes every cell as it shows it: numbers are read back;
    times and dates must show exactly as the server writes them."""
    if cell is None:
        return None
    if kind == "n":
        try:
            return float(cell)
        except ValueError:
            return cell
    return cell


def dump_format(path):
    """One line per header cell of every sheet: sheet, column, fill as r,g,b
    (- for none), whether all four edges have a line, column width."""
    if path.endswith(".xls"):
        import xlrd

        book = xlrd.open_workbook(path, formatting_info=True)
        for sheet in book.sheets():
            for c in range(sheet.ncols):
                if sheet.nrows == 0 or sheet.cell(0, c).ctype == xlrd.XL_CELL_EMPTY:
                    continue
                xf = book.xf_list[sheet.cell_xf_index(0, c)]
                fill = "-"
                if xf.background.fill_pattern == 1:
                    rgb = book.colour_map.get(xf.background.pattern_colour_index)
                    fill = ",".join(str(v) for v in rgb) if rgb else "?"
                b = xf.border
                edges = all(s != 0 for s in (b.top_line_style, b.bottom_line_style,
                                              b.left_line_style, b.right_line_style))
                info = sheet.colinfo_map.get(c)
                width = info.width / 256 if info else sheet.defcolwidth or 8.43
                print(f"{sheet.name}\t{c + 1}\t{fill}\t{int(edges)}\t{width:.4f}")
    else:
        import openpyxl
        from openpyxl.utils import get_column_letter

        book = openpyxl.load_workbook(path)
        for ws in book.worksheets:
            for c, cell in enumerate(next(ws.iter_rows(max_row=1)), start=1):
                if cell.value is None:
                    continue
                fill = "-"
                if cell.fill is not None and cell.fill.fill_type == "solid":
                    argb = cell.fill.fgColor.rgb
                    fill = ",".join(str(int(argb[i:i + 2], 16)) for i in (2, 4, 6))
                b = cell.border
                edges = all(e is not None and e.style is not None
                            for e in (b.top, b.bottom, b.left, b.right))
                dim = ws.column_dimensions.get(get_column_letter(c))
                width = dim.width if dim is not None and dim.width else 8.43
                print(f"{ws.title}\t{c}\t{fill}\t{int(edges)}\t{width:.4f}")


def main():
    if sys.argv[1] == "format":
        dump_format(sys.argv[2])
        return
    reader, path, expected_path = sys.argv[1:4]
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    if reader == "xlrd":
        sheets = read_xlrd(path)
    elif reader == "openpyxl":
        sheets = read_openpyxl(path)
    elif reader == "gnumeric":
        sheets = read_gnumeric(path, sys.argv[4])
    else:
        sheets = read_csv(path, sys.argv[4])
    found = dict(sheets)
    names = [name for name, _ in sheets]
    # CSV files come without their order.
    shown = reader in ("csv", "gnumeric")
    if shown:
        names.sort()
    want_names = sorted(expected["order"]) if shown else expected["order"]
    if names != want_names:
        problem(f"sheets {names}, want {want_names}")
    for want in expected["sheets"]:
        name = want["name"]
        if name not in found:
            problem(f"sheet {name!r} missing")
            continue
        rows = found[name]
        kinds = want["kinds"]
        header = [c for c in (rows[0] if rows else [])]
        while header and header[-1] is None:
            header.pop()
        if header != want["header"]:
            problem(f"{name}: header {header}, want {want['header']}")
        body = rows[1:]
        if len(body) != len(want["rows"]):
            problem(f"{name}: {len(body)} rows, want {len(want['rows'])}")
        for r, (got, row) in enumerate(zip(body, want["rows"])):
            for c, kind in enumerate(kinds):
                # Gnumeric shows a number in General format as the column's
                # width allows: only its times and dates are compared.
                if reader == "gnumeric" and kind not in ("time", "date"):
                    continue
                cell = got[c] if c < len(got) else None
                if shown:
                    cell = csv_cell(kind, cell)
                compare_cell(f"{name} row {r + 2} col {c + 1}", kind, cell, row[c])
            if len(problems) > 20:
                break
    for line in problems[:40]:
        print(line)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
