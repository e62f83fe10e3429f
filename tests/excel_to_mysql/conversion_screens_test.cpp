// The worksheet, column, conversion and finish screens of the direct road,
// driven from the start-up screen as a user would, against the private
// MariaDB server; the tables they make are compared with what the real
// program makes unattended and with what Python's readers read.

#include "app/screens/frmMain.h"
#include "common/excel_side.h"
#include "common/screens/HTMLHelpViewer.h"
#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/screens/myform1.h"
#include "excel_to_mysql/screens/myform2.h"
#include "excel_to_mysql/screens/myform3.h"
#include "excel_to_mysql/screens/myform4.h"
#include "excel_to_mysql/screens/myform5.h"
#include "excel_to_mysql/screens/myformExcelTasks.h"
#include "tests/support/layout_shot.h"
#include "tests/support/wizard_fixture.h"

#include <QPalette>
#include <cmath>
#include <filesystem>

using namespace wizard;

namespace {

namespace fs = std::filesystem;

// A cell as Python's readers give it: numbers as numbers, dates and times as
// the server writes them, texts with their backslashes, tabs and line breaks
// escaped (as e2e::escaped_text escapes a stored value), so each row is one line.
const std::string kOracle = R"(import re, sys, datetime
path, sheet = sys.argv[1], sys.argv[2]
def text(v):
    if v is None or v == "":
        return "<NULL>"
    if isinstance(v, bool):
        return str(v)
    if isinstance(v, (int, float)):
        return repr(float(v))
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, datetime.time):
        return v.strftime("%H:%M:%S")
    if not path.endswith(".xls"):
        v = re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), v)
    return v.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")
if path.endswith(".xls"):
    import xlrd
    book = xlrd.open_workbook(path)
    ws = book.sheet_by_name(sheet)
    for r in range(ws.nrows):
        cells = []
        for c in range(ws.ncols):
            cell = ws.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                t = xlrd.xldate_as_tuple(cell.value, book.datemode)
                v = datetime.time(*t[3:]) if t[:3] == (0, 0, 0) else datetime.datetime(*t)
            elif cell.ctype == xlrd.XL_CELL_EMPTY:
                v = None
            else:
                v = cell.value
            cells.append(text(v))
        print("\t".join(cells))
else:
    import openpyxl
    ws = openpyxl.load_workbook(path)[sheet]
    for row in ws.iter_rows(values_only=True):
        print("\t".join(text(v) for v in row))
)";

class ConversionScreens : public ExcelRoad {
protected:
    // The direct road up to the worksheet screen with the workbook read.
    myform2& to_worksheets(const std::string& workbook) {
        // The screens are always reached from here, so the screens and state left by an earlier
        // road are not what these helpers start from.
        start_road(true);
        myform1& first = myform1_instance();
        first.txtHost->SetText(server_host);
        first.txtuser_name->SetText(server_user);
        first.txtpassword->SetText(server_password);
        first.txtPort->SetText(server_port);
        // Connect is clicked before the path is typed, so the connection uses the four server
        // fields set just above.
        forms::click(*first.connect);
        first.txtPath->SetText(workbook);
        // Cleared just before Next, so the check below sees only what Next itself reported and
        // nothing left over from connecting.
        messages.clear();
        forms::click(*first.cmdnext);
        // EXPECT rather than ASSERT lets the helper still return the worksheet screen, so the
        // caller goes on and reports its own failures too.
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(myform2_instance().Visible());
        return myform2_instance();
    }

    // On to the column screen with the named sheets chosen.
    myform3& to_columns(const std::string& workbook, const std::vector<std::string>& sheets) {
        myform2& worksheets = to_worksheets(workbook);
        for (const std::string& sheet : sheets) {
            // choose makes the named entry current in lstAll and ">" moves that current entry. The
            // order of `sheets` is therefore the order they reach lstselected, which sets each
            // sheet's order_index.
            choose(*worksheets.lstAll, sheet);
            forms::click(*worksheets.cmdRightOne);
        }
        forms::click(*worksheets.cmdnext);
        EXPECT_TRUE(myform3_instance().Visible());
        return myform3_instance();
    }

    // The conversion screen's Convert into a new database.
    void convert_into_new(const std::string& db) {
        // Only the create-new option is driven here, so the typed name is the target database; the
        // screen must already be shown by the column screen's Next.
        myform4& conversion = myform4_instance();
        EXPECT_TRUE(conversion.Visible());
        conversion.txtDatabaseName->SetText(db);
        forms::click(*conversion.cmdnext);
    }

    // Names are placed between backquotes as they stand; each row comes back as a vector of
    // strings, in the server's order.
    std::vector<std::vector<std::string>> rows_of(const std::string& db, const std::string& table) {
        return e2e::query(mysql, "SELECT * FROM `" + db + "`.`" + table + "`");
    }
    std::string create_table_of(const std::string& db, const std::string& table) {
        const auto shown = e2e::query(mysql, "SHOW CREATE TABLE `" + db + "`.`" + table + "`");
        // Column 1 of SHOW CREATE TABLE's one row is the statement. An empty string stands for no
        // row, so two missing tables compare equal.
        return shown.empty() ? "" : shown[0][1];
    }
    std::vector<std::vector<std::string>> tables_of(const std::string& db) {
        // Ordered by name, so a comparison with a literal list does not depend on the order the
        // server lists tables in.
        return e2e::query(mysql, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                 "TABLE_SCHEMA = '" +
                                     db + "' ORDER BY TABLE_NAME");
    }
    // Reads the meter's "Value" property as a number; ScreensAreLaidOut waits until it lies in
    // [40, 100).
    double bar(forms::HostedSite& meter) { return forms::to_double(meter.Get("Value")); }
};

// The same choice through the screens and through an unattended run: a sheet
// left out, a column unticked.
class DirectRoad : public ConversionScreens, public ::testing::WithParamInterface<const char*> {};

} // namespace

TEST_P(DirectRoad, MakesTheTablesOfTheUnattendedRunWithTheValuesPythonReads) {
    // GetParam is one of the four workbooks listed at INSTANTIATE_TEST_SUITE_P. Each one runs this
    // whole test, through the .xlsx or the .xls reader by its extension.
    const std::string workbook = screen_fixture(GetParam());
    // Two fresh databases: the screens fill db and the unattended run fills run_db, so the two can
    // be compared table by table.
    const std::string db = fresh_database("tabulon_screens");
    const std::string run_db = fresh_database("tabulon_screens_run");

    myform3& columns = to_columns(workbook, {"Sheet1", "Third"});
    EXPECT_EQ(entries(*columns.lstTable), (std::vector<std::string>{"Sheet1", "Third"}));
    EXPECT_EQ(entries(*columns.lstFields),
              (std::vector<std::string>{"id", "amount", "when", "day", "at", "note", "spare"}));
    // All seven columns start ticked. Unticking index 6 drops "spare", the last column, so the six
    // that remain are Python's first six cells of each row.
    EXPECT_EQ(columns.lstFields->SelCount(), 7);
    columns.lstFields->SetSelected(6, false); // "spare"
    // Switching sheets is what stores Sheet1's column choice. Without this step the untick would
    // never reach the conversion.
    columns.lstTable->SetListIndex(1);        // commits Sheet1, shows Third
    EXPECT_EQ(entries(*columns.lstFields), (std::vector<std::string>{"k", "v"}));
    forms::click(*columns.cmdnext);
    convert_into_new(db);

    myform5& finish = myform5_instance();
    ASSERT_TRUE(finish.Visible());
    EXPECT_FALSE(myform4_instance().Visible());
    EXPECT_TRUE(messages.empty()) << messages.front();
    const std::string summary = finish.lblFinish->Caption();
    // rfind(prefix, 0) == 0 is a starts-with test. The elapsed time after the prefix varies, so
    // only the prefix is fixed.
    EXPECT_EQ(summary.rfind("Wizard has successfully converted the excel file : " + workbook +
                                "\rTo the mysql db :   " + db + "\rElapsed Time(hh:mm:ss): ",
                            0),
              0u)
        << summary;
    // "Elapsed Time(hh:mm:ss): " is 24 characters, and the caption must end exactly 8 characters
    // after it: the time itself, such as "00:00:03", with nothing following.
    EXPECT_EQ(summary.size(), summary.find("Elapsed Time(hh:mm:ss): ") + 24 + 8);
    EXPECT_EQ(entries(*finish.lstselected), (std::vector<std::string>{"Sheet1", "Third"}));
    EXPECT_EQ(entries(*finish.lstconverted), (std::vector<std::string>{"Sheet1", "Third"}));

    // The real program on an "Excel" task of the same choice.
    excel_task task = e2e::excel_task_on(
        mysql, (home.path() / "run.log").string(), workbook, run_db,
        {{"Sheet1", {"id", "amount", "when", "day", "at", "note"}}, {"Third", {"k", "v"}}});
    // The task above names the same choice the screens made: Sheet1's six columns without "spare",
    // and both of Third's columns.
    task.append_database = true;
    task.append_tables = true;
    std::string error;
    // The task file is copied into a second, empty home, so the run sees only this one task.
    // run_task gets the name without its extension.
    ASSERT_TRUE(write_excel_task((home.path() / "same.mdc").string(), task, error)) << error;
    TempDir run_home;
    fs::copy_file(home.path() / "same.mdc", run_home.file("same.mdc"));
    // The real executable must exit with status 0 before its tables are compared.
    EXPECT_EQ(e2e::run_task(TABULON_EXE, run_home, "same"), 0);

    // Only the tables in db are listed. The ones in run_db are compared one by one below, so a
    // missing one shows up as an empty CREATE text.
    EXPECT_EQ(tables_of(db), (std::vector<std::vector<std::string>>{{"Sheet1"}, {"Third"}}));
    for (const char* table : {"Sheet1", "Third"}) {
        SCOPED_TRACE(table);
        // Equal CREATE TABLE text and equal rows mean the screens and the unattended run agree on
        // column types and on every value, not only on counts.
        EXPECT_EQ(create_table_of(db, table), create_table_of(run_db, table));
        EXPECT_EQ(rows_of(db, table), rows_of(run_db, table));
    }

    // The values are the cells Python's readers read, the unticked column left out.
    const auto stored = rows_of(db, "Sheet1");
    // python_lines runs kOracle with the workbook and sheet as argv. Its first line is the header
    // row, so read has one more line than there are stored rows, and stored row r matches read[r +
    // 1].
    const auto read = python_lines(kOracle, {workbook, "Sheet1"});
    ASSERT_EQ(read.size(), stored.size() + 1);
    for (std::size_t r = 0; r < stored.size(); ++r) {
        // tab_fields splits on the tabs the script joins with; the script escapes tabs inside
        // cells, so a cell never splits into two.
        const std::vector<std::string> cells = e2e::tab_fields(read[r + 1]);
        // Exactly six stored columns, "spare" left out; because it was the last column, Python's
        // cells 0 to 5 line up with the stored ones.
        ASSERT_EQ(stored[r].size(), 6u);
        // Compared with same_value rather than ==: Python prints every number as a float repr such
        // as "1.0", which need not equal the server's text for the same value.
        for (std::size_t c = 0; c < 6; ++c)
            EXPECT_TRUE(e2e::same_value(cells[c], stored[r][c]))
                << "row " << r + 1 << " column " << c << ": " << cells[c] << " / " << stored[r][c];
    }

    // Finish ends the program with no question.
    messages.clear();
    // ended_with is filled by the program's end request; an empty optional would mean Finish never
    // asked the program to end.
    forms::click(*finish.cmdfinish);
    ASSERT_TRUE(ended_with);
    EXPECT_EQ(*ended_with, 0);
    EXPECT_TRUE(messages.empty());
    // After the end, no form may still be loaded.
    EXPECT_TRUE(forms::loaded_forms().empty());
}

// Each workbook is a separate instance of DirectRoad; the "lo/" entry is a fixture in a subfolder
// of the fixtures.
INSTANTIATE_TEST_SUITE_P(Writers, DirectRoad,
                         ::testing::Values("conversion_openpyxl.xlsx", "conversion_xlsxwriter.xlsx",
                                           "conversion_xlwt.xls", "lo/conversion_openpyxl.xls"));

TEST_F(ConversionScreens, CancelInTheSecondSheetStopsBeforeTheNextRow) {
    // Each answer runs the whole road anew with its own database, because the previous pass ended
    // the program and unloaded every form.
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        const std::string db = fresh_database("tabulon_cancel");
        // Both flags are reset before each pass, since a Yes in the previous pass may have left
        // them set.
        conversion_canceled = false;
        wizard_finishing = false;
        // The end hook records the exit status, so ending the program does not end the test
        // process.
        forms::set_end_hook([this](int status) { ended_with = status; });
        myform2& worksheets = to_worksheets(screen_fixture("three.xlsx"));
        forms::click(*worksheets.cmdRightAll);
        forms::click(*worksheets.cmdnext);
        forms::click(*myform3_instance().cmdnext);

        myform4& conversion = myform4_instance();
        myform5& finish = myform5_instance();
        // answer names the button the stop question will be answered with, "cmdyes" or "cmdno".
        answer = yes ? "cmdyes" : "cmdno";
        messages.clear();
        // Cancel is pressed once the status reads "converting table Sheet2". seen tells how many
        // rows the bar showed when the answer was given, and whether the finish screen came at
        // once.
        const cancel_midway seen = press_cancel_midway(
            conversion, *conversion.lblStatus, "converting table Sheet2", *conversion.fields_prog,
            *conversion.cmdcancel, 5000, [&] { convert_into_new(db); });
        const std::optional<long>& rows_at_answer = seen.rows_at_answer;
        const bool finish_at_once = seen.finish_at_once;

        ASSERT_TRUE(rows_at_answer);
        // Exactly one message: the stop question, with no error after it.
        EXPECT_EQ(messages, std::vector<std::string>{kStop});
        const auto second = rows_of(db, "Sheet2");
        if (yes) {
            EXPECT_TRUE(finish_at_once);
            EXPECT_EQ(finish.lblFinish->Caption(),
                      "Conversion Canceled! Click 'Finish' to exit Wizard");
            EXPECT_EQ(entries(*finish.lstselected),
                      (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
            EXPECT_EQ(entries(*finish.lstconverted), std::vector<std::string>{"Sheet1"});
            // Sheet1 had finished before the cancel, so all 5000 of its rows are there.
            EXPECT_EQ(rows_of(db, "Sheet1").size(), 5000u);
            // A prefix of the sheet: the rows read when Yes was pressed (as
            // precisely as the bar shows them), and at most the one row being
            // built then.
            EXPECT_GE(static_cast<long>(second.size()), *rows_at_answer);
            // For example, if the bar showed 1200 rows at the answer, Sheet2 may hold from 1200 to
            // 1250 rows: 49 for the bar's coarseness and 1 for the row being built.
            EXPECT_LE(static_cast<long>(second.size()), *rows_at_answer + 49 + 1);
            EXPECT_LT(second.size(), 5000u);
            // Row r holds id r + 1, so what was written is the sheet's first rows, in order, with
            // none skipped.
            for (std::size_t r = 0; r < second.size(); ++r)
                EXPECT_EQ(second[r][0], std::to_string(r + 1));
            // Sheet3 never got a table, since the conversion stopped inside Sheet2.
            EXPECT_EQ(tables_of(db),
                      (std::vector<std::vector<std::string>>{{"Sheet1"}, {"Sheet2"}}));
        } else {
            // With No the conversion goes on to the end, so both remaining sheets hold all their
            // rows.
            EXPECT_FALSE(finish_at_once);
            EXPECT_EQ(second.size(), 5000u);
            EXPECT_EQ(rows_of(db, "Sheet3").size(), 5000u);
            EXPECT_EQ(entries(*finish.lstconverted),
                      (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
            EXPECT_EQ(finish.lblFinish->Caption().rfind("Wizard has successfully converted", 0),
                      0u);
        }
        EXPECT_TRUE(finish.Visible());
        // After a conversion, Convert and Back stay disabled whatever the answer was.
        EXPECT_FALSE(conversion.cmdnext->Enabled());
        EXPECT_FALSE(conversion.cmdback->Enabled());
        EXPECT_EQ(mysql_conn()->state(), 1); // closed and released
        // Closing the finish screen ends the program as Finish does.
        messages.clear();
        // close_by_frame closes the finish screen as its window frame's close would, not through
        // its Finish button.
        close_by_frame(finish);
        EXPECT_EQ(ended_with, std::optional<int>(0));
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(forms::loaded_forms().empty());
    }
}

// The options stay usable while the conversion runs: the existing-database
// option lists the databases between two of its statements and changes
// nothing of it.
TEST_F(ConversionScreens, TheDatabaseListDuringAConversion) {
    const std::string db = fresh_database("tabulon_during");
    myform2& worksheets = to_worksheets(screen_fixture("three.xlsx"));
    forms::click(*worksheets.cmdRightAll);
    forms::click(*worksheets.cmdnext);
    forms::click(*myform3_instance().cmdnext);
    myform4& s = myform4_instance();
    // The conversion runs, and the first time the status shows Sheet2, label2 is clicked once from
    // inside it; listed tells whether that click happened.
    const bool listed =
        act_once_during([&] { convert_into_new(db); },
                        [&] { return s.lblStatus->Caption() == "converting table Sheet2"; },
                        [&] { forms::click(*s.label2); });
    ASSERT_TRUE(listed);
    EXPECT_TRUE(messages.empty()) << messages.front();
    // The fresh database is in the list because Sheet1's table had already been made in it when
    // the list was filled.
    bool found = false;
    for (int i = 0; i < s.cmbDatabases->ListCount(); ++i)
        found = found || s.cmbDatabases->List(i) == db;
    EXPECT_TRUE(found);
    // The listing changed nothing: all three sheets are whole, and the target name is still db.
    for (const char* table : {"Sheet1", "Sheet2", "Sheet3"})
        EXPECT_EQ(rows_of(db, table).size(), 5000u) << table;
    EXPECT_EQ(target_db_name, db);
    EXPECT_EQ(entries(*myform5_instance().lstconverted),
              (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
}

TEST_F(ConversionScreens, ArrowsMoveSheetsAndNextRecordsTheChoice) {
    myform2& s = to_worksheets(screen_fixture("three.xlsx"));
    // Help context 8 belongs to the worksheet screen; the column screen's is 9.
    EXPECT_EQ(s.HelpContextID(), 8);
    EXPECT_EQ(entries(*s.lstAll), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
    EXPECT_EQ(s.lstAll->ListIndex(), 0);
    EXPECT_EQ(s.lblSelectedTables->Caption(), "Selected Tables = 0");
    EXPECT_EQ(s.lblTablesCount->Caption(), "Available Tables = 3");

    // Next with nothing chosen.
    forms::click(*s.cmdnext);
    // Next with no sheet chosen is refused with one message, and the screen stays.
    EXPECT_EQ(messages, std::vector<std::string>{"Select at least one table to convert"});
    EXPECT_TRUE(s.Visible());

    // ">" on the last entry selects the new last one.
    s.lstAll->SetListIndex(2);
    forms::click(*s.cmdRightOne);
    EXPECT_EQ(entries(*s.lstAll), (std::vector<std::string>{"Sheet1", "Sheet2"}));
    EXPECT_EQ(s.lstAll->ListIndex(), 1);
    EXPECT_EQ(entries(*s.lstselected), std::vector<std::string>{"Sheet3"});
    EXPECT_EQ(s.lstselected->ListIndex(), 0);
    EXPECT_EQ(s.lblSelectedTables->Caption(), "Selected Tables = 1");
    // "<" on the only entry leaves no selection there.
    forms::click(*s.cmdLeftOne);
    EXPECT_EQ(s.lstselected->ListCount(), 0);
    EXPECT_EQ(s.lstselected->ListIndex(), -1);
    EXPECT_EQ(entries(*s.lstAll), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
    // The sheet returns to the end of lstAll and is current there, at index 2.
    EXPECT_EQ(s.lstAll->ListIndex(), 2);
    // Arrows without a current entry do nothing.
    s.lstAll->SetListIndex(-1);
    forms::click(*s.cmdRightOne);
    forms::click(*s.cmdLeftOne);
    EXPECT_EQ(s.lstAll->ListCount(), 3);
    EXPECT_EQ(s.lstselected->ListCount(), 0);
    // ">>" and "<<".
    forms::click(*s.cmdRightAll);
    EXPECT_EQ(entries(*s.lstselected), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
    // After ">>" the last moved entry, Sheet3, is current.
    EXPECT_EQ(s.lstselected->ListIndex(), 2);
    EXPECT_EQ(s.lblSelectedTables->Caption(), "Selected Tables = 3");
    forms::click(*s.cmdLeftAll);
    EXPECT_EQ(entries(*s.lstAll), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
    EXPECT_EQ(s.lstAll->ListIndex(), 2);
    EXPECT_EQ(s.lblSelectedTables->Caption(), "Selected Tables = 0");

    // Sheet2 and Sheet3 chosen: their order among the chosen sheets.
    for (const char* sheet : {"Sheet2", "Sheet3"}) {
        choose(*s.lstAll, sheet);
        forms::click(*s.cmdRightOne);
    }
    forms::click(*s.cmdnext);
    myform3& columns = myform3_instance();
    ASSERT_TRUE(columns.Visible());
    EXPECT_FALSE(s.Visible());
    // Sheets keep their workbook order in source_book.sheets, so index 0 is Sheet1, which was not
    // chosen; order_index is a sheet's place among the chosen ones.
    EXPECT_EQ(source_book.sel_sheet_count, 2);
    EXPECT_FALSE(source_book.sheets[0].selected);
    EXPECT_EQ(source_book.sheets[1].order_index, 0);
    EXPECT_EQ(source_book.sheets[2].order_index, 1);
    EXPECT_EQ(entries(*columns.lstTable), (std::vector<std::string>{"Sheet2", "Sheet3"}));
    EXPECT_EQ(columns.lstTable->ListIndex(), 0);
    // The column screen opens on the first chosen sheet and shows its columns.
    EXPECT_EQ(entries(*columns.lstFields), (std::vector<std::string>{"n", "text", "half"}));
    EXPECT_EQ(columns.HelpContextID(), 9);
    // This click goes through the fixture's own click, and the help viewer records the context it
    // was asked for.
    click(*columns.cmdhelp);
    EXPECT_EQ(help_viewer().LastContext(), 9);

    // Back twice: the worksheet screen keeps its lists; its Back clears the
    // first screen's trigger.
    forms::click(*columns.cmdback);
    EXPECT_EQ(entries(*s.lstselected), (std::vector<std::string>{"Sheet2", "Sheet3"}));
    // trigger is set by hand so the check below proves that the worksheet screen's Back clears it.
    myform1_instance().trigger = true;
    forms::click(*s.cmdback);
    EXPECT_TRUE(myform1_instance().Visible());
    EXPECT_FALSE(myform1_instance().trigger);
}

TEST_F(ConversionScreens, AColumnChoiceWithoutColumnsIsRefused) {
    myform3& s = to_columns(screen_fixture("conversion_openpyxl.xlsx"), {"Sheet1", "My Sheet"});
    sheet_rec& first = source_book.sheets[0];
    const std::vector<std::string> sheet1_columns{"id", "amount", "when", "day",
                                                  "at", "note",   "spare"};
    // Every column unticked, then another sheet clicked: the message, the
    // highlight back on the shown sheet, its entries as they were.
    forms::click(*s.SelectNone);
    EXPECT_EQ(s.lstFields->SelCount(), 0);
    // Changing the sheet tries to commit the shown one; with no column ticked it is refused, and
    // the highlight goes back to index 0.
    s.lstTable->SetListIndex(1);
    EXPECT_EQ(messages, std::vector<std::string>{"At least one Column should be selected"});
    EXPECT_EQ(s.lstTable->ListIndex(), 0);
    EXPECT_EQ(entries(*s.lstFields), sheet1_columns);
    EXPECT_EQ(s.lstFields->SelCount(), 0);

    // Select None and Next: the message, still here.
    messages.clear();
    forms::click(*s.cmdnext);
    EXPECT_EQ(messages, std::vector<std::string>{"At least one Column should be selected"});
    EXPECT_TRUE(s.Visible());
    EXPECT_FALSE(myform4_instance().Visible());

    // Mended, a click on the other sheet commits and shows that sheet.
    messages.clear();
    forms::click(*s.SelectAll);
    // All columns ticked again, then index 6 ("spare") unticked, so Sheet1 keeps six columns.
    s.lstFields->SetSelected(6, false);
    s.lstTable->SetListIndex(1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(entries(*s.lstFields), (std::vector<std::string>{"code", "label"}));
    // The switch to "My Sheet" committed Sheet1's choice: "note" (index 5) stays selected and
    // "spare" does not.
    EXPECT_FALSE(first.columns[6].selected);
    EXPECT_TRUE(first.columns[5].selected);
    // Back on the first sheet, its choice is shown.
    s.lstTable->SetListIndex(0);
    EXPECT_EQ(s.lstFields->SelCount(), 6);
    EXPECT_FALSE(s.lstFields->Selected(6));

    // The worksheet screen's Next reads the columns again, all selected.
    forms::click(*s.cmdback);
    // The worksheet screen's Next rebuilds the column records, so the earlier untick is lost and
    // all seven are ticked again.
    forms::click(*myform2_instance().cmdnext);
    EXPECT_TRUE(first.columns[6].selected);
    EXPECT_EQ(s.lstFields->SelCount(), 7);
}

TEST_F(ConversionScreens, ConversionMessagesLeaveTheScreenReady) {
    const std::string existing = fresh_database("tabulon_existing");
    // The existing database gets a Texts table with an INT id, so the sheet's text ids are refused
    // later when they are inserted there.
    e2e::execute(mysql,
                 {"CREATE DATABASE `" + existing + "`",
                  "CREATE TABLE `" + existing + "`.`Texts` (`id` INT, `name` varchar(255))"});
    // missing is a fresh name that is never created; it is the unknown-database case.
    const std::string missing = fresh_database("tabulon_missing");

    myform4& s = myform4_instance();
    // The road to the conversion screen with one sheet of refused.xlsx.
    auto reach = [&](const char* sheet) {
        to_columns(screen_fixture("refused.xlsx"), {sheet});
        forms::click(*myform3_instance().cmdnext);
        ASSERT_TRUE(s.Visible());
        messages.clear();
    };
    // What every refused Convert must leave behind: the same screen, Convert and Back usable, no
    // progress bar, and no finish screen loaded.
    auto ready = [&] {
        EXPECT_TRUE(s.Visible());
        EXPECT_TRUE(s.cmdnext->Enabled());
        EXPECT_TRUE(s.cmdback->Enabled());
        EXPECT_FALSE(s.prog->Visible());
        EXPECT_FALSE(myform5_instance().IsLoaded());
    };

    reach("Texts");
    // The screen's defaults: create-new chosen with "db1", the list disabled and showing its
    // placeholder, and the append box ticked but disabled.
    EXPECT_EQ(s.txtDatabaseName->Text(), "db1");
    EXPECT_TRUE(s.optcreatenew->Value());
    EXPECT_FALSE(s.cmbDatabases->Enabled());
    EXPECT_EQ(s.cmbDatabases->Text(), "< Select Mysql DB or type its name >");
    EXPECT_EQ(s.chkAppendDb->Value(), 1);
    EXPECT_FALSE(s.chkAppendDb->Enabled());
    EXPECT_EQ(s.cmdnext->Caption(), "Convert");

    // In the create-new mode the two append labels are drawn and act as
    // disabled: a click ticks nothing and shows no append help.
    for (forms::Label* label : {s.lblappend, s.lbloverwrite}) {
        SCOPED_TRACE(label->Name());
        EXPECT_FALSE(label->Enabled());
        // The palette's disabled text colour differs from its active one, so the labels really
        // look disabled and are not merely flagged.
        const QPalette colours = label->widget()->palette();
        EXPECT_NE(colours.color(QPalette::Disabled, QPalette::WindowText),
                  colours.color(QPalette::Active, QPalette::WindowText));
        forms::click(*label);
    }
    EXPECT_EQ(s.chkAppendDb->Value(), 1);
    EXPECT_EQ(s.ChkAppendTbl->Value(), 1);
    EXPECT_FALSE(s.lblHelp->Visible());

    // The existing-database option lists the server's databases; Convert with
    // the placeholder still there converts nothing.
    forms::click(*s.label2);
    EXPECT_TRUE(s.optAppend->Value());
    EXPECT_TRUE(s.cmbDatabases->Enabled());
    EXPECT_FALSE(s.txtDatabaseName->Enabled());
    EXPECT_TRUE(s.lbloverwrite->Enabled());
    bool listed = false;
    for (int i = 0; i < s.cmbDatabases->ListCount(); ++i)
        listed = listed || s.cmbDatabases->List(i) == existing;
    EXPECT_TRUE(listed);
    // Each click on lbloverwrite flips ChkAppendTbl, 1 to 0 and back to 1, and shows lblHelp with
    // the append help.
    forms::click(*s.lbloverwrite);
    EXPECT_EQ(s.ChkAppendTbl->Value(), 0);
    forms::click(*s.lbloverwrite);
    EXPECT_EQ(s.ChkAppendTbl->Value(), 1);
    EXPECT_TRUE(s.lblHelp->Visible());
    EXPECT_EQ(s.lblHelp->Caption(), append_help_text);
    // The help text is pinned at 254 characters, so any change to it fails here.
    EXPECT_EQ(std::string(append_help_text).size(), 254u);
    s.lblHelp->SetVisible(false);
    // The placeholder left in the list counts as no database chosen.
    forms::click(*s.cmdnext);
    EXPECT_EQ(messages,
              std::vector<std::string>{"Please select a database from the list or type it."});
    ready();

    // A database that does not exist, and names the server refuses: its text.
    const struct {
        bool create;
        std::string name;
        std::string text;
    } refused[] = {
        {false, missing, "Unknown database '" + missing + "'"},
        {true, "", "Incorrect database name ''"},
        {true, "trailing ", "Incorrect database name 'trailing '"},
        {true, std::string(65, 'd'), "Incorrect database name '" + std::string(65, 'd') + "'"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        messages.clear();
        if (c.create) {
            // Label1 switches back to create-new before the name is typed.
            forms::click(*s.Label1);
            s.txtDatabaseName->SetText(c.name);
        } else {
            s.cmbDatabases->SetText(c.name);
        }
        forms::click(*s.cmdnext);
        EXPECT_EQ(messages, std::vector<std::string>{c.text});
        ready();
    }

    // INSERTs an integer column refuses: one message after the sheet.
    forms::click(*s.label2);
    s.cmbDatabases->SetText(existing);
    messages.clear();
    forms::click(*s.cmdnext);

    // One message for the whole sheet: two rows refused, one row stored. A refused row does not
    // stop the sheet's other rows.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The sheet 'Texts' was not converted whole: 2 rows were not "
                                "written. The first reason: Incorrect integer value: 'abc' for "
                                "column",
                                0),
              0u)
        << messages[0];
    EXPECT_EQ(rows_of(existing, "Texts"), (std::vector<std::vector<std::string>>{{"7", "second"}}));
    myform5& finish = myform5_instance();
    EXPECT_TRUE(finish.Visible());
    // A sheet not converted whole: the heading says so, above the same lists.
    EXPECT_EQ(finish.lblFinish->Caption().rfind(
                  "Conversion finished with errors! The excel file : " + source_book.file_path +
                      "\rTo the mysql db :   " + existing + "\rElapsed Time(hh:mm:ss): ",
                  0),
              0u)
        << finish.lblFinish->Caption();
    EXPECT_EQ(entries(*finish.lstselected), std::vector<std::string>{"Texts"});
    // Texts is chosen but not listed as converted, because it was not converted whole.
    EXPECT_TRUE(entries(*finish.lstconverted).empty());
    EXPECT_EQ(target_db_name, existing);
    // The wizard is unloaded so that the next reach starts again from the start-up screen.
    unload_wizard();

    // CREATE TABLE refused: the server's text, then the rows' message.
    const std::string wide_db = fresh_database("tabulon_wide");
    reach("Wide");
    s.txtDatabaseName->SetText(wide_db);
    forms::click(*s.cmdnext);
    // Two messages: the server's refusal of CREATE TABLE, then the sheet's message that its one
    // row was not written.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Row size too large"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1].rfind("The sheet 'Wide' was not converted whole: 1 row was not "
                                "written. The first reason: ",
                                0),
              0u)
        << messages[1];
    EXPECT_TRUE(entries(*finish.lstconverted).empty());
    // A sheet whose rows the workbook cannot give (its part is damaged): its
    // table is refused for want of columns, then the sheet's message says
    // why no row came.
    unload_wizard();
    const std::string damaged_db = fresh_database("tabulon_damaged");
    // damaged_sheet.xlsx: Texts converts with its one row, and Broken yields two messages, the
    // second of which says its rows could not all be read.
    to_columns(screen_fixture("damaged_sheet.xlsx"), {"Texts", "Broken"});
    forms::click(*myform3_instance().cmdnext);
    messages.clear();
    s.txtDatabaseName->SetText(damaged_db);
    forms::click(*s.cmdnext);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].rfind("The sheet 'Broken' was not converted whole: its rows could not "
                                "all be read. The first reason: ",
                                0),
              0u)
        << messages[1];
    EXPECT_EQ(rows_of(damaged_db, "Texts").size(), 1u);
    EXPECT_EQ(entries(*myform5_instance().lstconverted), std::vector<std::string>{"Texts"});
    EXPECT_EQ(myform5_instance().lblFinish->Caption().rfind("Conversion finished with errors! ", 0),
              0u);
}

TEST_F(ConversionScreens, StopQuestionBeforeConverting) {
    myform3& columns = to_columns(screen_fixture("refused.xlsx"), {"Texts"});
    forms::click(*columns.cmdnext);
    myform4& s = myform4_instance();
    const struct {
        bool by_frame;
        const char* answer;
    } noes[] = {{false, "cmdno"}, {true, "cmdno"}, {true, ""}};
    for (const auto& c : noes) {
        messages.clear();
        answer = c.answer;
        if (c.by_frame)
            close_by_frame(s);
        else
            forms::click(*s.cmdcancel);
        EXPECT_EQ(messages, std::vector<std::string>{kStop});
        EXPECT_TRUE(s.Visible());
        EXPECT_FALSE(conversion_canceled);
    }
    answer = "cmdyes";
    // Yes through the frame's close cancels before any table is made: the screen is hidden but
    // stays loaded, and the finish screen reports the cancel.
    close_by_frame(s);
    EXPECT_TRUE(conversion_canceled);
    EXPECT_FALSE(s.Visible());
    EXPECT_TRUE(s.IsLoaded());
    myform5& finish = myform5_instance();
    ASSERT_TRUE(finish.Visible());
    EXPECT_EQ(finish.lblFinish->Caption(), "Conversion Canceled! Click 'Finish' to exit Wizard");
    EXPECT_EQ(entries(*finish.lstselected), std::vector<std::string>{"Texts"});
    EXPECT_TRUE(entries(*finish.lstconverted).empty());

    // The finish screen's Help opens the help file in the desktop's program;
    // the schedule dialog is modal.
    std::vector<fs::path> opened;
    // The hook records the path instead of opening it, and is removed right after so nothing later
    // opens a file.
    forms::set_shell_open_hook([&](const fs::path& path) {
        opened.push_back(path);
        return true;
    });
    forms::click(*finish.cmdhelp);
    forms::set_shell_open_hook(nullptr);
    EXPECT_EQ(opened, std::vector<fs::path>{forms::help_file()});
    std::vector<std::string> modal;
    // The hook records the form's name and hides it, so the modal show returns at once.
    forms::set_modal_hook([&](forms::Form& f) {
        modal.push_back(f.Name());
        f.Hide();
    });
    forms::click(*finish.cmdtaskschduled);
    EXPECT_EQ(modal, std::vector<std::string>{"myformExcelTasks"});
    const myformExcelTasks& dialog = myformExcelTasks_instance();
    // The dialog's task is built from the wizard's state: the workbook, server host and port, the
    // one sheet and its two columns, and php false.
    EXPECT_FALSE(dialog.task.php);
    EXPECT_EQ(dialog.task.source_workbook, screen_fixture("refused.xlsx"));
    EXPECT_EQ(dialog.task.host, server_host);
    EXPECT_EQ(dialog.task.port, server_port);
    ASSERT_EQ(dialog.task.sheets.size(), 1u);
    EXPECT_EQ(dialog.task.sheets[0].name, "Texts");
    EXPECT_EQ(dialog.task.sheets[0].columns, (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(dialog.selected_sheets, std::vector<std::string>{"Texts"});
}

TEST_F(ConversionScreens, ScreensAreLaidOut) {
    const fs::path dir = TABULON_RENDER_DIR;
    // Every picture is written into TABULON_RENDER_DIR, which is made first if it is missing.
    fs::create_directories(dir);
    const std::string db = fresh_database("tabulon_renders");

    myform2& worksheets = to_worksheets(screen_fixture("conversion_openpyxl.xlsx"));
    choose(*worksheets.lstAll, "My Sheet");
    forms::click(*worksheets.cmdRightOne);
    expect_laid_out(worksheets, dir / "myform2.png");
    choose(*worksheets.lstAll, "Sheet1");
    forms::click(*worksheets.cmdRightOne);
    forms::click(*worksheets.cmdnext);

    myform3& columns = myform3_instance();
    columns.lstFields->SetSelected(6, false);
    expect_laid_out(columns, dir / "myform3.png");
    forms::click(*columns.cmdnext);

    myform4& conversion = myform4_instance();
    expect_laid_out(conversion, dir / "myform4_new.png");
    forms::click(*conversion.label2);
    // A mouse press on the label, not a click, also shows the append help, which the next picture
    // includes.
    conversion.lbloverwrite->MouseDown(1, 0, 30, 30);
    ASSERT_TRUE(conversion.lblHelp->Visible());
    expect_laid_out(conversion, dir / "myform4_existing_help.png");

    // A shot while a conversion of long sheets runs, from inside it.
    unload_wizard();
    to_columns(screen_fixture("three.xlsx"), {"Sheet1", "Sheet2"});
    forms::click(*myform3_instance().cmdnext);
    conversion.txtDatabaseName->SetText(db);
    // The picture is taken only while Sheet2 converts and the bar lies between 40 and 100, so it
    // shows a bar part of the way through.
    const bool shot =
        act_once_during([&] { forms::click(*conversion.cmdnext); },
                        [&] {
                            const double shown = bar(*conversion.fields_prog);
                            return conversion.lblStatus->Caption() == "converting table Sheet2" &&
                                   shown >= 40 && shown < 100;
                        },
                        [&] { expect_laid_out(conversion, dir / "myform4_converting.png"); });
    EXPECT_TRUE(shot);
    expect_laid_out(myform5_instance(), dir / "myform5_success.png");

    unload_wizard();
    to_columns(screen_fixture("three.xlsx"), {"Sheet1", "Sheet3"});
    forms::click(*myform3_instance().cmdnext);
    answer = "cmdyes";
    // Cancel answered Yes before converting, so the finish screen shows the cancel.
    forms::click(*myform4_instance().cmdcancel);
    expect_laid_out(myform5_instance(), dir / "myform5_canceled.png");
    const QImage canceled(QString::fromStdString((dir / "myform5_canceled.png").string()));
    // The saved canceled picture must be exactly 582 by 373 pixels.
    EXPECT_EQ(canceled.size(), QSize(582, 373));
}
