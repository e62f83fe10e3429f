"""Compares two workbooks cell for cell with independent readers.

    compare_workbooks.py xls A.xls B.xls SCRATCH_DIR
    compare_workbooks.py xlsx A.xlsx B.xlsx SCRATCH_DIR

xls: xlrd reads both: the sheets and their order, every cell's type and value,
and of each header cell its fill colour, whether its four edges have a line,
and its column's width. xlsx: openpyxl reads both: the sheets and their order,
every cell's value, and of each header cell its fill and edges and its
column's width. Then LibreOffice converts both to CSV, a file per sheet, and
the files must be equal byte for byte.

Prints one line per difference and exits 1 when there is any.
"""

import filecmp
import glob
import os
import subprocess
import sys

problems = []


def problem(text):
    if len(problems) < 40:
        problems.append(text)


def read_xls(path):
    import xlrd

    book = xlrd.open_workbook(path, formatting_info=True)
    sheets = []
    for sheet in book.sheets():
        cells = [[(sheet.cell(r, c).ctype, sheet.cell(r, c).value) for c in range(sheet.ncols)]
                 for r in range(sheet.nrows)]
        header = []
        for c in range(sheet.ncols):
            if sheet.nrows == 0:
                break
            xf = book.xf_list[sheet.cell_xf_index(0, c)]
            fill = None
            if xf.background.fill_pattern == 1:
                fill = book.colour_map.get(xf.background.pattern_colour_index)
            b = xf.border
            edges = (b.top_line_style, b.bottom_line_style, b.left_line_style,
                     b.right_line_style)
            info = sheet.colinfo_map.get(c)
            width = info.width if info else None
            header.append((fill, edges, width))
        sheets.append((sheet.name, cells, header))
    return sheets


def read_xlsx(path):
    import openpyxl
    from openpyxl.utils import get_column_letter

    book = openpyxl.load_workbook(path)
    sheets = []
    for ws in book.worksheets:
        cells = [list(row) for row in ws.iter_rows(values_only=True)]
        header = []
        for c in range(1, ws.max_column + 1):
            cell = ws.cell(row=1, column=c)
            fill = cell.fill.fgColor.rgb if cell.fill and cell.fill.fill_type == "solid" else None
            b = cell.border
            edges = tuple(e.style if e is not None else None
                          for e in (b.top, b.bottom, b.left, b.right))
            dim = ws.column_dimensions.get(get_column_letter(c))
            header.append((fill, edges, dim.width if dim is not None else None))
        sheets.append((ws.title, cells, header))
    return sheets


def to_csv(path, out):
    os.makedirs(out, exist_ok=True)
    profile = os.path.join(out, "profile")
    options = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
    subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
         "--convert-to", options, "--outdir", out, path],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stem = os.path.splitext(os.path.basename(path))[0] + "-"
    files = {}
    for name in glob.glob(os.path.join(out, "*.csv")):
        title = os.path.splitext(os.path.basename(name))[0]
        files[title[len(stem):] if title.startswith(stem) else title] = name
    return files


def main():
    kind, a, b, scratch = sys.argv[1:5]
    read = read_xls if kind == "xls" else read_xlsx
    left, right = read(a), read(b)
    if [s[0] for s in left] != [s[0] for s in right]:
        problem(f"sheets {[s[0] for s in left]} and {[s[0] for s in right]}")
    for (name, cells_a, header_a), (_, cells_b, header_b) in zip(left, right):
        if len(cells_a) != len(cells_b):
            problem(f"{name}: {len(cells_a)} rows and {len(cells_b)} rows")
        for r, (row_a, row_b) in enumerate(zip(cells_a, cells_b)):
            if row_a != row_b:
                problem(f"{name} row {r + 1}: {row_a[:8]} and {row_b[:8]}")
        if header_a != header_b:
            problem(f"{name} header format: {header_a} and {header_b}")
    csv_a = to_csv(a, os.path.join(scratch, "a"))
    csv_b = to_csv(b, os.path.join(scratch, "b"))
    if sorted(csv_a) != sorted(csv_b):
        problem(f"CSV sheets {sorted(csv_a)} and {sorted(csv_b)}")
    for title in sorted(set(csv_a) & set(csv_b)):
        if not filecmp.cmp(csv_a[title], csv_b[title], shallow=False):
            problem(f"{title}: the CSV files differ")
    for line in problems:
        print(line)
    sys.exit(1 if problems else 0)


main()
