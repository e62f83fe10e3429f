/*
 * Writes a fuzz input as a workbook file in a folder and appends a new sheet of two rows through
 * an OLE DB connection: ACE with "Excel 12.0" for .xlsx, Jet with "Excel 8.0" otherwise. The
 * outcome records whether the file's bytes changed and the description of any failure. It then
 * names the first inconsistency it finds: a file left beside the workbook, a change without
 * success or success without a change, a different sheet count, an earlier sheet that reads
 * differently, or a new sheet that differs from the expected text. Each reading comes from
 * workbook::open_workbook_reader. The folder is emptied before returning.
 */
#include "tests/platform/workbook/fuzz/EditCheck.h"

#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"
#include "platform/workbook/ValueRules.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace edit_check {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNewSheet = "Appended rows";

// Each sheet of a workbook as our reader reads it: its name, kind and visibility, then each
// row's cells as the value rules show them (with their type and the kind of their number
// format), or the failure that ended its reading.
std::vector<std::string> readings(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> sheets;
    std::unique_ptr<workbook::WorkbookReader> reader;
    try {
        // A workbook that cannot be opened becomes a single entry holding the error text, so it
        // still counts as one "sheet" when counts are compared.
        reader = workbook::open_workbook_reader(bytes);
    } catch (const workbook::WorkbookError& e) {
        return {std::string("unreadable: ") + e.what()};
    }
    const workbook::WorkbookInfo& info = reader->info();
    for (std::size_t s = 0; s < info.sheets.size(); ++s) {
        std::ostringstream out;
        const workbook::SheetInfo& sheet = info.sheets[s];
        out << "== " << sheet.name << " kind " << static_cast<int>(sheet.kind) << " visibility "
            << static_cast<int>(sheet.visibility) << "\n";
        workbook::SheetLayout layout;
        try {
            reader->read_sheet(
                s,
                [&](std::uint32_t row, std::span<const workbook::RowCell> cells) {
                    out << row << ":";
                    for (const workbook::RowCell& c : cells) {
                        // at checks the cell's format index against the format table.
                        const workbook::NumberFormat& format = info.formats.at(c.format);
                        out << " " << c.column << "="
                            << workbook::value_text(c.type, c.number, c.text, format.kind,
                                                    info.date_system)
                            << " [" << static_cast<int>(c.type) << " "
                            << static_cast<int>(format.kind) << "]";
                    }
                    out << "\n";
                    return true;
                },
                &layout);
            // Merged ranges and column widths are printed after the rows, so they are compared as
            // well.
            for (const auto& m : layout.merged)
                out << "merged " << m.first_row << "," << m.first_column << ":" << m.last_row << ","
                    << m.last_column << "\n";
            for (const auto& w : layout.column_widths)
                out << "width " << w.first << "-" << w.last << " " << w.width << "\n";
        } catch (const workbook::WorkbookError& e) {
            // The rows printed before the failure stay in the sheet's text.
            out << "failed: " << e.what() << "\n";
        }
        sheets.push_back(out.str());
    }
    return sheets;
}

std::vector<std::uint8_t> contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // If the file cannot be opened, the stream reads nothing and the result is empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rows the append adds, as the reader shows them: texts and a number in the general format
// (kind 0), a time as a duration in the writers' elapsed-time format (kind 8), and an empty
// cell.
std::string expected_new_sheet() {
    // Row 0 holds the column names as text. The amounts were written as text but read back as
    // numbers (type 1), because the column is double. The null time of "milk" leaves row 2 with no
    // cell at column 2.
    return std::string("== ") + kNewSheet +
           " kind 0 visibility 0\n"
           "0: 0=name [2 0] 1=amount [2 0] 2=when [2 0]\n"
           "1: 0=tea [2 0] 1=2.5 [1 0] 2=10:20:30 [5 8]\n"
           "2: 0=milk [2 0] 1=1250 [1 0]\n";
}

void add_row(oledb::Recordset& rows, const char* name, const char* amount, const char* when) {
    rows.AddNew();
    rows.Fields(0).Value(oledb::Variant::text(name));
    rows.Fields(1).Value(oledb::Variant::text(amount));
    // A null pointer writes a database null rather than text.
    rows.Fields(2).Value(when ? oledb::Variant::text(when) : oledb::Variant::null());
}

void open(oledb::Connection& connection, const fs::path& book) {
    const bool ace = book.extension() == ".xlsx";
    connection.Provider(ace ? oledb::kAceProvider : oledb::kJetProvider);
    connection.Properties("Extended Properties").Value = ace ? "Excel 12.0" : "Excel 8.0";
    connection.Open(book.string());
}

// The append itself; the description of the failure that stopped it, or "".
std::string append(const fs::path& book) {
    try {
        oledb::Connection tables;
        open(tables, book);
        tables.Execute(std::string("create table [") + kNewSheet +
                       "]([name] varchar(50),[amount] double,[when] time);");
        {
            oledb::Connection connection;
            open(connection, book);
            oledb::Recordset rows;
            rows.Open(std::string("[") + kNewSheet + "]", connection, 1, 3, -1);
            add_row(rows, "tea", "2.5", "10:20:30");
            add_row(rows, "milk", "1250", nullptr);
            rows.Update();
            rows.Close();
            connection.Close();
        }
        tables.Close();
    } catch (const oledb::OledbError& e) {
        // A failure must never give "", because append_to reads "" as success.
        return e.description().empty() ? "a failure without a description" : e.description();
    }
    return "";
}

} // namespace

Outcome append_to(const fs::path& folder, const std::string& name,
                  std::span<const std::uint8_t> input) {
    // The input is written out first, and "before" is read from the input bytes rather than from
    // the file.
    const fs::path book = folder / name;
    {
        std::ofstream out(book, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(input.data()),
                  static_cast<std::streamsize>(input.size()));
    }
    const std::vector<std::string> before = readings(input);
    Outcome outcome;
    outcome.refusal = append(book);
    const std::vector<std::uint8_t> after = contents(book);
    // Saved means the file's bytes after the append differ from the input bytes.
    outcome.saved = !std::equal(after.begin(), after.end(), input.begin(), input.end());
    std::vector<std::string> left;
    // Any entry other than the workbook counts as something the append left behind.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != name)
            left.push_back(e.path().filename().string());
    if (!left.empty())
        outcome.fault = "the append left " + left.front() + " beside the workbook";
    else if (outcome.saved && !outcome.refusal.empty())
        outcome.fault = "the workbook changed, yet the append failed: " + outcome.refusal;
    else if (!outcome.saved && outcome.refusal.empty())
        outcome.fault = "the append succeeded, yet the workbook did not change";
    else if (outcome.saved) {
        const std::vector<std::string> now = readings(after);
        if (now.size() != before.size() + 1)
            outcome.fault = "the workbook had " + std::to_string(before.size()) +
                            " sheets and has " + std::to_string(now.size()) + " after the append";
        // Runs only while no fault is set, so a count mismatch skips it. When the counts match,
        // "now" has at least one entry, which makes now.back() below valid.
        for (std::size_t s = 0; s < before.size() && outcome.fault.empty(); ++s)
            if (now[s] != before[s])
                outcome.fault =
                    "a sheet reads otherwise after the append:\n" + before[s] + "now:\n" + now[s];
        if (outcome.fault.empty() && now.back() != expected_new_sheet())
            outcome.fault =
                "the new sheet reads\n" + now.back() + "instead of\n" + expected_new_sheet();
    }
    // Removes everything, the workbook included, so the next call's leftover check sees only what
    // that call's append leaves.
    for (const auto& e : fs::directory_iterator(folder))
        fs::remove_all(e.path());
    return outcome;
}

} // namespace edit_check
