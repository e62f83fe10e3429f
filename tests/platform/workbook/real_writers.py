"""Has every spreadsheet writer we can run here write the same small workbook, and reads each
file with our reader and table view (wbdump) and with an independent reader: xlrd for .xls,
openpyxl for .xlsx and .xlsm; the one .xlsb writer's file is compared with its own .xlsx of the
same book. Each file's table views are also compared with those of the book as xlsxwriter
writes it, which holds every value as given.

Differences that are the writer's own are listed in WRITERS_OWN with their reason; any other
difference, and any listed one that no longer occurs, fails the test.

Usage: real_writers.py WBDUMP NPM_MODULES OUTDIR
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
wbdump, npm_modules, out = (os.path.abspath(a) for a in sys.argv[1:4])

# The book: four sheets, one named with a blank; numbers, integers with leading zeros as text,
# dates, date-times and times, booleans, empty cells, long and non-Latin texts, a formula with
# its cached value; and values that must arrive as they are: durations, date-times shown by a
# time-only format, a column of times of day then dates, numbers whose every digit counts, texts
# of several lines and with emoji. Cells are (kind, value): "n" number, "s" text, "b" boolean,
# "d" date, "t" date-time, "c" time of day, "e" a duration (hours, minutes, seconds), "h" a
# date-time with a time-only format, "f" a formula (text) with its cached number, None empty.
LONG = "long " + "x" * 295
SHEETS = [
    ("Texts", [
        [("s", "Code"), ("s", "Amount"), ("s", "Count"), ("s", "Label"), ("s", "Flag"),
         ("s", "Note")],
        [("s", "007"), ("n", 12.5), ("n", 3), ("s", "plain"), ("b", True),
         ("s", "Gr\u00fc\u00dfe \u6771\u4eac \u0395\u03bb\u03bb\u03ac\u03b4\u03b1")],
        [("s", "0100"), ("n", -0.125), ("n", 1000000), ("s", LONG), ("b", False), None],
        [("s", "000"), ("n", 1e-05), ("n", 0), None, ("b", True),
         ("s", "\u041f\u0440\u0438\u0432\u0435\u0442")],
    ]),
    ("Dates Sheet", [
        [("s", "Day"), ("s", "Moment"), ("s", "Clock")],
        [("d", (2024, 2, 29)), ("t", (2024, 3, 5, 13, 45, 30)), ("c", (8, 30, 0))],
        [("d", (1999, 12, 31)), ("t", (2000, 1, 1, 0, 0, 1)), ("c", (23, 59, 59))],
    ]),
    ("Sums", [
        [("s", "A"), ("s", "B"), ("s", "Total")],
        [("n", 2), ("n", 3), ("f", ("A2+B2", 5))],
    ]),
    ("Arrival", [
        [("s", "Span"), ("s", "Shown"), ("s", "Clock"), ("s", "Number"), ("s", "Text")],
        [("e", (25, 30, 0)), ("h", (2023, 7, 14, 9, 5, 7)), ("c", (8, 30, 0)), ("n", 2.0 ** 53),
         ("s", "Main St 1\nSpringfield")],
        [("e", (0, 45, 0)), ("h", (2024, 2, 29, 0, 0, 0)), ("t", (2024, 2, 29, 13, 45, 30)),
         ("f", ("1/3", 1 / 3)), ("s", "emoji \U0001F642 ok")],
        [("e", (838, 59, 59)), None, ("c", (23, 59, 59)), ("n", 0.1 + 0.2),
         ("s", "two\nlines \u6771\u4eac")],
    ]),
]
FORMATS = {"d": "yyyy-mm-dd", "t": "yyyy-mm-dd hh:mm:ss", "c": "hh:mm:ss", "e": "[h]:mm:ss",
           "h": "hh:mm"}

# Differences that are the writer's own: (file, pattern of the difference line, reason).
WRITERS_OWN = [
    ("openpyxl.xlsx", r"^table Sums: (columns .*\['Total', 202\]\] !=|row 0: .*'<null>'\] !=)",
     "openpyxl writes a formula without a cached value: no reader has one to give, and the "
     "column of nothing but an empty value is a text column"),
    ("xlwt.xls", r"^table Sums: (columns .*\['Total', 202\]\] !=|row 0: .*'<null>'\] !=)",
     "xlwt writes a formula without a cached value: no reader has one to give, and the "
     "column of nothing but an empty value is a text column"),
    ("gnumeric_biff7.xls", r"^table Texts: row [02]: .*\?\?",
     "Excel 95 texts are bytes of a code page (1252 here): letters outside it are written as ?"),
    ("gnumeric_excel95.xls", r"^table Texts: row [02]: .*\?\?",
     "Excel 95 texts are bytes of a code page (1252 here): letters outside it are written as ?"),
    ("npm_biff5.xls", r"^table Texts: row [02]: .*__",
     "the npm writer's Excel 95 texts keep ASCII letters only, writing others as _"),
] + [
    (file, r"^table Arrival: row 1: .*'<null>', 'emoji",
     f"{writer} writes a formula without a cached value: no reader has one to give")
    for file, writer in [("openpyxl.xlsx", "openpyxl"), ("xlwt.xls", "xlwt")]
] + [
    (file, r"^table Arrival: row [12]: .*\?",
     "Excel 95 texts are bytes of a code page (1252 here): letters outside it are written as ?")
    for file in ["gnumeric_biff7.xls", "gnumeric_excel95.xls"]
] + [
    ("npm_biff5.xls", r"^table Arrival: row [12]: .*__",
     "the npm writer's Excel 95 texts keep ASCII letters only, writing others as _"),
] + [
    (file, r"^table Arrival: row [01]: .*'(9\.00719925474099E\+15|0\.333333333333333)'",
     "LibreOffice writes numbers to .xlsx files with 15 significant digits")
    for file in ["libreoffice.xlsx", "libreoffice.xlsm"]
] + [
    (file, r"^table Arrival: row 2: .*'0\.30000000000000004'",
     "xlsxwriter, whose book is the reference, writes numbers with 16 significant digits: its "
     "0.1+0.2 is 0.3, while this writer keeps the double")
    for file in ["xlwt.xls", "npm_biff5.xls", "npm_biff8.xls", "npm.xlsx", "npm.xlsb"]
] + [
    ("npm_biff5.xls", r"^table Texts: (columns .*\['Label', 202\]|row 1: )",
     "the npm writer cuts the texts of .xls files at 255 characters, so the long text is a "
     "shorter one (and its column no longer of long texts)"),
    ("npm_biff8.xls", r"^table Texts: (columns .*\['Label', 202\]|row 1: )",
     "the npm writer cuts the texts of .xls files at 255 characters, so the long text is a "
     "shorter one (and its column no longer of long texts)"),
]


def run(args):
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            timeout=120)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr}")


def python_value(kind, value):
    if kind == "d":
        return datetime.date(*value)
    if kind in ("t", "h"):
        return datetime.datetime(*value)
    if kind == "c":
        return datetime.time(*value)
    if kind == "e":
        return datetime.timedelta(hours=value[0], minutes=value[1], seconds=value[2])
    return value


def cells(rows):
    """The cells of a sheet that hold something: row and column (0-based), kind and value."""
    for r, row in enumerate(rows):
        for c, cell in enumerate(row):
            if cell is not None:
                yield (r, c) + cell


def write_openpyxl(path):
    import openpyxl
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for name, rows in SHEETS:
        ws = wb.create_sheet(name)
        for r, c, kind, value in cells(rows):
            target = ws.cell(r + 1, c + 1)
            target.value = "=" + value[0] if kind == "f" else python_value(kind, value)
            if kind in FORMATS:
                target.number_format = FORMATS[kind]
    wb.save(path)


def write_xlsxwriter(path):
    import xlsxwriter
    wb = xlsxwriter.Workbook(path)
    formats = {k: wb.add_format({"num_format": f}) for k, f in FORMATS.items()}
    for name, rows in SHEETS:
        ws = wb.add_worksheet(name)
        for r, c, kind, value in cells(rows):
            if kind == "f":
                ws.write_formula(r, c, "=" + value[0], None, value[1])
            elif kind in FORMATS:
                ws.write_datetime(r, c, python_value(kind, value), formats[kind])
            elif kind == "s":
                ws.write_string(r, c, value)
            elif kind == "b":
                ws.write_boolean(r, c, value)
            else:
                ws.write_number(r, c, value)
    wb.close()


def write_xlwt(path):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    styles = {k: xlwt.easyxf(num_format_str=f) for k, f in FORMATS.items()}
    for name, rows in SHEETS:
        ws = wb.add_sheet(name)
        for r, c, kind, value in cells(rows):
            if kind == "f":
                ws.write(r, c, xlwt.Formula(value[0]))
            elif kind == "e":
                ws.write(r, c, python_value(kind, value).total_seconds() / 86400, styles[kind])
            elif kind in FORMATS:
                ws.write(r, c, python_value(kind, value), styles[kind])
            else:
                ws.write(r, c, value)
    wb.save(path)


NPM_WRITER = r"""
const XLSX = require(process.argv[2]);
const sheets = JSON.parse(require("fs").readFileSync(process.argv[3], "utf8"));
const formats = JSON.parse(process.argv[4]);
// Dates as serials of the 1900 system with their format: the package's own date cells shift
// by the machine's time zone.
const serial = (y, m, d, h = 0, mi = 0, s = 0) =>
  (Date.UTC(y, m - 1, d, h, mi, s) - Date.UTC(1899, 11, 30)) / 86400000;
const book = XLSX.utils.book_new();
for (const [name, rows] of sheets) {
  const ws = {};
  let last = 0, width = 0;
  rows.forEach((row, r) => row.forEach((cell, c) => {
    if (!cell) return;
    const [kind, v] = cell;
    const ref = XLSX.utils.encode_cell({r, c});
    if (kind === "s") ws[ref] = {t: "s", v};
    else if (kind === "n") ws[ref] = {t: "n", v};
    else if (kind === "b") ws[ref] = {t: "b", v};
    else if (kind === "f") ws[ref] = {t: "n", v: v[1], f: v[0]};
    else if (kind === "c" || kind === "e")
      ws[ref] = {t: "n", v: (v[0] * 3600 + v[1] * 60 + v[2]) / 86400, z: formats[kind]};
    else ws[ref] = {t: "n", v: serial(...v), z: formats[kind]};
    last = Math.max(last, r); width = Math.max(width, c);
  }));
  ws["!ref"] = XLSX.utils.encode_range({s: {r: 0, c: 0}, e: {r: last, c: width}});
  XLSX.utils.book_append_sheet(book, ws, name);
}
for (const [type, file] of [["biff5", "npm_biff5.xls"], ["biff8", "npm_biff8.xls"],
                            ["xlsb", "npm.xlsb"], ["xlsx", "npm.xlsx"]])
  XLSX.writeFile(book, process.argv[5] + "/" + file, {bookType: type});
"""


def write_npm():
    if not os.path.isdir(os.path.join(npm_modules, "xlsx")):
        sys.exit(f"the npm package xlsx is not installed in {npm_modules}: "
                 "run scripts/install-deps.sh")
    with open(f"{out}/npm_writer.js", "w") as f:
        f.write(NPM_WRITER)
    with open(f"{out}/book.json", "w") as f:
        json.dump(SHEETS, f)
    run(["node", f"{out}/npm_writer.js", os.path.join(npm_modules, "xlsx"), f"{out}/book.json",
         json.dumps(FORMATS), out])


def start_libreoffice(source):
    """Starts LibreOffice's conversions of source, side by side (each start takes seconds);
    returns a function that waits for them and puts their files in place."""
    targets = [("xls:MS Excel 97", "libreoffice.xls"),
               ("xlsx:Calc MS Excel 2007 XML", "libreoffice.xlsx"),
               ("xlsm:Calc MS Excel 2007 VBA XML", "libreoffice.xlsm")]
    started = []
    for target, file in targets:
        work = f"{out}/lo-{file}"
        args = ["soffice", "--headless", f"-env:UserInstallation=file://{work}/profile",
                "--convert-to", target, "--outdir", f"{work}/out", source]
        started.append((args, work, file, subprocess.Popen(
            args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)))

    def finish():
        for args, work, file, process in started:
            _, error = process.communicate(timeout=120)
            if process.returncode != 0:
                sys.exit(f"{' '.join(args)} failed:\n{error}")
            produced = os.listdir(f"{work}/out")
            assert len(produced) == 1, produced
            shutil.move(f"{work}/out/{produced[0]}", f"{out}/{file}")
            shutil.rmtree(work, ignore_errors=True)
    return finish


def write_gnumeric(source):
    for exporter, file in [("excel_biff7", "gnumeric_biff7.xls"),
                           ("excel_biff8", "gnumeric_biff8.xls"), ("xlsx", "gnumeric.xlsx")]:
        run(["ssconvert", f"--export-type=Gnumeric_Excel:{exporter}", source, f"{out}/{file}"])
    # Excel 95 itself names BIFF8 in its worksheets' BOF records, BIFF5 in the globals'.
    sys.path.insert(0, here)
    from make_excel95_fixtures import excel95_pairing
    data = open(f"{out}/gnumeric_biff7.xls", "rb").read()
    open(f"{out}/gnumeric_excel95.xls", "wb").write(excel95_pairing(data))


# Each file and the workbook its independent reading comes from.
FILES = [
    ("xlsxwriter.xlsx", "xlsxwriter.xlsx"), ("openpyxl.xlsx", "openpyxl.xlsx"),
    ("xlwt.xls", "xlwt.xls"), ("libreoffice.xls", "libreoffice.xls"),
    ("libreoffice.xlsx", "libreoffice.xlsx"), ("libreoffice.xlsm", "libreoffice.xlsm"),
    ("gnumeric_biff7.xls", "gnumeric_biff7.xls"), ("gnumeric_excel95.xls", "gnumeric_excel95.xls"),
    ("gnumeric_biff8.xls", "gnumeric_biff8.xls"), ("gnumeric.xlsx", "gnumeric.xlsx"),
    ("npm_biff5.xls", "npm_biff5.xls"), ("npm_biff8.xls", "npm_biff8.xls"),
    ("npm.xlsx", "npm.xlsx"), ("npm.xlsb", "npm.xlsx"),
]


def dump(file):
    result = subprocess.run([wbdump, f"{out}/{file}"], capture_output=True, timeout=60)
    if result.returncode != 0:
        return None, [f"not read: {result.stderr.decode(errors='replace').strip()}"]
    path = f"{out}/{file}.json"
    with open(path, "wb") as f:
        f.write(result.stdout)
    return path, []


def independent_differences(file, oracle, dump_path):
    comparer = "compare_xlrd.py" if oracle.endswith(".xls") else "compare_openpyxl.py"
    result = subprocess.run(["/usr/bin/python3", os.path.join(here, comparer),
                             f"{out}/{oracle}", dump_path], capture_output=True, timeout=60,
                            text=True)
    lines = [line for line in result.stdout.splitlines() if line]
    if result.returncode != 0 and not lines:
        lines = [f"{comparer} failed: {result.stderr.strip()}"]
    return [f"cells {line}" for line in lines]


def tables(dump_path):
    sheets = json.load(open(dump_path, encoding="utf-8"))["sheets"]
    return {s["name"]: s["table"] for s in sheets if "table" in s}


def table_differences(mine, reference):
    problems = []
    if list(mine) != list(reference):
        problems.append(f"sheets {list(mine)} != {list(reference)}")
    for name, want in reference.items():
        got = mine.get(name)
        if got is None:
            continue
        if got["columns"] != want["columns"]:
            problems.append(f"table {name}: columns {got['columns']} != {want['columns']}")
        for i in range(max(len(got["rows"]), len(want["rows"]))):
            a = got["rows"][i] if i < len(got["rows"]) else None
            b = want["rows"][i] if i < len(want["rows"]) else None
            if a != b:
                problems.append(f"table {name}: row {i}: {shown(a)} != {shown(b)}")
    return problems


def shown(row):
    return None if row is None else [v if v is not None else "<null>" for v in row]


def main():
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    write_xlsxwriter(f"{out}/xlsxwriter.xlsx")
    # The converters start from the book holding every value as given, cached formula too.
    libreoffice_done = start_libreoffice(f"{out}/xlsxwriter.xlsx")
    write_openpyxl(f"{out}/openpyxl.xlsx")
    write_xlwt(f"{out}/xlwt.xls")
    write_npm()
    write_gnumeric(f"{out}/xlsxwriter.xlsx")
    libreoffice_done()

    reference_dump, problems = dump("xlsxwriter.xlsx")
    assert not problems, problems
    reference = tables(reference_dump)
    found = []
    for file, oracle in FILES:
        dump_path, differences = dump(file)
        if dump_path:
            differences += independent_differences(file, oracle, dump_path)
            differences += table_differences(tables(dump_path), reference)
        found += [(file, d) for d in differences]

    used = set()
    unexplained = []
    for file, difference in found:
        reasons = [i for i, (f, pattern, _) in enumerate(WRITERS_OWN)
                   if f == file and re.search(pattern, difference)]
        used.update(reasons)
        if not reasons:
            unexplained.append(f"{file}: {difference}")
    stale = [f"{f}: no difference matches {p!r} ({why})"
             for i, (f, p, why) in enumerate(WRITERS_OWN) if i not in used]
    for line in unexplained + stale:
        print(line)
    print(f"{len(FILES)} files read; {len(found)} differences, "
          f"{len(found) - len(unexplained)} of them the writers' own")
    sys.exit(1 if unexplained or stale else 0)


main()
