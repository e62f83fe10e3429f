/*
 * Writes a workbook as JSON for tests. It emits the format and date system, then for each sheet
 * its name, visibility, kind, non-empty cells, merged ranges and column widths, and for worksheets
 * the table a TableView finds. Cells are written from read_sheet's row callback as they arrive,
 * and the same call fills the layout, so merged ranges and widths can only be written after it
 * returns. Every piece of text passes through json_string. With the cells or rows option off, the
 * matching list is written empty, keeping its brackets.
 */
#include "tests/platform/workbook/DumpJson.h"

#include "platform/workbook/TableView.h"
#include "platform/workbook/ValueRules.h"

#include <cstdio>

using namespace workbook;

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

// Like the other name functions here, this returns an empty string for a value outside its switch.
const char* kind_name(SheetKind k) {
    switch (k) {
    case SheetKind::Worksheet:
        return "worksheet";
    case SheetKind::Chart:
        return "chart";
    case SheetKind::Macro:
        return "macro";
    case SheetKind::Dialog:
        return "dialog";
    }
    return "";
}

const char* visibility_name(Visibility v) {
    switch (v) {
    case Visibility::Visible:
        return "visible";
    case Visibility::Hidden:
        return "hidden";
    case Visibility::VeryHidden:
        return "veryHidden";
    }
    return "";
}

const char* format_name(FileFormat f) {
    switch (f) {
    case FileFormat::Biff5:
        return "biff5";
    case FileFormat::Biff8:
        return "biff8";
    case FileFormat::Ooxml:
        return "ooxml";
    case FileFormat::Xlsb:
        return "xlsb";
    }
    return "";
}

const char* cell_kind(CellType t) {
    switch (t) {
    case CellType::Number:
        return "n";
    case CellType::Text:
        return "s";
    case CellType::Boolean:
        return "b";
    case CellType::Error:
        return "e";
    case CellType::DateTime:
        return "d";
    // Empty cells map to an empty kind, but dump_json skips them before it calls this.
    case CellType::Empty:
        break;
    }
    return "";
}

} // namespace

void dump_json(WorkbookReader& reader, std::ostream& out, const DumpOptions& options) {
    const WorkbookInfo& info = reader.info();
    // The date system is written as its base year: 1904, and 1900 for any other value.
    out << "{\"format\":\"" << format_name(info.format)
        << "\",\"date_system\":" << (info.date_system == DateSystem::Date1904 ? 1904 : 1900)
        << ",\"sheets\":[";
    for (std::size_t i = 0; i < info.sheets.size(); ++i) {
        const SheetInfo& s = info.sheets[i];
        out << (i ? "," : "") << "\n{\"name\":" << json_string(s.name) << ",\"visibility\":\""
            << visibility_name(s.visibility) << "\",\"kind\":\"" << kind_name(s.kind) << "\"";
        // A new layout for each sheet, filled by read_sheet through the pointer passed below.
        SheetLayout layout;
        out << ",\"cells\":[";
        bool first = true;
        reader.read_sheet(
            i,
            [&](std::uint32_t row, std::span<const RowCell> cells) {
                // With cells off the callback writes nothing but still returns true, as every path
                // here does, so layout is filled the same way.
                if (!options.cells)
                    return true;
                for (const RowCell& c : cells) {
                    if (c.type == CellType::Empty)
                        continue;
                    // Error cells print their error text. Other cells are formatted by value_text
                    // using the kind of the cell's number format and the workbook's date system.
                    const std::string text =
                        c.type == CellType::Error
                            ? std::string(error_text(c.error))
                            : value_text(c.type, c.number, c.text, info.formats[c.format].kind,
                                         info.date_system);
                    // Each cell is written as [row, column, kind, text]. first puts a comma only
                    // between cells, across all rows of the sheet.
                    out << (first ? "" : ",") << "\n[" << row << "," << c.column << ",\""
                        << cell_kind(c.type) << "\"," << json_string(text) << "]";
                    first = false;
                }
                return true;
            },
            &layout);
        out << "],\"merged\":[";
        for (std::size_t k = 0; k < layout.merged.size(); ++k) {
            const MergedRange& m = layout.merged[k];
            out << (k ? "," : "") << "[" << m.first_row << "," << m.first_column << ","
                << m.last_row << "," << m.last_column << "]";
        }
        out << "],\"column_widths\":[";
        for (std::size_t k = 0; k < layout.column_widths.size(); ++k) {
            const ColumnWidth& w = layout.column_widths[k];
            // Widths go through number_text rather than straight to the stream.
            out << (k ? "," : "") << "[" << w.first << "," << w.last << "," << number_text(w.width)
                << "]";
        }
        out << "]";
        // Only worksheets get a table object. Other kinds end after column_widths.
        if (s.kind == SheetKind::Worksheet) {
            TableView view(reader, i);
            out << ",\"table\":{\"range\":";
            // An empty view writes null for range but still writes row_count and columns.
            if (view.empty())
                out << "null";
            else
                out << "[" << view.range().first_row << "," << view.range().first_column << ","
                    << view.range().last_row << "," << view.range().last_column << "]";
            out << ",\"row_count\":" << view.row_count() << ",\"columns\":[";
            for (std::size_t k = 0; k < view.columns().size(); ++k)
                out << (k ? "," : "") << "[" << json_string(view.columns()[k].name) << ","
                    << view.columns()[k].type << "]";
            out << "],\"rows\":[";
            if (options.rows) {
                bool first_row = true;
                // Empty table values become JSON null and others become strings, so an empty cell
                // and an empty text can be told apart.
                view.read_rows([&](std::span<const TableValue> row) {
                    out << (first_row ? "" : ",") << "\n[";
                    for (std::size_t k = 0; k < row.size(); ++k)
                        out << (k ? "," : "")
                            << (row[k].kind == TableValue::Kind::Empty ? "null"
                                                                       : json_string(row[k].text));
                    out << "]";
                    first_row = false;
                    return true;
                });
            }
            out << "]}";
        }
        out << "}";
    }
    out << "]}\n";
}
