/*
 * Turns one reading of a sheet into plain strings so that two readings can be compared with ==,
 * and builds a one-sheet workbook in memory for such readings. read opens a reader on the bytes,
 * sets its sheet scan options through StoredReader, streams the rows into row_text strings and the
 * layout into layout_text. A WorkbookError becomes the failure text, and the rows handed on before
 * it stay in the reading. one_sheet_workbook zips fixed package, workbook, relationship and style
 * parts around the given sheet text with libzip, then copies the finished archive out of its
 * buffer.
 */
#include "tests/platform/workbook/SheetReading.h"

#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"

#include <zip.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace sheet_reading {

namespace {

using workbook::RowCell;

// Every field of a cell goes into the text, so two rows differ if any field differs. "%.17g" gives
// enough digits to round-trip a double: for example, 0.1 prints as 0.10000000000000001, where
// to_string would print 0.100000.
std::string row_text(std::uint32_t row, std::span<const RowCell> cells) {
    std::string out = std::to_string(row) + ":";
    char number[40];
    for (const RowCell& c : cells) {
        std::snprintf(number, sizeof number, "%.17g", c.number);
        out += " " + std::to_string(c.column) + "/" + std::to_string(static_cast<int>(c.type)) +
               "/" + std::to_string(c.error) + "/" + std::to_string(c.format) + "/" + number + "/" +
               std::string(c.text);
    }
    return out;
}

// Merged ranges come first, then column widths, each in the order the layout holds them; to_string
// prints a width of 12.5 as "12.500000".
std::string layout_text(const workbook::SheetLayout& layout) {
    std::string out;
    for (const workbook::MergedRange& m : layout.merged)
        out += "m" + std::to_string(m.first_row) + "," + std::to_string(m.first_column) + "," +
               std::to_string(m.last_row) + "," + std::to_string(m.last_column) + " ";
    for (const workbook::ColumnWidth& w : layout.column_widths)
        out += "w" + std::to_string(w.first) + "," + std::to_string(w.last) + "," +
               std::to_string(w.width) + " ";
    return out;
}

[[noreturn]] void zip_failed(const char* what) {
    throw std::runtime_error(std::string("zipping the workbook failed: ") + what);
}

} // namespace

// gtest prints this when a comparison fails; only the first three rows are shown.
std::ostream& operator<<(std::ostream& out, const Reading& r) {
    out << r.rows.size() << " rows";
    for (std::size_t i = 0; i < r.rows.size() && i < 3; ++i)
        out << "\n  " << r.rows[i];
    return out << "\n  layout " << r.layout << "\n  failure " << r.failure;
}

Reading read(std::span<const std::uint8_t> workbook, std::size_t sheet,
             const workbook::detail::SheetScanOptions& options, std::size_t stop_after) {
    Reading out;
    try {
        auto reader = workbook::open_workbook_reader(workbook);
        // A dynamic_cast to a reference throws std::bad_cast if the reader is not a StoredReader,
        // and that escapes the WorkbookError handler below.
        dynamic_cast<workbook::detail::StoredReader&>(*reader).sheet_scan = options;
        workbook::SheetLayout layout;
        reader->read_sheet(
            sheet,
            [&](std::uint32_t row, std::span<const RowCell> cells) {
                out.rows.push_back(row_text(row, cells));
                // Returning false ends the reading: with stop_after 1, the size after the first
                // push is 1 and 1 < 1 is false. With kAll the test never fails.
                return out.rows.size() < stop_after;
            },
            &layout);
        // This is reached only when read_sheet returns, so a failed reading keeps an empty layout.
        out.layout = layout_text(layout);
    } catch (const workbook::WorkbookError& e) {
        out.failure = e.what();
    }
    return out;
}

std::string one_sheet_workbook(const std::string& sheet_xml) {
    const std::pair<const char*, std::string> parts[]{
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
        {"xl/styles.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)"},
        {"xl/worksheets/sheet1.xml", sheet_xml},
    };
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable buffer source receives the archive. zip_source_keep adds a reference so
    // that the buffer outlives zip_close, which would otherwise free it with the archive.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        zip_failed("no buffer");
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        zip_failed("not opened");
    }
    for (const auto& [name, text] : parts) {
        // The source does not own the text, so parts must stay alive until zip_close has written
        // the archive.
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
            // When zip_file_add fails, the source still belongs to this code and is freed here.
            zip_source_free(source);
            zip_discard(archive);
            zip_source_free(buffer);
            zip_failed(name);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        zip_failed("not closed");
    }
    std::string bytes;
    zip_stat_t stat;
    // After zip_close the buffer holds the whole archive; stat gives its size.
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        bytes.resize(stat.size);
        const zip_int64_t read = zip_source_read(buffer, bytes.data(), bytes.size());
        zip_source_close(buffer);
        // This keeps only the bytes actually read; a failed read leaves the string empty, which is
        // reported just below.
        bytes.resize(read < 0 ? 0 : static_cast<std::size_t>(read));
    }
    zip_source_free(buffer);
    if (bytes.empty())
        zip_failed("nothing written");
    return bytes;
}

} // namespace sheet_reading
