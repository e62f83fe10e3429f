#pragma once

#include "platform/oledb/OledbError.h"
#include "platform/workbook/TableView.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WorkbookReader.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One live workbook per file inside the process: every connection to the same path shares it,
// so each sees what the others changed. The workbook is read when first asked for; a missing
// or unreadable file fails then, not when the connection opens.

namespace oledb {

class SharedBook {
public:
    // The shared workbook of path (made absolute and normal; symbolic links followed).
    static std::shared_ptr<SharedBook> acquire(const std::string& path);

    explicit SharedBook(std::string path) : path_(std::move(path)) {}
    SharedBook(const SharedBook&) = delete;
    SharedBook& operator=(const SharedBook&) = delete;

    const std::string& path() const { return path_; }

    // The worksheets, in tab order. Throws OledbError 0x80004005 when the file cannot be read.
    const std::vector<std::string>& sheet_names();
    // The table view of worksheet number sheet (an index into sheet_names()).
    const workbook::TableView& view(std::size_t sheet);

private:
    void load();

    std::string path_;
    std::unique_ptr<workbook::WorkbookReader> reader_;
    std::vector<std::string> names_;
    std::vector<std::size_t> reader_sheet_; // worksheet number -> sheet number of the reader
    std::map<std::size_t, std::unique_ptr<workbook::TableView>> views_;
};

// Runs f, turning a failure of the workbook layer into OledbError 0x80004005 with its
// description.
template <typename F> decltype(auto) translate_workbook_errors(F&& f) {
    try {
        return f();
    } catch (const workbook::WorkbookError& e) {
        throw OledbError(kGenericFailure, e.what());
    }
}

} // namespace oledb
