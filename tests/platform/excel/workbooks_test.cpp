// Workbooks, sheets and saving through the automation objects, checked on the files written.

#include "tests/platform/excel/automation_fixture.h"
#include "tests/platform/workbook/writers/reader_check.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using exceltest::error_of;
using exceltest::file_kind;
using exceltest::sheet_names;

// Names of the sheets as the automation objects list them.
std::string names_of(excel::Workbook& book) {
    std::string names;
    excel::Sheets& sheets = book.GetSheets();
    for (long i = 1; i <= sheets.Count(); ++i)
        names += (i > 1 ? "," : "") + sheets.Item(i).Name();
    return names;
}

// A workbook saved with the three blank sheets of a new one.
std::string new_workbook(const TempDir& dir, const std::string& name) {
    const std::string path = dir.path() + "/" + name;
    excel::Application app;
    excel::Workbook& book = app.GetWorkbooks().Add();
    book.SaveAs(path);
    book.Close();
    app.Quit();
    return path;
}

TEST(WorkbooksTest, AddGivesThreeBlankSheetsFoundByNumberAndName) {
    excel::Application app;
    excel::Workbook& book = app.GetWorkbooks().Add();
    excel::Sheets& sheets = book.GetSheets();
    ASSERT_EQ(sheets.Count(), 3);
    EXPECT_EQ(names_of(book), "Sheet1,Sheet2,Sheet3");
    EXPECT_EQ(&sheets.Item("sheet2"), &sheets.Item(2));
    EXPECT_EQ(&sheets.Item("SHEET3"), &sheets.Item(3));
    EXPECT_EQ(&book.GetApplication(), &app);
    EXPECT_EQ(book.FullName(), "");
    EXPECT_EQ(app.GetWorkbooks().Count(), 1);

    for (long index : {0L, -1L, 4L})
        EXPECT_EQ(error_of([&] { sheets.Item(index); }), excel::kSubscriptOutOfRange) << index;
    for (const char* name : {"Sheet4", "", "Sheet 1", "Sheet1 "})
        EXPECT_EQ(error_of([&] { sheets.Item(name); }), excel::kSubscriptOutOfRange) << name;
    try {
        sheets.Item("orders");
        ADD_FAILURE() << "no error";
    } catch (const excel::AutomationError& e) {
        EXPECT_EQ(e.Description(), "Subscript out of range");
    }
}

TEST(WorkbooksTest, SaveAsChoosesTheFormatByTheFileNameWithCase) {
    TempDir dir;
    const struct {
        const char* name;
        const char* kind; // "" when refused with 1004
    } cases[] = {
        {"a.xlsx", "zip"},   {"a.xlsm", "zip"},        {"a.xltx", "zip"},    {"a.xltm", "zip"},
        {"a.xls", "binary"}, {"a.xlt", "binary"},      {"a.XLSX", "binary"}, {"a", "binary"},
        {"a.xlsb", ""},      {"xlsx-copy.dat", "zip"}, {"a.Xlsb", "binary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        excel::Application app;
        excel::Workbook& book = app.GetWorkbooks().Add();
        const long error = error_of([&] { book.SaveAs(path); });
        if (*c.kind == 0) {
            EXPECT_EQ(error, excel::kApplicationError);
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        ASSERT_EQ(error, 0);
        EXPECT_EQ(book.FullName(), path);
        EXPECT_EQ(file_kind(path), c.kind);
        EXPECT_EQ(sheet_names(path), "Sheet1,Sheet2,Sheet3");
    }
    // Nothing but the saved files is left behind: no temporary files beside them.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 10u);
}

TEST(WorkbooksTest, SaveWritesBackToItsOwnFileInItsOwnFormat) {
    TempDir dir;
    for (const char* name : {"book.xls", "book.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string path = new_workbook(dir, name);
        const std::string kind = file_kind(path);
        {
            excel::Application app;
            excel::Workbook& book = app.GetWorkbooks().Open(path);
            EXPECT_EQ(book.FullName(), fs::path(path).string());
            book.GetSheets().Item("Sheet2").Delete();
            book.Save();
            book.Close();
        }
        EXPECT_EQ(file_kind(path), kind);
        EXPECT_EQ(sheet_names(path), "Sheet1,Sheet3");
    }
    // A workbook from a file keeps its format when saved over it under a name that says
    // otherwise (a binary template copied to a name ending in .xlsx) ...
    const std::string mislabelled = dir.path() + "/copied.xlsx";
    fs::copy_file(dir.path() + "/book.xls", mislabelled);
    excel::Application app;
    excel::Workbook& book = app.GetWorkbooks().Open(mislabelled);
    book.GetSheets().Add();
    EXPECT_EQ(error_of([&] { book.SaveAs(mislabelled); }), 0);
    EXPECT_EQ(file_kind(mislabelled), "binary");
    EXPECT_EQ(sheet_names(mislabelled), "Sheet2,Sheet1,Sheet3");
    // ... but is not turned into the other format under another name.
    EXPECT_EQ(error_of([&] { book.SaveAs(dir.path() + "/other.xlsx"); }), excel::kApplicationError);
    EXPECT_FALSE(fs::exists(dir.path() + "/other.xlsx"));
    EXPECT_EQ(error_of([&] { book.SaveAs(dir.path() + "/other.xls"); }), 0);
    EXPECT_EQ(book.FullName(), dir.path() + "/other.xls");
    EXPECT_EQ(sheet_names(dir.path() + "/other.xls"), "Sheet2,Sheet1,Sheet3");
}

TEST(WorkbooksTest, CloseAndQuitDiscardWhatWasNotSaved) {
    TempDir dir;
    const std::string path = new_workbook(dir, "keep.xls");
    {
        excel::Application app;
        excel::Workbook& book = app.GetWorkbooks().Open(path);
        book.GetSheets().Item(1).Delete();
        book.Close();
        book.Close(); // closing again does nothing
        EXPECT_EQ(error_of([&] { book.GetSheets(); }), excel::kApplicationError);
        EXPECT_EQ(error_of([&] { book.Save(); }), excel::kApplicationError);
        EXPECT_EQ(app.GetWorkbooks().Count(), 0);
    }
    EXPECT_EQ(sheet_names(path), "Sheet1,Sheet2,Sheet3");
    {
        excel::Application app;
        excel::Workbook& book = app.GetWorkbooks().Open(path);
        excel::Worksheet& second = book.GetSheets().Item(2);
        second.Delete();
        app.Quit();
        EXPECT_EQ(error_of([&] { second.Name(); }), excel::kApplicationError);
    }
    {
        excel::Application app;
        app.GetWorkbooks().Open(path).GetSheets().Item(3).Delete();
    } // the application ends without saving
    EXPECT_EQ(sheet_names(path), "Sheet1,Sheet2,Sheet3");

    // A new workbook never saved has no file to save to.
    excel::Application app;
    excel::Workbook& fresh = app.GetWorkbooks().Add();
    EXPECT_EQ(error_of([&] { fresh.Save(); }), excel::kApplicationError);
}

TEST(WorkbooksTest, SheetsAddInsertsBeforeTheActiveSheetWithTheSmallestFreeNumber) {
    TempDir dir;
    const std::string path = new_workbook(dir, "add.xlsx");
    excel::Application app;
    excel::Workbook& book = app.GetWorkbooks().Open(path);
    excel::Sheets& sheets = book.GetSheets();

    // Down to one sheet: the blank sheet added keeps the workbook deletable.
    sheets.Item("Sheet1").Delete();
    sheets.Item("Sheet3").Delete();
    ASSERT_EQ(sheets.Count(), 1);
    excel::Worksheet& last = sheets.Item(1);
    EXPECT_EQ(error_of([&] { last.Delete(); }), excel::kApplicationError);
    excel::Worksheet& added = sheets.Add();
    EXPECT_EQ(added.Name(), "Sheet1");
    EXPECT_EQ(names_of(book), "Sheet1,Sheet2");
    EXPECT_EQ(&sheets.Item(1), &added);
    last.Delete();
    EXPECT_EQ(names_of(book), "Sheet1");
    EXPECT_EQ(error_of([&] { last.Activate(); }), excel::kApplicationError);
    EXPECT_EQ(error_of([&] { last.Name(); }), excel::kApplicationError);

    // New sheets go before the active one and become active.
    sheets.Add(); // Sheet2 before Sheet1
    sheets.Item("Sheet1").Activate();
    sheets.Add(); // Sheet3 before Sheet1
    EXPECT_EQ(names_of(book), "Sheet2,Sheet3,Sheet1");
    sheets.Item("Sheet2").Delete();
    sheets.Item(1).Activate();
    EXPECT_EQ(sheets.Add().Name(), "Sheet2");
    EXPECT_EQ(names_of(book), "Sheet2,Sheet3,Sheet1");
    book.Save();
    book.Close();
    EXPECT_EQ(sheet_names(path), "Sheet2,Sheet3,Sheet1");
    EXPECT_EQ(exceltest::header_cells(path).active, "Sheet2");
}

TEST(WorkbooksTest, SheetNamesAreAlsoFoundAsTheyWouldBeWritten) {
    TempDir dir;
    const std::string path = new_workbook(dir, "names.xls");
    {
        excel::Application app;
        excel::Workbook& book = app.GetWorkbooks().Open(path);
        // A sheet of a written name ("a:b" is written "a_b"), as CREATE TABLE adds it.
        EXPECT_EQ(error_of([&] { book.GetSheets().Item("a:b"); }), excel::kSubscriptOutOfRange);
    }
    // Sheets named by an independent writer.
    const std::string script = R"(import sys, xlwt
book = xlwt.Workbook()
for name in ["a_b", "my table", "Ünïcode"]:
    book.add_sheet(name).write(0, 0, name)
book.save(sys.argv[1])
)";
    const std::string other = dir.path() + "/other.xls";
    wbtest::run_python(script, other);
    excel::Application app;
    excel::Sheets& sheets = app.GetWorkbooks().Open(other).GetSheets();
    EXPECT_EQ(sheets.Item("a:b").Name(), "a_b");
    EXPECT_EQ(sheets.Item("A/B").Name(), "a_b");
    EXPECT_EQ(sheets.Item("MY TABLE").Name(), "my table");
    EXPECT_EQ(sheets.Item("üNÏCODE").Name(), "Ünïcode");
    EXPECT_EQ(error_of([&] { sheets.Item("my_table"); }), excel::kSubscriptOutOfRange);
}

TEST(WorkbooksTest, FilesThatCannotBeOpenedOrWrittenFailWith1004) {
    TempDir dir;
    const std::string path = new_workbook(dir, "busy.xls");
    excel::Application app;
    excel::Workbooks& books = app.GetWorkbooks();

    std::ofstream(dir.path() + "/damaged.xls") << "not a workbook at all";
    std::ofstream(dir.path() + "/damaged.xlsx") << "PK\x03\x04 broken";
    for (const std::string& name : {std::string("missing.xls"), std::string("damaged.xls"),
                                    std::string("damaged.xlsx"), std::string("")}) {
        SCOPED_TRACE(name);
        const std::string target = name.empty() ? dir.path() : dir.path() + "/" + name;
        try {
            books.Open(target);
            ADD_FAILURE() << "opened";
        } catch (const excel::AutomationError& e) {
            EXPECT_EQ(e.Number(), excel::kApplicationError);
            EXPECT_FALSE(e.Description().empty());
        }
    }

    // Another program's lock file, then another process's lock.
    {
        std::ofstream(dir.path() + "/.~lock.busy.xls#") << "someone";
        EXPECT_EQ(error_of([&] { books.Open(path); }), excel::kApplicationError);
        fs::remove(dir.path() + "/.~lock.busy.xls#");
    }
    {
        exceltest::LockHolder other(path);
        EXPECT_EQ(error_of([&] { books.Open(path); }), excel::kApplicationError);
    }

    // While this application has it open, other processes see it in use; the same workbook
    // opened again is the one already open.
    excel::Workbook& book = books.Open(path);
    EXPECT_EQ(&books.Open(path), &book);
    EXPECT_FALSE(exceltest::lockable_elsewhere(path));
    book.Close();
    EXPECT_TRUE(exceltest::lockable_elsewhere(path));

    // A read-only file opens, but neither Save nor SaveAs writes over it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    excel::Workbook& read_only = books.Open(path);
    read_only.GetSheets().Item(1).Delete();
    EXPECT_EQ(error_of([&] { read_only.Save(); }), excel::kApplicationError);
    EXPECT_EQ(error_of([&] { read_only.SaveAs(path); }), excel::kApplicationError);
    EXPECT_EQ(error_of([&] { read_only.SaveAs(dir.path() + "/no/such/folder/x.xls"); }),
              excel::kApplicationError);
    read_only.Close();
    EXPECT_EQ(sheet_names(path), "Sheet1,Sheet2,Sheet3");

    // A workbook saved where another process holds the target, or over the file of another
    // workbook open here.
    const std::string held = new_workbook(dir, "held.xls");
    excel::Workbook& fresh = books.Add();
    {
        exceltest::LockHolder other(held);
        EXPECT_EQ(error_of([&] { fresh.SaveAs(held); }), excel::kApplicationError);
    }
    excel::Workbook& open_there = books.Open(held);
    EXPECT_EQ(error_of([&] { fresh.SaveAs(held); }), excel::kApplicationError);
    open_there.Close();
    EXPECT_EQ(error_of([&] { fresh.SaveAs(held); }), 0);
}

TEST(WorkbooksTest, ASaveThatFailsHalfWayLeavesTheFileAsItWas) {
    TempDir dir;
    for (const char* name : {"big.xls", "big.xlsx"}) {
        SCOPED_TRACE(name);
        // Sheets with enough rows that the file is far larger than what may be written below.
        const std::string path = dir.path() + "/" + name;
        const std::string script = R"(import sys, xlsxwriter, xlwt
path = sys.argv[1]
rows = [["row %d of sheet %d with some text" % (r, s) for s in range(8)] for r in range(4000)]
if path.endswith(".xlsx"):
    book = xlsxwriter.Workbook(path)
    for s in range(3):
        ws = book.add_worksheet("S%d" % s)
        for r, row in enumerate(rows):
            ws.write_row(r, 0, row)
    book.close()
else:
    book = xlwt.Workbook()
    for s in range(3):
        ws = book.add_sheet("S%d" % s)
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                ws.write(r, c, v)
    book.save(path)
)";
        wbtest::run_python(script, path);
        const std::string before = wbtest::read_file(path);
        ASSERT_GT(before.size(), 30000u);

        // In another process, whose files may not grow past a third of the workbook's size,
        // a sheet is deleted and the workbook saved: writing fails part of the way through.
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{before.size() / 3, before.size() / 3};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            excel::Application app;
            excel::Workbook& book = app.GetWorkbooks().Open(path);
            book.GetSheets().Item("S1").Delete();
            ::_exit(static_cast<int>(error_of([&] { book.Save(); }) == excel::kApplicationError));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_TRUE(wbtest::read_file(path) == before);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
            ++files;
        EXPECT_EQ(files, 1u); // no temporary file left
        fs::remove(path);
    }
}

TEST(WorkbooksTest, PropertiesThatNeverMakeACallWait) {
    TempDir dir;
    excel::Application app;
    EXPECT_TRUE(app.DisplayAlerts());
    app.SetDisplayAlerts(false);
    EXPECT_FALSE(app.DisplayAlerts());
    excel::Workbook& book = app.GetWorkbooks().Add();
    EXPECT_TRUE(book.CheckCompatibility());
    book.SetCheckCompatibility(false);
    EXPECT_FALSE(book.CheckCompatibility());
    // With alerts shown, an existing file is still replaced without a question.
    app.SetDisplayAlerts(true);
    const std::string path = new_workbook(dir, "replace.xls");
    book.GetSheets().Item(2).Delete();
    book.SaveAs(path);
    EXPECT_EQ(sheet_names(path), "Sheet1,Sheet3");
}

} // namespace
