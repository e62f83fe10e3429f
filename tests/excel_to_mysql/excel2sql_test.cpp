// The unattended engine in process: column types looked up in the workbook,
// the database step and the failures it counts, against the private MariaDB.

#include "e2e_support.h"

#include "common/globals.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/excel2sql.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// Builds a task sheet with every column selected and mysql_type left empty, so only the engine's
// lookup can fill the types; column_count is the vector's size narrowed to int16.
sheet_rec sheet_record(const std::string& name, const std::vector<std::string>& columns) {
    sheet_rec sheet;
    sheet.name = name;
    sheet.selected = true;
    for (const std::string& c : columns) {
        column_rec column;
        column.name = c;
        column.selected = true;
        sheet.columns.push_back(column);
    }
    sheet.column_count = static_cast<std::int16_t>(sheet.columns.size());
    return sheet;
}

// Each test gets its own database and a one-sheet workbook written by Python, with the header
// Amount, Day, Label, Long and one data row whose last cell holds 300 characters.
class Excel2sql : public server_test {
protected:
    void SetUp() override {
        server_test::SetUp();
        if (HasFatalFailure())
            return;
        db = fresh_database("tabulon_e2s");
        // The engine reads conversion_direction, source_book and target_db_name as globals, so
        // TearDown sets the direction back to 0 and releases the shared connection, and no test
        // sees what the previous one left.
        conversion_direction = 1;
        log = folder.file("log.txt");
        workbook = folder.file("book.xlsx");
        run_python(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "My Sheet"
ws.append(["Amount", "Day", "Label", "Long"])
ws.append([1.5, datetime.datetime(2024, 1, 2), "a", "y" * 300])
wb.save(sys.argv[1])
)",
                   {workbook});
        // Resetting source_book drops sheets and counts left by an earlier test before the
        // workbook path is set.
        source_book = workbook_rec{};
        source_book.file_path = workbook;
        target_db_name = db;
    }

    void TearDown() override {
        server_test::TearDown();
        release_mysql_conn();
        conversion_direction = 0;
    }

    // sel_sheet_count is set equal to sheet_count, so every sheet given counts as selected.
    void use_sheets(std::vector<sheet_rec> sheets) {
        source_book.sheets = std::move(sheets);
        source_book.sheet_count = static_cast<std::int16_t>(source_book.sheets.size());
        source_book.sel_sheet_count = source_book.sheet_count;
    }

    // Returns the mysql_type of each column of one sheet, in task order; the index must lie within
    // source_book.sheets.
    std::vector<std::string> types(std::size_t sheet) const {
        std::vector<std::string> t;
        for (const column_rec& c : source_book.sheets[sheet].columns)
            t.push_back(c.mysql_type);
        return t;
    }

    std::string db;
    TempDir folder;
    std::string log;
    std::string workbook;
};

} // namespace

TEST_F(Excel2sql, ColumnTypesComeFromTheWorkbookByName) {
    // Task order differs from the sheet's order; the sheet name holds a blank.
    use_sheets({sheet_record("My Sheet", {"Long", "Label", "Day", "Amount"}),
                sheet_record("Nowhere", {"A"})});
    excel2sql engine;
    // The second argument is the sheet's index in source_book.sheets, and the first is the name
    // looked up in the workbook, including its blank.
    engine.get_columns_datatype("My Sheet", 0, log);
    engine.get_columns_datatype("Nowhere", 1, log);
    // The types follow the task's column order, not the workbook's: the 300-character Long gets
    // mediumtext and the one-letter Label gets varchar(255).
    EXPECT_EQ(types(0),
              (std::vector<std::string>{"mediumtext", "varchar(255)", "datetime", "double"}));
    // A sheet the workbook lacks leaves the types empty without a record.
    EXPECT_EQ(types(1), std::vector<std::string>{""});
    EXPECT_EQ(engine.failures(), 0);
    EXPECT_FALSE(engine.chk_file_exists(log));
}

TEST_F(Excel2sql, MissingColumnStopsTheLookup) {
    use_sheets({sheet_record("My Sheet", {"Amount", "Gone", "Label"})});
    excel2sql engine;
    // The lookup stops at Gone. Amount before it gets double, and Label after it stays empty even
    // though the workbook has it; one failure is counted and the log line is written.
    engine.get_columns_datatype("My Sheet", 0, log);
    EXPECT_EQ(types(0), (std::vector<std::string>{"double", "", ""}));
    EXPECT_EQ(engine.failures(), 1);
    EXPECT_EQ(read_file(log), "One or more columns used in this task are no longer exist in the "
                              "source excel file\r\n\r\n");
}

TEST_F(Excel2sql, MendedUseIsNoFailureButAFailedCreationIs) {
    use_sheets({sheet_record("My Sheet", {"Amount", "Label"})});
    excel2sql engine;
    // After USE and the database creation, the table for "My Sheet" holds the workbook row with
    // its Amount and Label columns, and no failure is counted.
    engine.connect_to_mysql(mysql.host, mysql.user, mysql.password, mysql.port);
    ASSERT_TRUE(engine.check_mysql_connection());
    engine.get_columns_datatype("My Sheet", 0, log);
    engine.convert_db_structure(log);
    EXPECT_EQ(engine.failures(), 0);
    EXPECT_FALSE(engine.check_mysql_connection()) << "the conversion closes the connection";
    EXPECT_EQ(query(mysql, "SELECT Amount, Label FROM `" + db + "`.`My Sheet`"),
              (std::vector<std::vector<std::string>>{{"1.5", "a"}}));

    // A name the server refuses: USE and the creation fail, the tables too.
    target_db_name = std::string(70, 'n');
    // A second engine opens its own connection, because the first engine's conversion closed the
    // connection it used.
    excel2sql second;
    second.connect_to_mysql(mysql.host, mysql.user, mysql.password, mysql.port);
    second.convert_db_structure(log);
    // A 70-character name is longer than the server allows for a database, so three failures are
    // counted: the USE, the creation and, with no database selected, the sheet's table.
    EXPECT_EQ(second.failures(), 3);
    const std::string contents = read_file(log);
    EXPECT_NE(contents.find("Incorrect database name '" + target_db_name + "'"), std::string::npos)
        << contents;
    EXPECT_NE(
        contents.find("Table ' My Sheet ' couldn't be created : No database selected\r\n\r\n"),
        std::string::npos)
        << contents;
}
