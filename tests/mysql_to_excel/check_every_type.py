"""Checks a workbook exported from the every-type fixture against MariaDB.

    check_every_type.py DATABASE WORKBOOK [IMPORTED_DATABASE]
    check_every_type.py lo DATABASE SCRATCH_DIR WORKBOOK...

The server is the tests' one (TABULON_TEST_MYSQL_* in the environment), read
with the mariadb command-line client. The sheet "every_type" must hold the rows
of the table every_type, and when the database has the table doubles, the
sheets doubles1 and doubles2 its rows (65,000 and the rest). What a cell must
hold, by the column's MySQL type:

- NULL and "" give an empty cell;
- a column of bytes (a blob, a point): the bytes as text when they are UTF-8,
  else "0x" and their upper-case hexadecimal digits;
- a number column: a number cell of exactly that value when the text reads
  back as itself from the shortest text of its double (Python's repr), else
  the text;
- a time column: a time serial of that many seconds when the text is a
  positive duration, else the text;
- a date column: the date's serial when it is 1900-03-01 or later, else the
  text;
- every other column the text;
- any text longer than 32,767 UTF-16 units cut to them, never between the two
  halves of a pair.

With IMPORTED_DATABASE, the table every_type imported there from the workbook
by an "Excel" run must hold what the workbook holds: the texts without leading
and trailing blanks, their line breaks kept, the numbers exactly, and the
dates, times and durations to the second, a time column's values as durations.

"lo": LibreOffice converts every workbook into CSV files, in one call; each
must give the sheet every_type with the fixture's rows and the texts of its
column j.

Prints one line per difference and exits 1 when there is any.
"""

import csv
import datetime
import decimal
import glob
import os
import re
import subprocess
import sys

from check_workbook import read_openpyxl, read_xlrd

problems = []
LIMIT = 32767


def problem(text):
    if len(problems) < 60:
        problems.append(text)


def server_rows(database, sql):
    """Rows of a query as bytes (None for NULL), read by the mariadb client."""
    env = dict(os.environ, MYSQL_PWD=os.environ["TABULON_TEST_MYSQL_PASSWORD"])
    out = subprocess.run(
        ["mariadb", "--host=" + os.environ["TABULON_TEST_MYSQL_HOST"],
         "--port=" + os.environ["TABULON_TEST_MYSQL_PORT"],
         "--user=" + os.environ["TABULON_TEST_MYSQL_USER"], "--protocol=TCP",
         "--default-character-set=utf8mb4", "--batch", "--skip-column-names",
         "--execute=" + sql, database],
        check=True, capture_output=True, env=env).stdout
    rows = []
    for line in out.split(b"\n")[:-1]:
        row = []
        for field in line.split(b"\t"):
            if field == b"NULL":
                row.append(None)
                continue
            value, i = bytearray(), 0
            while i < len(field):
                if field[i:i + 1] == b"\\" and i + 1 < len(field):
                    value += {b"0": b"\0", b"t": b"\t", b"n": b"\n"}.get(
                        field[i + 1:i + 2], field[i + 1:i + 2])
                    i += 2
                else:
                    value += field[i:i + 1]
                    i += 1
            row.append(bytes(value))
        rows.append(row)
    return rows


def kind_of(mysql_type):
    t = mysql_type.lower()
    if "blob" in t or t in ("geometry", "point"):
        return "binary"
    if re.match(r"time(\(|$)", t):
        return "time"
    if t == "date":
        return "date"
    if re.match(r"(tiny|small|medium|big)?int|decimal|float|double|year", t):
        return "number"
    return "text"


def cut(text):
    units = text.encode("utf-16-le")
    if len(units) <= 2 * LIMIT:
        return text
    units = units[:2 * LIMIT]
    if 0xD8 <= units[-1] <= 0xDB:
        units = units[:-2]
    return units.decode("utf-16-le")


def seconds_of(text):
    h, m, s = text.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def stored_seconds(text):
    """A stored duration, or date and time, as the seconds the workbook's cell counts
    (check_workbook's reading): a duration ("-01:30:00", "100:00:00") as it is, a moment from
    the day its serial counts from."""
    duration = re.fullmatch(r"(-?)(\d+):(\d\d):(\d\d(?:\.\d+)?)", text)
    if duration:
        sign, h, m, s = duration.groups()
        return (-1 if sign else 1) * (int(h) * 3600 + int(m) * 60 + float(s))
    moment = datetime.datetime.fromisoformat(text)
    base = datetime.datetime(1899, 12, 31 if moment < datetime.datetime(1900, 3, 1) else 30)
    return (moment - base).total_seconds()


def expected_cell(kind, raw):
    """None (empty), ("n", float), ("time", seconds) or ("t", text)."""
    if raw is None or raw == b"":
        return None
    if kind == "binary":
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            text = "0x" + raw.hex().upper()
        return ("t", cut(text))
    text = raw.decode("utf-8")
    if kind == "number" and re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", text):
        value = float(text)
        if value not in (float("inf"), float("-inf")) and \
                decimal.Decimal(text) == decimal.Decimal(repr(value)):
            return ("n", value)
    if kind == "time" and re.fullmatch(r"\d+:\d\d:\d\d(\.\d+)?", text):
        return ("time", seconds_of(text))
    if kind == "date" and re.fullmatch(r"\d{4}-\d\d-\d\d", text) and text >= "1900-03-01":
        day = datetime.datetime.strptime(text, "%Y-%m-%d")
        base = datetime.datetime(1899, 12, 31 if day < datetime.datetime(1900, 3, 1) else 30)
        return ("time", (day - base).total_seconds())
    return ("t", cut(text))


def openpyxl_text(text):
    """openpyxl undoes only the escape of "_" ("_x005F_"): the escapes of the
    characters XML cannot carry are undone here."""
    def character(match):
        code = int(match.group(1), 16)
        return chr(code) if code < 0x20 or code in (0xFFFE, 0xFFFF) else match.group(0)

    return re.sub(r"_x([0-9A-Fa-f]{4})_", character, text)


def read_book(path):
    """Sheets by name: rows of cells as None, ("n", float), ("time", s), ("t", text)."""
    xlsx = not path.endswith(".xls")

    def tagged(cell):
        if isinstance(cell, float):
            return ("n", cell)
        if isinstance(cell, str):
            return ("t", openpyxl_text(cell) if xlsx else cell)
        return cell

    sheets = read_openpyxl(path) if xlsx else read_xlrd(path)
    return {name: [[tagged(cell) for cell in row] for row in rows] for name, rows in sheets}


def same(want, got):
    if want is None:
        return got is None or got == ("t", "")
    if got is None or want[0] != got[0]:
        return False
    if want[0] == "time":
        return abs(want[1] - got[1]) < 1e-3
    return want[1] == got[1]


def fixture(database):
    columns = server_rows(database, "SHOW COLUMNS FROM every_type")
    names = [c[0].decode() for c in columns]
    kinds = [kind_of(c[1].decode()) for c in columns]
    select = ",".join("`%s`" % n for n in names)
    rows = server_rows(database, "SELECT %s FROM every_type" % select)
    return names, kinds, rows


def check_sheet(book, sheet, header, kinds, rows):
    got = book.get(sheet)
    if got is None:
        problem(f"no sheet {sheet!r} among {list(book)}")
        return
    if [c[1] if c else None for c in got[0]] != header:
        problem(f"{sheet}: header {got[0]!r}")
    if len(got) - 1 != len(rows):
        problem(f"{sheet}: {len(got) - 1} rows, want {len(rows)}")
    for r, (raw_row, cells) in enumerate(zip(rows, got[1:])):
        cells = cells + [None] * (len(header) - len(cells))
        for c, (kind, raw) in enumerate(zip(kinds, raw_row)):
            want = expected_cell(kind, raw)
            if not same(want, cells[c]):
                problem(f"{sheet} row {r + 2} {header[c]}: want {str(want)[:80]}, "
                        f"got {str(cells[c])[:80]}")


def check_import(book, names, kinds, imported_db):
    rows = server_rows(imported_db, "SELECT %s FROM every_type" %
                       ",".join("`%s`" % n for n in names))
    sheet = book["every_type"][1:]
    if len(rows) != len(sheet):
        problem(f"imported: {len(rows)} rows, want {len(sheet)}")
    for r, (raw_row, cells) in enumerate(zip(rows, sheet)):
        cells = cells + [None] * (len(names) - len(cells))
        for c, raw in enumerate(raw_row):
            cell = cells[c]
            where = f"imported row {r + 2} {names[c]}"
            text = None if raw is None else raw.decode("utf-8")
            if cell is None:
                if text not in (None, ""):
                    problem(f"{where}: want empty, got {text[:60]!r}")
            elif cell[0] == "t":
                want = cell[1].strip(" ")
                if text != want:
                    problem(f"{where}: want {want[:60]!r}, got {str(text)[:60]!r}")
            elif cell[0] == "n":
                if text is None or float(text) != cell[1]:
                    problem(f"{where}: want {cell[1]!r}, got {text!r}")
            elif text is None:
                problem(f"{where}: want a time, got NULL")
            elif kinds[c] == "time" and not re.fullmatch(r"-?\d+:\d\d:\d\d(\.\d+)?", text):
                problem(f"{where}: want a duration, got {text!r}")
            elif abs(stored_seconds(text) - cell[1]) > 0.5:
                problem(f"{where}: want {cell[1]} s, got {text!r}")


def check_libreoffice(database, scratch, books):
    profile = os.path.join(scratch, "profile")
    options = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--convert-to", options, "--outdir", scratch] + books,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for path in books:
        stem = os.path.splitext(os.path.basename(path))[0]
        name = os.path.join(scratch, stem + "-every_type.csv")
        if not os.path.exists(name):
            problem(f"LibreOffice gave no sheet every_type of {path}: "
                    f"{sorted(glob.glob(os.path.join(scratch, stem + '*')))}")
            continue
        with open(name, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        names, kinds, want = fixture(database)
        if rows[0] != names or len(rows) != len(want) + 1:
            problem(f"LibreOffice read {path}: header {rows[0][:5]}..., {len(rows)} rows")
            continue
        # The column j (JSON) follows every text and blob: its texts must all be there.
        j = names.index("j")
        for r, raw_row in enumerate(want):
            text = "" if raw_row[j] is None else raw_row[j].decode("utf-8")
            if rows[r + 1][j] != text:
                problem(f"LibreOffice read {path} row {r + 2}: {rows[r + 1][j]!r}")


def main():
    if sys.argv[1] == "lo":
        check_libreoffice(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        database, path = sys.argv[1], sys.argv[2]
        book = read_book(path)
        names, kinds, rows = fixture(database)
        check_sheet(book, "every_type", names, kinds, rows)
        if server_rows(database, "SHOW TABLES LIKE 'doubles'"):
            doubles = server_rows(database, "SELECT id, v FROM doubles")
            kinds2 = ["number", "number"]
            check_sheet(book, "doubles1", ["id", "v"], kinds2, doubles[:65000])
            check_sheet(book, "doubles2", ["id", "v"], kinds2, doubles[65000:])
            # Every double arrives as a number.
            for sheet in ("doubles1", "doubles2"):
                texts = sum(1 for row in book.get(sheet, [])[1:] if row[1][0] != "n")
                if texts:
                    problem(f"{sheet}: {texts} values are not numbers")
        if len(sys.argv) > 3:
            check_import(book, names, kinds, sys.argv[3])
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


main()
