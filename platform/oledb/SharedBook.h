#pragma once

#include "platform/oledb/ConnectionString.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/SqlText.h"
#include "platform/oledb/Variant.h"
#include "platform/workbook/TableView.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"
#include "platform/workbook/workbook_editor.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace workbook {
class WorkbookLock;
} // namespace workbook

// One live workbook per file inside the process: every connection to the same path shares it,
// so each sees what the others changed. The workbook is read when first asked for; a missing
// or unreadable file fails then, not when the connection opens. Sheets are added by CREATE
// TABLE and filled row by row; nothing reaches the file before save().

namespace oledb {

class SharedBook {
public:
    // The shared workbook of path (made absolute and normal; symbolic links followed).
    static std::shared_ptr<SharedBook> acquire(const std::string& path);

    explicit SharedBook(std::string path);
    ~SharedBook();
    SharedBook(const SharedBook&) = delete;
    SharedBook& operator=(const SharedBook&) = delete;

    const std::string& path() const { return path_; }

    // The worksheets, in tab order, those added by create_table last. Throws OledbError
    // 0x80004005 when the file cannot be read.
    const std::vector<std::string>& sheet_names();
    // The defined names as tables are named: a workbook-wide name as it is, a sheet's own name
    // after its sheet's name and "$" ("Sheet1$Print_Area"), quoted when it holds a blank. None
    // ends in "$", which tells them from worksheets.
    const std::vector<std::string>& defined_names();
    // The sheet a reference names (resolve_sheet, then the name a sheet would be written
    // under), or -1.
    int find_sheet(std::string_view reference);

    // A column of a sheet: its name and type (5, 6, 7, 11, 202 or 203).
    struct Column {
        std::string name;
        int type = 0;
    };
    std::vector<Column> columns(std::size_t sheet);
    // The number of data rows of a sheet read from the file (0 for a sheet added here).
    std::size_t row_count(std::size_t sheet);
    // Streams the data rows of a sheet read from the file, until on_row returns false; sheets
    // added here have none yet. from_memory, when given, is set as the table view's read_rows
    // sets it: true when the reading, once its first row is there, uses the book no more.
    void read_rows(std::size_t sheet,
                   const std::function<bool(std::span<const workbook::TableValue>)>& on_row,
                   bool* from_memory = nullptr);

    // Adds the sheet of a CREATE TABLE after the others, with the column names in row 1. The
    // statement is checked first, so a refused one changes nothing. A missing workbook is
    // created: BIFF8 under the Jet provider, OOXML under ACE. Throws OledbError: 0x80040E14 a
    // sheet of that name is there, 0x80040E09 the file or its folder cannot be written,
    // 0x80004005 the workbook is in use or cannot be read.
    void create_table(const CreateTable& table, ProviderKind provider);
    // True for a sheet added by create_table: only these take new rows.
    bool is_created(std::size_t sheet) const;
    // Appends a row to a sheet added by create_table; values by column, converted by the
    // column's declared type. Throws OledbError 0x80040E09 for any other sheet.
    void append_row(std::size_t sheet, const std::vector<Variant>& values);

    // The texts cut to a cell's limit in the rows added since the last call, by sheet and
    // column (the sheet by its written name).
    std::vector<workbook::WorkbookEditor::CutTexts> take_cut_texts();

    // Writes the changes, if any, to the file. Throws OledbError 0x80040E09 when it cannot be
    // written, 0x80004005 when it is in use.
    void save();

    // Keeps other processes from the file while the lock lives: a Mode 12 connection holds it.
    // Throws OledbError 0x80004005 when another process or program has the file.
    std::shared_ptr<workbook::WorkbookLock> lock();

private:
    void load();
    bool file_exists() const;

    struct Created {
        std::size_t editor_sheet = 0;
        std::vector<JetColumn> columns;
    };

    std::string path_;
    bool loaded_ = false;
    std::unique_ptr<workbook::WorkbookReader> reader_;
    std::vector<std::string> names_;
    std::vector<std::string> defined_names_;
    std::vector<std::size_t> reader_sheet_; // sheet number -> sheet of the reader
    std::map<std::size_t, std::unique_ptr<workbook::TableView>> views_;
    std::unique_ptr<workbook::WorkbookEditor> editor_;
    std::map<std::size_t, Created> created_; // by sheet number
    bool changed_ = false;
    std::weak_ptr<workbook::WorkbookLock> lock_;
};

// Runs f, turning a failure of the workbook layer into OledbError 0x80004005 with its
// description and its kind.
template <typename F> decltype(auto) translate_workbook_errors(F&& f) {
    try {
        return f();
    } catch (const workbook::WorkbookError& e) {
        throw OledbError(kGenericFailure, e.what(), e.kind());
    }
}

} // namespace oledb
