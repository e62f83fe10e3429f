#include "platform/workbook/TableView.h"
#include "platform/workbook/WorkbookReader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace workbook;

namespace {

std::string fixture(const std::string& name) {
    return std::string(WORKBOOK_FIXTURE_DIR) + "/" + name;
}

std::string cell_text(std::uint32_t row, const RowCell& c) {
    return std::to_string(row) + ":" + std::to_string(c.column) + ":" +
           std::to_string(static_cast<int>(c.type)) + ":" + std::to_string(c.number) + ":" +
           std::string(c.text);
}

std::vector<std::string> whole_sheet(WorkbookReader& reader, std::size_t sheet) {
    std::vector<std::string> cells;
    reader.read_sheet(sheet, [&](std::uint32_t row, std::span<const RowCell> row_cells) {
        for (const RowCell& c : row_cells)
            cells.push_back(cell_text(row, c));
        return true;
    });
    return cells;
}

std::vector<std::string> sheet_names(const WorkbookReader& reader) {
    std::vector<std::string> names;
    for (const SheetInfo& s : reader.info().sheets)
        names.push_back(s.name);
    return names;
}

} // namespace

// The data-access layer's row stream reads a sheet on a thread of its own and leaves that
// reading suspended in its row callback while its caller uses the same reader. In every format,
// a reading suspended after its first row on another thread goes on where it stood after the
// caller's thread has read every sheet whole and viewed one as a table, and gives what a
// reading alone gives; its rows come on its own thread; info() is what it was.
TEST(ReaderThreads, AReadingSuspendedOnAnotherThreadGoesOnWhereItStood) {
    for (const char* name : {"xlwt_types.xls", "openpyxl_types.xlsx", "types.xlsb"}) {
        SCOPED_TRACE(name);
        const auto reader = open_workbook_reader(fixture(name));
        const std::vector<std::string> names = sheet_names(*reader);
        std::vector<std::vector<std::string>> alone;
        for (std::size_t sheet = 0; sheet < names.size(); ++sheet)
            alone.push_back(whole_sheet(*reader, sheet));
        ASSERT_GE(alone[0].size(), 2u);

        std::mutex mutex;
        std::condition_variable turn;
        bool suspended = false, resumed = false;
        std::vector<std::string> suspended_reading;
        std::size_t rows_on_other_threads = 0;
        std::thread reading([&] {
            const auto own_thread = std::this_thread::get_id();
            reader->read_sheet(0, [&](std::uint32_t row, std::span<const RowCell> cells) {
                rows_on_other_threads += std::this_thread::get_id() != own_thread;
                for (const RowCell& c : cells)
                    suspended_reading.push_back(cell_text(row, c));
                std::unique_lock lock(mutex);
                if (!suspended) {
                    suspended = true;
                    turn.notify_all();
                    turn.wait(lock, [&] { return resumed; });
                }
                return true;
            });
        });
        {
            std::unique_lock lock(mutex);
            turn.wait(lock, [&] { return suspended; });
        }
        for (std::size_t sheet = 0; sheet < names.size(); ++sheet)
            EXPECT_EQ(whole_sheet(*reader, sheet), alone[sheet]) << "sheet " << sheet;
        const TableView view(*reader, names.size() - 1);
        EXPECT_EQ(sheet_names(*reader), names);
        {
            const std::lock_guard lock(mutex);
            resumed = true;
        }
        turn.notify_all();
        reading.join();
        EXPECT_EQ(suspended_reading, alone[0]);
        EXPECT_EQ(rows_on_other_threads, 0u);
    }
}
