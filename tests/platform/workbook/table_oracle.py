"""What the tables of a workbook's sheets must hold in MariaDB after a conversion, by an
independent reading of the workbook: openpyxl for the .xlsx family, xlrd for .xls.

Usage: table_oracle.py WORKBOOK SHEET...

For each sheet prints a line "sheet" TAB its name, the column names (the texts of the table's
first row), the MySQL type of each column, then one line per data row (a row with a value)
with the text the server gives for each value (NULL as <NULL>); values tab-separated,
backslashes, tabs and line breaks escaped:
- a duration (elapsed-time format) as the server writes a TIME: "25:30:00", "-01:30:00";
- a date and time as "YYYY-MM-DD HH:MM:SS"; a time of day in a column that also holds dates on
  day zero, 1899-12-30, and alone in a column of times and durations as "HH:MM:SS";
- a number as Python's shortest text of its double; a number past the range of a double as
  the text the workbook holds for it (the .xlsx cell's own text; "Infinity" for the infinite
  double an .xls holds);
- a logical value as "True" or "False"; an error value as none;
- a text as it is (openpyxl leaves _xHHHH_ escapes of the file, which are decoded here).
The column types follow from the values: durations and times of day alone make "time", dates
among times "datetime", finite numbers alone "double", a text of more than 255 characters
"mediumtext", anything else "varchar(255)". A sheet's table starts at its first row and column
that hold a value; that row names the columns.
"""
import datetime
import math
import os
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from value_texts import clock, is_elapsed  # noqa: E402

path, sheet_names = sys.argv[1], sys.argv[2:]
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def cell_texts(sheet_index):
    """The <v> texts of the .xlsx sheet's cells, by reference."""
    with zipfile.ZipFile(path) as book:
        root = ElementTree.fromstring(book.read(f"xl/worksheets/sheet{sheet_index + 1}.xml"))
    return {c.get("r"): c.findtext(MAIN + "v") for c in root.iter(MAIN + "c")}


def read_xlsx(sheet_name):
    import openpyxl
    from openpyxl.utils import get_column_letter
    book = openpyxl.load_workbook(path, data_only=True)
    ws = book[sheet_name]
    raw = cell_texts(book.sheetnames.index(sheet_name))
    rows = []
    for r, row in enumerate(ws.iter_rows(), start=1):
        values = []
        for c, cell in enumerate(row, start=1):
            v = None if cell.data_type == "e" else cell.value
            if isinstance(v, float) and not math.isfinite(v):
                v = raw[f"{get_column_letter(c)}{r}"]
            elif isinstance(v, str):
                v = re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), v)
            values.append(v)
        rows.append(values)
    return rows


def read_xls(sheet_name):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    ws = book.sheet_by_name(sheet_name)
    rows = []
    for r in range(ws.nrows):
        values = []
        for c in range(ws.ncols):
            cell = ws.cell(r, c)
            v = cell.value
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_ERROR):
                v = None
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                v = bool(v)
            elif cell.ctype == xlrd.XL_CELL_DATE:
                code = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                if is_elapsed(code):
                    v = datetime.timedelta(days=v)
                elif 0 <= v < 1:
                    v = datetime.time(*xlrd.xldate_as_tuple(v, book.datemode)[3:])
                else:
                    v = xlrd.xldate_as_datetime(v, book.datemode)
            elif isinstance(v, float) and not math.isfinite(v):
                v = "Infinity" if v > 0 else "-Infinity"
            values.append(v)
        rows.append(values)
    return rows


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def column_type(values):
    values = [v for v in values if v is not None and v != ""]
    if values and all(isinstance(v, (datetime.timedelta, datetime.time)) for v in values):
        return "time"
    if values and all(isinstance(v, (datetime.datetime, datetime.time)) for v in values):
        return "datetime"
    if values and all(is_number(v) for v in values):
        return "double"
    if any(isinstance(v, str) and len(v) > 255 for v in values):
        return "mediumtext"
    return "varchar(255)"


def text(v, kind):
    if v is None or v == "":
        return "<NULL>"
    if isinstance(v, bool):
        return str(v)
    if isinstance(v, datetime.timedelta):
        seconds = round(v.total_seconds())
        return ("-" if seconds < 0 else "") + clock(abs(seconds))
    if isinstance(v, datetime.time):
        return ("1899-12-30 " if kind == "datetime" else "") + v.strftime("%H:%M:%S")
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%d %H:%M:%S")
    if is_number(v):
        return repr(float(v))
    return escaped(str(v))


def escaped(v):
    return v.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def table(rows):
    """The table of a sheet's rows: the rows and columns from the first that holds a value."""
    def held(v):
        return v is not None and v != ""
    rows = [list(row) for row in rows if any(held(v) for v in row)]
    if not rows:
        return rows
    first = min(i for row in rows for i, v in enumerate(row) if held(v))
    last = max(i for row in rows for i, v in enumerate(row) if held(v))
    return [(row + [None] * (last + 1))[first:last + 1] for row in rows]


for sheet_name in sheet_names:
    rows = table(read_xls(sheet_name) if path.endswith(".xls") else read_xlsx(sheet_name))
    print("sheet\t" + sheet_name)
    print("\t".join(escaped(str(v)) for v in rows[0]) if rows else "")
    data = rows[1:]
    kinds = [column_type([row[c] for row in data]) for c in range(len(rows[0]))] if rows else []
    print("\t".join(kinds))
    for row in data:
        print("\t".join(text(v, kind) for v, kind in zip(row, kinds)))
