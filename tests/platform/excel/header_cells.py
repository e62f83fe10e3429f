# Prints, for every sheet of a workbook, its name and the first row's cells as independent
# readers see them: the value, the fill colour, the line style of the four edges and the
# column width. openpyxl reads the open XML formats, xlrd (with formatting) the binary one.
import sys

path = sys.argv[1]


def width_text(width):
    return "-" if width is None else "%.4f" % width


def xlsx():
    import openpyxl
    from openpyxl.utils import get_column_letter

    book = openpyxl.load_workbook(open(path, "rb"))
    print("active", book.active.title)
    for ws in book.worksheets:
        print("==", ws.title)
        last = max(ws.max_column, max((c for c in range(1, 40)
                                       if get_column_letter(c) in ws.column_dimensions), default=0))
        for col in range(1, last + 1):
            cell = ws.cell(row=1, column=col)
            fill = "-"
            if cell.fill is not None and cell.fill.fill_type == "solid":
                fill = cell.fill.fgColor.rgb[-6:]
            b = cell.border
            sides = (b.left, b.right, b.top, b.bottom)
            edges = "/".join(str(e.style) if e is not None else "None" for e in sides)
            colours = {e.color.rgb for e in sides
                       if e is not None and e.color is not None and not e.color.auto}
            if colours:
                edges += " colour " + ",".join(sorted(str(c) for c in colours))
            letter = get_column_letter(col)
            width = None
            if letter in ws.column_dimensions:
                width = ws.column_dimensions[letter].width
            value = "" if cell.value is None else cell.value
            print("%s|%s|%s|%s|%s" % (letter, value, fill, edges, width_text(width)))


def xls():
    import xlrd

    styles = {0: "None", 1: "thin"}
    book = xlrd.open_workbook(path, formatting_info=True)
    active = [i for i in range(book.nsheets) if book.sheet_by_index(i).sheet_selected]
    print("active", ",".join(book.sheet_by_index(i).name for i in active))
    for sh in book.sheets():
        print("==", sh.name)
        last = max([sh.ncols] + [c + 1 for c in sh.colinfo_map if c < 40])
        for col in range(last):
            value, fill, edges = "", "-", "None/None/None/None"
            if sh.nrows > 0 and col < sh.row_len(0):
                cell = sh.cell(0, col)
                value = "" if cell.value is None else cell.value
                xf = book.xf_list[cell.xf_index]
                if xf.background.fill_pattern == 1:
                    rgb = book.colour_map.get(xf.background.pattern_colour_index)
                    fill = "%02X%02X%02X" % rgb if rgb else "?"
                b = xf.border
                edges = "/".join(styles.get(s, str(s)) for s in (
                    b.left_line_style, b.right_line_style, b.top_line_style,
                    b.bottom_line_style))
                colours = {b.left_colour_index, b.right_colour_index, b.top_colour_index,
                           b.bottom_colour_index}
                if edges != "None/None/None/None" and colours != {64}:
                    edges += " colour " + ",".join(str(c) for c in sorted(colours))
            info = sh.colinfo_map.get(col)
            width = info.width / 256 if info is not None else None
            letter = xlrd.formula.colname(col)
            print("%s|%s|%s|%s|%s" % (letter, value, fill, edges, width_text(width)))


with open(path, "rb") as f:
    magic = f.read(2)
xlsx() if magic == b"PK" else xls()
