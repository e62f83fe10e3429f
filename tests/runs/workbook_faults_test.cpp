// Unattended runs on workbooks that cannot be read. A run that would drop and
// recreate its tables (or its whole database) keeps a table that holds rows
// when the sheet to refill it cannot be read, and the log names the workbook's
// own error. The damaged workbooks are made here from good ones written by
// openpyxl and xlwt.

#include "tests/runs/run_support.h"

#include <gtest/gtest.h>

using namespace e2e;
using namespace runs;

namespace {

// Writes the damaged workbooks into the folder given: a zip package cut in
// half, a package whose sheet part is not well-formed, one whose sheet holds,
// after thousands of good rows, a cell of more text than a cell may hold, a
// binary workbook whose second record says it is encrypted, and a file of
// text.
const char* damaged_workbooks = R"(
import sys, zipfile, openpyxl, xlwt
folder = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["id", "name"])
ws.append([1, "new"])
wb.save(folder + "/good.xlsx")
data = open(folder + "/good.xlsx", "rb").read()
open(folder + "/truncated.xlsx", "wb").write(data[:len(data) // 2])
source = zipfile.ZipFile(folder + "/good.xlsx")
damaged = zipfile.ZipFile(folder + "/badsheet.xlsx", "w")
for item in source.infolist():
    part = source.read(item.filename)
    if item.filename == "xl/worksheets/sheet1.xml":
        part = part.replace(b"<sheetData>", b"<sheetData><row r=\"1\"><c r=\"A1\"<broken")
    damaged.writestr(item, part)
damaged.close()
source = zipfile.ZipFile(folder + "/good.xlsx")
deep = zipfile.ZipFile(folder + "/deepcell.xlsx", "w", zipfile.ZIP_DEFLATED)
for item in source.infolist():
    part = source.read(item.filename)
    if item.filename == "xl/worksheets/sheet1.xml":
        cell = b'<c r="B%d" t="inlineStr"><is><t>%s</t></is></c>'
        rows = [b'<row r="%d"><c r="A%d"><v>%d</v></c>' % (r, r, r) + cell % (r, b"row")
                + b"</row>" for r in range(3, 5003)]
        rows.append(b'<row r="5003"><c r="A5003"><v>5003</v></c>' + cell % (5003, b"x" * (2 << 20))
                    + b"</row>")
        part = part.replace(b"</sheetData>", b"".join(rows) + b"</sheetData>")
    deep.writestr(item.filename, part)
deep.close()
book = xlwt.Workbook()
sheet = book.add_sheet("Items")
sheet.write(0, 0, "id")
sheet.write(0, 1, "name")
sheet.write(1, 0, 1)
sheet.write(1, 1, "new")
book.save(folder + "/plain.xls")
data = bytearray(open(folder + "/plain.xls", "rb").read())
bof = data.find(bytes([0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x05, 0x00]))
# The record after the workbook's BOF becomes FILEPASS (0x002F), keeping its length.
data[bof + 20:bof + 22] = bytes([0x2F, 0x00])
open(folder + "/encrypted.xls", "wb").write(bytes(data))
open(folder + "/notabook.xlsx", "wb").write(b"just some text\n" * 10)
)";

class DamagedWorkbookRun : public server_test {
protected:
    void SetUp() override {
        server_test::SetUp();
        if (HasFatalFailure())
            return;
        log = home.file("run log.txt");
        run_python(damaged_workbooks, {home.path()});
    }

    // A database holding the table Items with two rows.
    std::string database_with_rows() {
        const std::string db = fresh_database("tabulon_damaged");
        execute(mysql, {"CREATE DATABASE `" + db + "`",
                        "CREATE TABLE `" + db + "`.`Items` (id double, name varchar(255))",
                        "INSERT INTO `" + db + "`.`Items` VALUES (1, 'kept'), (2, 'kept too')"});
        return db;
    }

    finished_run run(const std::string& workbook, const std::string& db, bool drop_database) {
        excel_task t = excel_task_on(mysql, log, workbook, db, {{"Items", {"id", "name"}}});
        t.append_database = !drop_database;
        std::string error;
        EXPECT_TRUE(write_excel_task(home.file("refill.mdc"), t, error)) << error;
        std::filesystem::remove(log);
        return run_to_end(home, "refill");
    }

    std::vector<std::vector<std::string>> rows(const std::string& db) const {
        return query(mysql, "SELECT id, name FROM `" + db + "`.`Items` ORDER BY id");
    }

    TempDir home;
    std::string log;
};

const std::vector<std::vector<std::string>> kept_rows = {{"1", "kept"}, {"2", "kept too"}};

} // namespace

TEST_F(DamagedWorkbookRun, AnUnreadableWorkbookLeavesTheTablesAndNamesItsError) {
    struct damage {
        std::string file;
        std::string error; // the start of the workbook's own error
    };
    const std::vector<damage> cases = {
        {"truncated.xlsx", "The workbook is damaged: "},
        {"badsheet.xlsx", "The workbook is damaged: "},
        {"deepcell.xlsx", "The workbook is damaged: a cell holds more than 1048576 bytes"},
        {"encrypted.xls", "Could not decrypt file."},
        {"notabook.xlsx", "The file '" + home.file("notabook.xlsx") + "' is not a workbook."},
    };
    for (const damage& d : cases) {
        for (const bool drop_database : {false, true}) {
            SCOPED_TRACE(d.file + (drop_database ? ", database dropped" : ", tables dropped"));
            const std::string db = database_with_rows();
            const finished_run result = run(home.file(d.file), db, drop_database);
            EXPECT_NE(result.status, 0);
            EXPECT_EQ(rows(db), kept_rows);
            const std::string text = read_file(log);
            EXPECT_NE(text.find("\r\n" + d.error), std::string::npos) << text;
            EXPECT_NE(text.find("task finished with errors  at:"), std::string::npos) << text;
            EXPECT_EQ(text.find("task finished successfully"), std::string::npos) << text;
            if (drop_database) {
                EXPECT_NE(text.find("The database '" + db +
                                    "' was not dropped because a sheet could not be read"),
                          std::string::npos)
                    << text;
            }
        }
    }

    // The good workbook replaces the rows, both ways.
    for (const bool drop_database : {false, true}) {
        const std::string db = database_with_rows();
        EXPECT_EQ(run(home.file("good.xlsx"), db, drop_database).status, 0) << read_file(log);
        EXPECT_EQ(rows(db), (std::vector<std::vector<std::string>>{{"1", "new"}}));
    }
}

// A database to be dropped whose workbook can refill only some of its tables
// is kept: the table of the readable sheet is replaced, the other keeps its
// rows, and the log says why.
TEST_F(DamagedWorkbookRun, ADatabaseIsNotDroppedWhenASheetCannotRefillItsTable) {
    const std::string db = database_with_rows();
    execute(mysql, {"CREATE TABLE `" + db + "`.`Gone` (id double)",
                    "INSERT INTO `" + db + "`.`Gone` VALUES (7)"});
    const excel_task t = excel_task_on(mysql, log, home.file("good.xlsx"), db,
                                       {{"Items", {"id", "name"}}, {"Gone", {"id"}}});
    std::string error;
    ASSERT_TRUE(write_excel_task(home.file("partly.mdc"), t, error)) << error;
    const finished_run result = run_to_end(home, "partly");

    EXPECT_NE(result.status, 0);
    EXPECT_EQ(rows(db), (std::vector<std::vector<std::string>>{{"1", "new"}}));
    EXPECT_EQ(query(mysql, "SELECT id FROM `" + db + "`.`Gone`"),
              (std::vector<std::vector<std::string>>{{"7"}}));
    const std::string text = read_file(log);
    EXPECT_NE(text.find("The database '" + db +
                        "' was not dropped because a sheet could not be read: the tables of the "
                        "sheets that can be read are replaced, the others are left as they were"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("task finished with errors  at:"), std::string::npos) << text;
}
