#pragma once

#include "platform/excel/Automation.h"

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>

namespace exceltest {

// The error number f raises, or 0 when it raises none.
template <typename F> long error_of(F&& f) {
    try {
        f();
    } catch (const excel::AutomationError& e) {
        return e.Number();
    }
    return 0;
}

// "binary" for a compound file (.xls), "zip" for an open XML package, else "other".
std::string file_kind(const std::filesystem::path& path);

// One cell of the first row as an independent reader sees it.
struct HeaderCell {
    std::string value;
    std::string fill;  // RRGGBB, or "-" for none
    std::string edges; // line styles left/right/top/bottom, " colour ..." when not automatic
    double width = -1; // of its column, in characters; -1 when the file sets none
};

// The first row of every sheet as openpyxl (open XML) or xlrd (binary) reads it.
struct HeaderRows {
    std::string active;                                              // the active sheet
    std::map<std::string, std::map<std::string, HeaderCell>> sheets; // by name, then column
};
HeaderRows header_cells(const std::filesystem::path& path);

// The sheet names of a workbook in tab order, joined by ",".
std::string sheet_names(const std::filesystem::path& path);

// Another process holding an exclusive advisory lock on a file until destroyed.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& path);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t child_ = -1;
    int release_ = -1; // closing it lets the child end
};

// True when another process could take an exclusive advisory lock on the file now.
bool lockable_elsewhere(const std::filesystem::path& path);

} // namespace exceltest
