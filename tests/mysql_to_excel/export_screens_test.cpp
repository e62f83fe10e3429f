// The export and finish screens of the MySQL-to-Excel wizard, driven as a
// user drives them from the start-up screen against the private MariaDB
// server: the workbooks they write, read back by independent readers and
// compared with the ones the real program writes from a "mysql" task of the
// same tables; every answer to an existing sheet; Cancel in the middle of an
// export; every message and what it leaves behind.

#include "tests/support/wizard_fixture.h"

#include "tests/mysql_to_excel/every_type.h"
#include "tests/mysql_to_excel/table_hold.h"

#include "common/date_text.h"
#include "common/globals.h"
#include "common/screens/HTMLHelpViewer.h"
#include "common/task_file.h"
#include "fillmeter/Meterlib.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/export_plan.h"
#include "mysql_to_excel/screens/Form2.h"
#include "mysql_to_excel/screens/Form3.h"
#include "mysql_to_excel/screens/Form4.h"
#include "mysql_to_excel/screens/form1.h"
#include "mysql_to_excel/screens/form2a.h"
#include "mysql_to_excel/screens/frmzephtasks.h"
#include "platform/forms/Application.h"
#include "platform/forms/CommonDialog.h"
#include "platform/forms/Runtime.h"
#include "platform/forms/hosting/ComponentControls.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/ConnectionString.h"
#include "platform/oledb/OledbError.h"
#include "platform/workbook/safe_save.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/layout_shot.h"

#include <QDir>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace wizard;
using forms::click;

namespace {

const std::string compare_script = TABULON_TEST_SOURCE_DIR "/compare_workbooks.py";
// The template workbook; a copy when the test runs as another user.
const std::string empty_workbook =
    built_file("TABULON_TEST_EMPTY_WORKBOOK", TABULON_EMPTY_WORKBOOK);

// Writes an .xlsx with openpyxl: sheets in order, each a list of rows of
// cells written as Python literals.
void write_xlsx(const std::string& path,
                const std::vector<std::pair<std::string, std::vector<std::string>>>& sheets) {
    std::string script = "import sys, openpyxl\nw = openpyxl.Workbook()\nw.remove(w.active)\n";
    for (const auto& [name, rows] : sheets) {
        script += "s = w.create_sheet(" + e2e::shell_quoted(name) + ")\n";
        for (const std::string& row : rows)
            script += "s.append([" + row + "])\n";
    }
    script += "w.save(sys.argv[1])\n";
    e2e::run_python(script, {path});
}

// Every sheet of a workbook as openpyxl reads it: "name: n rows" and, for up
// to three rows, each row's cells joined by "|" (numbers without a fraction
// written as whole numbers, empty cells as "").
std::vector<std::string> xlsx_sheets(const std::string& path) {
    return e2e::python_lines(
        "import sys, openpyxl\n"
        "def text(v):\n"
        "    if v is None: return ''\n"
        "    if isinstance(v, float) and v.is_integer(): return str(int(v))\n"
        "    return str(v)\n"
        "for ws in openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets:\n"
        "    rows = [r for r in ws.iter_rows(values_only=True)]\n"
        "    print(ws.title + ': ' + str(len(rows)) + ' rows')\n"
        "    if len(rows) <= 3:\n"
        "        for r in rows: print('|'.join(text(v) for v in r))\n",
        {path});
}

// The number of rows of each sheet of a binary workbook as xlrd reads it,
// "name=rows" in sheet order.
std::vector<std::string> xls_row_counts(const std::string& path) {
    return e2e::python_lines("import sys, xlrd\n"
                             "for s in xlrd.open_workbook(sys.argv[1]).sheets():\n"
                             "    print(s.name + '=' + str(s.nrows))\n",
                             {path});
}

// The names in a folder, sorted.
std::vector<std::string> directory_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ExportScreens : public MysqlRoad {
protected:
    void SetUp() override {
        MysqlRoad::SetUp();
        if (HasFatalFailure())
            return;
        create_fixture();
        e2e::execute(
            mysql,
            {"USE `" + fixture.db + "`", "CREATE TABLE big (n INT, label VARCHAR(20), note TEXT)",
             "CREATE TABLE digits (d INT)",
             "INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)",
             "INSERT INTO big SELECT n, IF(n % 7 = 0, NULL, CONCAT('row ', n)), "
             "IF(n = 2, REPEAT('long text ', 300), IF(n % 5 = 0, '', NULL)) FROM (SELECT "
             "1 + a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d AS n FROM digits a, "
             "digits b, digits c, digits e, digits f) s WHERE n <= 65001 ORDER BY n",
             "DROP TABLE digits"});
        // The test program lives outside the folder of the executable: only
        // the program folder holds the template.
        std::filesystem::copy_file(empty_workbook, home.path() / "emptyexcelsheet.xls");
        ASSERT_NE(forms::exe_folder(), std::filesystem::path(empty_workbook).parent_path());
    }

    // The next test finds the finish screen unloaded and the export screen as
    // before Convert (each test runs in a program of its own under ctest; this
    // lets them run one after another in one program too).
    void TearDown() override {
        forms::set_end_hook([this](int status) { ended_with = status; });
        Form4& f4 = Form4_instance();
        if (f4.IsLoaded())
            f4.Unload();
        Form3& f3 = Form3_instance();
        if (f3.IsLoaded()) {
            f3.is_append = false;
            f3.is_conversion_canceled = false;
            f3.is_conversion_stopped = false;
            f3.had_errors = false;
            f3.cmdnext->SetEnabled(true);
            f3.cmdback->SetEnabled(true);
            for (forms::Control* bar : std::initializer_list<forms::Control*>{
                     f3.lbloverall, f3.prog, f3.lblLoading, f3.fields_prog, f3.lblStatus})
                bar->SetVisible(false);
            f3.lblStatus->SetCaption("Status");
            for (forms::HostedSite* bar : {f3.prog, f3.fields_prog})
                hosting::set_property(*bar, meterlib::kDispValue, 0.0);
            click(*f3.Option1);
        }
        MysqlRoad::TearDown();
    }

    // From the start-up screen to the export screen with the tables moved to
    // the selected ones in this order, every field selected.
    void open_export_screen(const std::vector<std::string>& tables) {
        open_table_screen(fixture.db);
        Form2& f2 = Form2_instance();
        for (const std::string& name : tables) {
            const std::vector<std::string> listed = entries(*f2.lstAll);
            const auto found = std::find(listed.begin(), listed.end(), name);
            ASSERT_NE(found, listed.end()) << name;
            f2.lstAll->SetListIndex(static_cast<int>(found - listed.begin()));
            click(*f2.cmdRightOne);
        }
        click(*f2.cmdnext);
        ASSERT_TRUE(form2a_instance().Visible());
        click(*form2a_instance().cmdnext);
        ASSERT_TRUE(Form3_instance().Visible()) << (messages.empty() ? "" : messages.back());
    }

    // The "mysql" task of the same tables, run by the program itself.
    int run_task(const std::string& name, const std::string& workbook,
                 const std::vector<std::string>& tables, bool append, bool format) {
        mysql_task task = e2e::mysql_task_on(mysql, (home.path() / (name + " log.txt")).string(),
                                             fixture.db, tables, workbook);
        task.append_workbook = append;
        task.format_workbook = format;
        std::string error;
        EXPECT_TRUE(write_mysql_task((home.path() / (name + ".mdc")).string(), task, error))
            << error;
        return e2e::run_program(TABULON_EXE, {name}, {"TABULON_HOME=" + home.path().string()},
                                {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    }

    // Both workbooks read back by independent readers are the same.
    void expect_same_workbooks(const std::string& kind, const std::string& a,
                               const std::string& b) {
        const std::filesystem::path scratch = home.path() / "compare";
        std::filesystem::remove_all(scratch);
        int status = 0;
        const std::string problems =
            e2e::output_of("/usr/bin/python3 " + e2e::shell_quoted(compare_script) + " " + kind +
                               " " + e2e::shell_quoted(a) + " " + e2e::shell_quoted(b) + " " +
                               e2e::shell_quoted(scratch.string()),
                           status);
        EXPECT_EQ(status, 0) << problems;
    }
};

TEST_F(ExportScreens, ANewWorkbookEqualsTheOneTheProgramWritesFromATask) {
    const std::vector<std::string> tables{"orders", "order details", "odd`name", "заказы", "big"};
    const bool first_showing = !Form3_instance().IsLoaded();
    open_export_screen(tables);
    Form3& f3 = Form3_instance();
    EXPECT_EQ(f3.Caption(), "Tabulon ( MySQL->Excel)");
    EXPECT_EQ(f3.HelpContextID(), 5);
    EXPECT_TRUE(f3.Option1->Value());
    if (first_showing) {
        EXPECT_EQ(f3.Text1->Text(), QDir::homePath().toStdString() + "/" + fixture.db + ".xls");
    }
    EXPECT_TRUE(f3.Text1->Enabled());
    EXPECT_FALSE(f3.Text2->Enabled());
    EXPECT_FALSE(f3.Check_format->Enabled());
    EXPECT_EQ(f3.Check_format->Value(), 1);
    for (const forms::Control* hidden :
         {static_cast<forms::Control*>(f3.prog), static_cast<forms::Control*>(f3.fields_prog),
          static_cast<forms::Control*>(f3.lblStatus), static_cast<forms::Control*>(f3.lbloverall),
          static_cast<forms::Control*>(f3.lblLoading)})
        EXPECT_FALSE(hidden->Visible()) << hidden->Name();

    std::filesystem::create_directories(home.path() / "my books");
    const std::string workbook = (home.path() / "my books" / "it's; here.xls").string();
    type_into(*f3.Text1, workbook);
    click(*f3.cmdnext);
    EXPECT_EQ(messages, std::vector<std::string>{"table ' big ' Exceeds 65000 therefore it will be "
                                                 "divided into multiple spreadsheets"});
    EXPECT_FALSE(f3.Visible());
    Form4& f4 = Form4_instance();
    ASSERT_TRUE(f4.Visible());
    EXPECT_EQ(target_excel_file, workbook);
    EXPECT_FALSE(f3.is_append);
    EXPECT_FALSE(f3.is_conversion_canceled);
    EXPECT_EQ(f3.mycon(), nullptr);
    EXPECT_EQ(f3.mcon(), nullptr);
    EXPECT_EQ(f3.lblStatus->Caption(), "Done");
    EXPECT_EQ(f3.MousePointer(), forms::kDefaultPointer);
    EXPECT_EQ(source_db.sel_tables[4].nsheets, 2);
    EXPECT_EQ(source_db.unskipped_tables.size(), 6u);

    // The finish screen's summary.
    EXPECT_GE(export_end, export_start);
    EXPECT_TRUE(std::regex_match(f4.strElapsedTime, std::regex(R"(\d\d:\d\d:\d\d)")));
    EXPECT_EQ(f4.strElapsedTime, duration_text(export_end - export_start));
    EXPECT_EQ(f4.lblFinish->Caption(), "Wizard has successfully converted: " + fixture.db +
                                           "\rTo: " + workbook +
                                           "\rElapsed Time(hh:mm:ss): " + f4.strElapsedTime);
    EXPECT_EQ(entries(*f4.lstconverted), tables);
    EXPECT_TRUE(entries(*f4.lstSkipped).empty());
    EXPECT_EQ(f4.lblConverted->Caption(), "Converted Tables:5");
    EXPECT_EQ(f4.lblSkipped->Caption(), "Skipped Tables:0");
    EXPECT_TRUE(f4.Check1->Visible());
    EXPECT_EQ(f4.Check1->Value(), 0);

    // The same tables exported by the program from a task.
    const std::string run_workbook = (home.path() / "run.xls").string();
    ASSERT_EQ(run_task("walk", run_workbook, tables, false, true), 0)
        << e2e::read_file((home.path() / "walk log.txt").string());
    expect_same_workbooks("xls", workbook, run_workbook);

    // Finish with the box ticked opens the workbook by its path, unchanged.
    std::vector<std::filesystem::path> opened;
    forms::set_shell_open_hook([&](const std::filesystem::path& path) {
        opened.push_back(path);
        return true;
    });
    click(*f4.Label3);
    EXPECT_EQ(f4.Check1->Value(), 1);
    click(*f4.cmdfinish);
    forms::set_shell_open_hook(nullptr);
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{workbook});
    ASSERT_TRUE(ended_with);
    EXPECT_EQ(*ended_with, 0);
}

// The finish screen's layouts: success, appended, canceled, stopped; each
// summary as the export left it, and a PNG of each for people to look at.
TEST_F(ExportScreens, FinishScreenLayouts) {
    const std::filesystem::path dir = TABULON_RENDER_DIR;
    std::filesystem::create_directories(dir);
    Form3& f3 = Form3_instance();
    struct layout_case {
        std::string name;
        bool append, canceled, stopped;
        std::vector<std::pair<std::string, bool>> tables; // name, skipped
        double seconds;
        std::string finish; // the summary
        std::vector<std::string> converted, skipped;
    };
    const std::string book = "/data/books/sales 2024.xls";
    const std::vector<layout_case> cases{
        {"success",
         false,
         false,
         false,
         {{"orders", false}, {"order details", true}, {"customers", false}},
         90,
         "Wizard has successfully converted: shop\rTo: " + book +
             "\rElapsed Time(hh:mm:ss): 00:01:30",
         {"orders", "customers"},
         {"order details"}},
        {"appended",
         true,
         false,
         false,
         {{"orders", false}},
         86400 + 3723,
         " Wizard has successfuly Appended: shop\rTo: " + book +
             "\rElapsed Time(hh:mm:ss): 01:02:03",
         {"orders"},
         {}},
        {"canceled",
         false,
         true,
         false,
         {{"orders", false}},
         0,
         "Conversion Canceled! Click 'Finish' to exit Wizard",
         {},
         {}},
        {"stopped",
         true,
         false,
         true,
         {{"orders", false}},
         0,
         "Conversion stopped by an error! Click 'Finish' to exit Wizard",
         {},
         {}},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        forms::set_end_hook([this](int status) { ended_with = status; });
        ended_with.reset();
        source_db.db_name = "shop";
        source_db.sel_tables.assign(c.tables.size() + 1, table_rec{});
        for (std::size_t i = 0; i < c.tables.size(); ++i) {
            source_db.sel_tables[i].name = c.tables[i].first;
            source_db.sel_tables[i].skipped = c.tables[i].second;
        }
        source_db.sel_table_count = static_cast<std::int16_t>(c.tables.size());
        target_excel_file = book;
        export_start = date_value(2024, 3, 1, 10, 0, 0);
        export_end = export_start + c.seconds / 86400;
        f3.is_append = c.append;
        f3.is_conversion_canceled = c.canceled;
        f3.is_conversion_stopped = c.stopped;

        Form4& f4 = Form4_instance();
        f4.Show();
        EXPECT_EQ(f4.Caption(), "Tabulon ( MySQL->Excel)");
        EXPECT_EQ(f4.control("cmdhelp"), nullptr);
        EXPECT_EQ(f4.lblFinish->Caption(), c.finish);
        const bool summary = !c.canceled && !c.stopped;
        for (const forms::Control* listed : {static_cast<forms::Control*>(f4.lblConverted),
                                             static_cast<forms::Control*>(f4.lstconverted),
                                             static_cast<forms::Control*>(f4.lblSkipped),
                                             static_cast<forms::Control*>(f4.lstSkipped)})
            EXPECT_EQ(listed->Visible(), summary) << listed->Name();
        EXPECT_EQ(f4.Check1->Visible(), summary && !c.append);
        EXPECT_EQ(f4.Label3->Visible(), summary && !c.append);
        EXPECT_TRUE(f4.cmdfinish->Visible());
        EXPECT_TRUE(f4.cmdtaskschduled->Visible());
        EXPECT_EQ(entries(*f4.lstconverted), c.converted);
        EXPECT_EQ(entries(*f4.lstSkipped), c.skipped);
        if (summary) {
            EXPECT_EQ(f4.lblConverted->Caption(),
                      "Converted Tables:" + std::to_string(c.converted.size()));
            EXPECT_EQ(f4.lblSkipped->Caption(),
                      "Skipped Tables:" + std::to_string(c.skipped.size()));
        }
        expect_laid_out(f4, dir / ("mysql_to_excel-Form4-" + c.name + ".png"));
        // Finish opens nothing after an append or a cancel, and ends the program.
        std::vector<std::filesystem::path> opened;
        forms::set_shell_open_hook([&](const std::filesystem::path& path) {
            opened.push_back(path);
            return true;
        });
        click(*f4.cmdfinish);
        forms::set_shell_open_hook(nullptr);
        EXPECT_TRUE(opened.empty());
        ASSERT_TRUE(ended_with);
        EXPECT_EQ(*ended_with, 0);
        // Closing the window ends the program too; the next case loads it afresh.
        forms::set_end_hook([this](int status) { ended_with = status; });
        ended_with.reset();
        EXPECT_TRUE(f4.Unload());
        EXPECT_TRUE(ended_with);
    }
    f3.is_append = false;
    f3.is_conversion_canceled = false;
    f3.is_conversion_stopped = false;
}

// PNGs of the export screen: a new workbook, appending, and exporting with
// both bars, for people to look at.
TEST_F(ExportScreens, ExportScreenIsLaidOut) {
    const std::filesystem::path dir = TABULON_RENDER_DIR;
    std::filesystem::create_directories(dir);
    open_export_screen({"orders", "big"});
    Form3& f3 = Form3_instance();
    expect_laid_out(f3, dir / "mysql_to_excel-Form3-new.png");
    click(*f3.label2);
    EXPECT_TRUE(f3.Option2->Value());
    EXPECT_FALSE(f3.Text1->Enabled());
    EXPECT_TRUE(f3.Text2->Enabled());
    EXPECT_TRUE(f3.Check_format->Enabled());
    type_into(*f3.Text2, "/home/me/reports/monthly.xls");
    expect_laid_out(f3, dir / "mysql_to_excel-Form3-append.png");
    click(*f3.Label1);
    EXPECT_TRUE(f3.Option1->Value());
    type_into(*f3.Text1, (home.path() / "bars.xls").string());

    // A shot once both bars are under way.
    const bool shot =
        act_once_during([&] { click(*f3.cmdnext); },
                        [&] {
                            return f3.fields_prog->Visible() &&
                                   forms::to_double(f3.fields_prog->Get("Value")) >= 40 &&
                                   forms::to_double(f3.prog->Get("Value")) >= 40;
                        },
                        [&] { expect_laid_out(f3, dir / "mysql_to_excel-Form3-exporting.png"); });
    EXPECT_TRUE(shot);
    EXPECT_TRUE(Form4_instance().Visible());

    // The question over a sheet that exists in the workbook appended to, in
    // a wizard walked afresh (the finish screen's close ended the program).
    EXPECT_TRUE(Form4_instance().Unload());
    forms::set_end_hook([this](int status) { ended_with = status; });
    open_export_screen({"orders"});
    f3.cmdnext->SetEnabled(true);
    f3.cmdback->SetEnabled(true);
    const std::string existing = (home.path() / "existing.xlsx").string();
    write_xlsx(existing, {{"orders", {"'id'", "1"}}});
    click(*f3.Option2);
    type_into(*f3.Text2, existing);
    messages.clear();
    answers = {"cmdSkip"};
    before_answer = [&](forms::Form& box) {
        if (messages.back() == "Table 'orders' already exists.")
            expect_laid_out(box, dir / "mysql_to_excel-Form3-sheet-exists.png");
    };
    click(*f3.cmdnext);
    before_answer = nullptr;
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Table 'orders' already exists.");
    EXPECT_TRUE(std::filesystem::exists(dir / "mysql_to_excel-Form3-sheet-exists.png"));
}

// Appending to a workbook that holds sheets of two of the tables and one of
// the user's own: each answer to the sheet-exists question, the workbook read
// back by openpyxl and the finish screen's lists.
TEST_F(ExportScreens, EveryAnswerToAnExistingSheet) {
    const std::vector<std::string> details_new{"order details: 3 rows",
                                               "line no|item`name|описание", "1|bolt|шуруп", "2||"};
    const std::vector<std::string> orders_old{"orders: 2 rows", "id|code", "old|1"};
    const std::vector<std::string> notes{"notes: 2 rows", "keep me", "42"};
    const std::vector<std::string> details_old{"order details: 2 rows", "line no", "old details"};
    struct append_case {
        std::string name;
        std::vector<std::string> tables;
        bool split_only; // the workbook holds only the second sheet of "big"
        std::vector<std::string> answers;
        std::vector<std::string> questions;
        std::vector<std::vector<std::string>> sheets; // as read back, in order
        bool canceled;
        std::vector<std::string> converted, skipped;
    };
    const std::string orders_exists = "Table 'orders' already exists.";
    const std::string details_exists = "Table 'order details' already exists.";
    const std::vector<append_case> cases{
        {"skip, overwrite",
         {"orders", "order details"},
         false,
         {"cmdSkip", "cmdOverwrite"},
         {orders_exists, details_exists},
         {orders_old, notes, details_new},
         false,
         {"order details"},
         {"orders"}},
        {"skip all",
         {"orders", "order details"},
         false,
         {"cmdskipall"},
         {orders_exists},
         {orders_old, notes, details_old},
         false,
         {},
         {"orders", "order details"}},
        {"overwrite, skip",
         {"orders", "order details"},
         false,
         {"cmdOverwrite", "cmdSkip"},
         {orders_exists, details_exists},
         {notes, details_old, {"orders: 4 rows"}},
         false,
         {"orders"},
         {"order details"}},
        {"overwrite all",
         {"orders", "order details"},
         false,
         {"CmdOverWriteAll"},
         {orders_exists},
         {notes, {"orders: 4 rows"}, details_new},
         false,
         {"orders", "order details"},
         {}},
        {"cancel",
         {"orders", "order details"},
         false,
         {"cmdcancel"},
         {orders_exists},
         {orders_old, notes, details_old},
         true,
         {},
         {}},
        {"closed by the frame",
         {"orders", "order details"},
         false,
         {""},
         {orders_exists},
         {orders_old, notes, details_old},
         true,
         {},
         {}},
        {"a split table whose second sheet alone exists",
         {"big"},
         true,
         {"cmdok", "cmdOverwrite"},
         {"table ' big ' Exceeds 65000 therefore it will be divided into multiple spreadsheets",
          "Table 'big' already exists."},
         {notes, {"big1: 65001 rows"}, {"big2: 2 rows", "n|label|note", "65001|row 65001|"}},
         false,
         {"big"},
         {}},
    };
    for (const append_case& c : cases) {
        SCOPED_TRACE(c.name);
        forms::set_end_hook([this](int status) { ended_with = status; });
        const std::string workbook = (home.path() / (c.name + ".xlsx")).string();
        if (c.split_only)
            write_xlsx(workbook, {{"notes", {"'keep me'", "42"}},
                                  {"big2", {"'n', 'label'", "'old', 'row'"}}});
        else
            write_xlsx(workbook, {{"orders", {"'id', 'code'", "'old', 1"}},
                                  {"notes", {"'keep me'", "42"}},
                                  {"order details", {"'line no'", "'old details'"}}});
        for (forms::Form* form : forms::loaded_forms())
            form->Hide();
        open_export_screen(c.tables);
        Form3& f3 = Form3_instance();
        click(*f3.Option2);
        type_into(*f3.Text2, workbook);
        messages.clear();
        answers.assign(c.answers.begin(), c.answers.end());
        click(*f3.cmdnext);
        EXPECT_EQ(messages, c.questions);
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(f3.is_append);
        EXPECT_EQ(f3.is_conversion_canceled, c.canceled);

        std::vector<std::string> want;
        for (const auto& sheet : c.sheets)
            want.insert(want.end(), sheet.begin(), sheet.end());
        EXPECT_EQ(xlsx_sheets(workbook), want);
        EXPECT_FALSE(workbook::workbook_in_use(workbook));

        Form4& f4 = Form4_instance();
        ASSERT_TRUE(f4.Visible());
        EXPECT_FALSE(f4.Check1->Visible());
        EXPECT_EQ(entries(*f4.lstconverted), c.converted);
        EXPECT_EQ(entries(*f4.lstSkipped), c.skipped);
        if (c.canceled) {
            EXPECT_EQ(f4.lblFinish->Caption(),
                      "Conversion Canceled! Click 'Finish' to exit Wizard");
        } else {
            EXPECT_EQ(f4.lblFinish->Caption().rfind(" Wizard has successfuly Appended: ", 0), 0u);
        }
        // The next case starts on a fresh finish screen and an export screen
        // as before Convert.
        EXPECT_TRUE(f4.Unload());
        f3.is_conversion_canceled = false;
        f3.is_append = false;
        f3.cmdnext->SetEnabled(true);
        f3.cmdback->SetEnabled(true);
    }
}

// Overwrite All with the formatting turned off does what an unattended run
// appending to the same workbook without formatting does.
TEST_F(ExportScreens, OverwriteAllWithoutFormattingEqualsTheRun) {
    const std::vector<std::string> tables{"orders", "order details", "заказы"};
    const std::string screen_book = (home.path() / "screen.xlsx").string();
    const std::string run_book = (home.path() / "run.xlsx").string();
    for (const std::string& book : {screen_book, run_book})
        write_xlsx(book, {{"orders", {"'id', 'code'", "'old', 1"}},
                          {"notes", {"'keep me'", "42"}},
                          {"order details", {"'line no'", "'old details'"}}});
    open_export_screen(tables);
    Form3& f3 = Form3_instance();
    click(*f3.Option2);
    type_into(*f3.Text2, screen_book);
    click(*f3.Label3);
    EXPECT_EQ(f3.Check_format->Value(), 0);
    answers = {"CmdOverWriteAll"};
    click(*f3.cmdnext);
    EXPECT_EQ(messages, std::vector<std::string>{"Table 'orders' already exists."});
    ASSERT_TRUE(Form4_instance().Visible());
    EXPECT_EQ(entries(*Form4_instance().lstconverted), tables);

    ASSERT_EQ(run_task("append", run_book, tables, true, false), 0)
        << e2e::read_file((home.path() / "append log.txt").string());
    expect_same_workbooks("xlsx", screen_book, run_book);
}

// Cancel in the middle of a sheet's rows: Yes closes what the export holds
// and shows the finish screen modally over the export, which never goes on.
TEST_F(ExportScreens, CancelInTheMiddleOfTheRows) {
    open_export_screen({"orders", "big"});
    Form3& f3 = Form3_instance();
    const std::string workbook = (home.path() / "canceled.xls").string();
    std::filesystem::copy_file(empty_workbook, workbook);
    const std::string before = e2e::read_file(workbook);
    type_into(*f3.Text1, workbook);

    // Ending the program also hides the finish screen, so that its modal
    // showing returns to the test.
    forms::set_end_hook([this](int status) {
        ended_with = status;
        Form4_instance().Hide();
    });
    std::vector<std::string> at_cancel;
    bool finish_shown = false;
    modal_handlers["Form4"] = [&](forms::Form& form) {
        auto& f4 = dynamic_cast<Form4&>(form);
        finish_shown = true;
        EXPECT_EQ(f4.lblFinish->Caption(), "Conversion Canceled! Click 'Finish' to exit Wizard");
        EXPECT_FALSE(f4.lstconverted->Visible());
        EXPECT_FALSE(f4.lstSkipped->Visible());
        EXPECT_FALSE(f4.Check1->Visible());
        EXPECT_FALSE(f3.Visible());
        EXPECT_EQ(f3.lblStatus->Caption(), "Canceling conversion please wait..");
        // Nothing is held open any more, the workbook that was there is as it
        // was, and the unfinished one beside it is gone.
        EXPECT_EQ(f3.mycon(), nullptr);
        EXPECT_EQ(f3.mcon(), nullptr);
        EXPECT_FALSE(workbook::workbook_in_use(workbook));
        at_cancel = directory_names(home.path());
        EXPECT_TRUE(e2e::read_file(workbook) == before) << "the workbook changed";
        click(*f4.cmdfinish);
    };
    // The overwrite question, the split notice, the stop question.
    answers = {"cmdyes", "cmdok", "cmdyes"};
    // Cancel once the bar of big's rows, started afresh, has passed 50.
    double cancel_at = 0;
    bool started = false;
    act_once_during([&] { click(*f3.cmdnext); },
                    [&] {
                        if (!f3.fields_prog->Visible() ||
                            f3.lblStatus->Caption() != "Converting Table: big")
                            return false;
                        cancel_at = forms::to_double(f3.fields_prog->Get("Value"));
                        started = started || cancel_at < 50;
                        return started && cancel_at >= 50;
                    },
                    [&] { click(*f3.cmdcancel); });

    EXPECT_TRUE(finish_shown);
    EXPECT_GE(cancel_at, 50);
    EXPECT_LT(cancel_at, 100);
    EXPECT_TRUE(f3.is_conversion_canceled);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  workbook + "  already exists, do you want to overwrite it?",
                  "table ' big ' Exceeds 65000 therefore it will be divided into multiple "
                  "spreadsheets",
                  "Do you really want to stop conversion?, if you do you won't be able to undo "
                  "changes made to the destination file."}));
    ASSERT_TRUE(ended_with);
    EXPECT_EQ(*ended_with, 0);
    // Nothing was written after the cancel either.
    EXPECT_TRUE(std::find(at_cancel.begin(), at_cancel.end(), "canceled.xls") != at_cancel.end());
    for (const std::string& name : at_cancel)
        EXPECT_FALSE(workbook::is_temporary_name_of(name, "canceled.xls")) << name;
    EXPECT_EQ(directory_names(home.path()), at_cancel);
    EXPECT_TRUE(e2e::read_file(workbook) == before) << "the workbook changed";
    EXPECT_EQ(f3.mycon(), nullptr);
    EXPECT_EQ(f3.mcon(), nullptr);
    EXPECT_FALSE(workbook::workbook_in_use(workbook));
}

// Convert refused, or an export that fails before its first sheet exists:
// the message, and the screen and the export's state as before Convert, to
// correct the path. Nothing is written or deleted.
TEST_F(ExportScreens, RefusalsAndFailuresBeforeTheFirstSheet) {
    open_export_screen({"orders", "odd`name"});
    Form3& f3 = Form3_instance();
    const std::filesystem::path folder = home.path() / "books";
    std::filesystem::create_directories(folder);
    const std::string existing = (folder / "existing.xls").string();
    const std::string busy = (folder / "busy.xls").string();
    const std::string text_file = (folder / "notes.xls").string();
    write_xlsx((folder / "seed.xlsx").string(), {{"keep", {"1"}}});
    std::filesystem::copy_file(empty_workbook, existing);
    std::filesystem::copy_file(empty_workbook, busy);
    std::ofstream(folder / ".~lock.busy.xls#") << "someone,on,another,machine";
    std::ofstream(text_file) << "not a workbook";
    const std::filesystem::path template_copy = home.path() / "emptyexcelsheet.xls";
    const std::string missing_template = "The template workbook '" +
                                         (forms::exe_folder() / "emptyexcelsheet.xls").string() +
                                         "' is missing; reinstall the program.";

    struct refusal_case {
        std::string name;
        bool append;
        std::string path;
        std::vector<std::string> answers;
        std::vector<std::string> messages; // a message ending in "*" is matched by its start
        bool hide_template = false;
    };
    const std::vector<refusal_case> cases{
        {"no new file name", false, "", {}, {"please enter a valid excel file name"}},
        {"an existing file kept",
         false,
         existing,
         {"cmdno"},
         {existing + "  already exists, do you want to overwrite it?"}},
        {"an existing file in use",
         false,
         busy,
         {"cmdyes"},
         {busy + "  already exists, do you want to overwrite it?",
          "Cant use  '" + busy + " '   File is already in Use "}},
        {"no file to append to", true, "", {}, {"please select an existing excel file"}},
        {"a file to append to that is not there",
         true,
         (folder / "absent.xls").string(),
         {},
         {"please select an existing excel file"}},
        {"the template missing",
         false,
         (folder / "new.xls").string(),
         {},
         {missing_template},
         true},
        {"a new file in a missing folder",
         false,
         (folder / "no such folder" / "new.xls").string(),
         {},
         {missing_folder_record((folder / "no such folder").string())}},
        {"appending to a workbook in use",
         true,
         busy,
         {},
         {"Cant use  '" + busy + " '   File is already in Use "}},
        {"appending to a file that is not a workbook", true, text_file, {}, {"*"}},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hide_template)
            std::filesystem::rename(template_copy, home.path() / "template.away");
        if (c.append) {
            click(*f3.Option2);
            type_into(*f3.Text2, c.path);
        } else {
            click(*f3.Option1);
            type_into(*f3.Text1, c.path);
        }
        const std::string state = screen_state(f3);
        const std::string files_before =
            e2e::read_file(existing) + e2e::read_file(busy) + e2e::read_file(text_file);
        messages.clear();
        answers.assign(c.answers.begin(), c.answers.end());
        target_excel_file = "before";
        f3.is_append = !c.append;
        export_start = 0;

        click(*f3.cmdnext);

        ASSERT_EQ(messages.size(), c.messages.size()) << (messages.empty() ? "" : messages[0]);
        for (std::size_t m = 0; m < messages.size(); ++m) {
            const std::string& want = c.messages[m];
            if (!want.empty() && want.back() == '*')
                EXPECT_EQ(messages[m].rfind(want.substr(0, want.size() - 1), 0), 0u) << messages[m];
            else
                EXPECT_EQ(messages[m], want);
        }
        EXPECT_TRUE(f3.Visible());
        EXPECT_FALSE(Form4_instance().Visible());
        EXPECT_EQ(screen_state(f3), state);
        EXPECT_EQ(f3.MousePointer(), forms::kDefaultPointer);
        EXPECT_FALSE(f3.is_conversion_canceled);
        EXPECT_FALSE(f3.is_conversion_stopped);
        EXPECT_EQ(target_excel_file, "before");
        EXPECT_EQ(f3.is_append, !c.append);
        EXPECT_EQ(f3.mycon(), nullptr);
        EXPECT_EQ(export_start, 0);
        EXPECT_EQ(e2e::read_file(existing) + e2e::read_file(busy) + e2e::read_file(text_file),
                  files_before);
        EXPECT_FALSE(std::filesystem::exists(folder / "new.xls"));
        if (c.hide_template)
            std::filesystem::rename(home.path() / "template.away", template_copy);
    }
    // The text of a file that is no workbook names it.
    EXPECT_NE(messages.at(0).find("notes.xls"), std::string::npos) << messages.at(0);

    // Yes on an existing file replaces it with the export.
    answers = {"cmdyes"};
    click(*f3.Option1);
    type_into(*f3.Text1, existing);
    click(*f3.cmdnext);
    EXPECT_EQ(messages.back(), existing + "  already exists, do you want to overwrite it?");
    ASSERT_TRUE(Form4_instance().Visible());
    EXPECT_EQ(xls_row_counts(existing), (std::vector<std::string>{"orders=4", "odd`name=2"}));
}

// Failures inside the table loop that the export goes on from: the message,
// the table passed over and listed as skipped, the next table exported, and a
// finish heading that says the conversion finished with errors.
TEST_F(ExportScreens, TablesPassedOverAfterAFailure) {
    e2e::execute(mysql, {"USE `" + fixture.db + "`", "CREATE TABLE bin (v VARBINARY(16))",
                         "INSERT INTO bin VALUES (0x0102)"});
    // The server's text for a column that went away, and the provider's for a
    // column of no worksheet type.
    std::string unknown_column;
    {
        auto conn = mysql_client::MYSQL_CONNECTION::create();
        conn->OpenConnection(mysql.host, mysql.user, mysql.password, fixture.db, mysql.port, 0);
        conn->Execute("SELECT `memo` FROM `odd``name`");
        unknown_column = conn->Error().Description();
    }
    ASSERT_NE(unknown_column.find("memo"), std::string::npos);
    std::string no_type;
    {
        oledb::Connection book;
        book.Provider(oledb::kJetProvider);
        book.Open((home.path() / "probe.xls").string());
        try {
            book.Execute("create table [bin]([v] );");
        } catch (const oledb::OledbError& e) {
            no_type = e.description();
        }
    }
    ASSERT_FALSE(no_type.empty());
    const std::string notes_book = (home.path() / "notes.xlsx").string();
    write_xlsx(notes_book, {{"notes", {"'keep me'"}}});

    struct pass_case {
        std::string name;
        std::vector<std::string> tables;
        std::string append_to;               // "" for a new workbook
        std::vector<std::string> statements; // run after the fields were chosen
        std::vector<std::string> answers;
        std::vector<std::string> messages;
        std::vector<std::string> sheets; // "name=rows", by xlrd for a new workbook
        std::vector<std::string> converted, skipped;
    };
    const std::vector<pass_case> cases{
        {"a refused SELECT",
         {"orders", "odd`name"},
         "",
         {"ALTER TABLE orders DROP COLUMN memo"},
         {},
         {"error: " + unknown_column},
         {"orders=1", "odd`name=2"},
         {"odd`name"},
         {"orders"}},
        {"a sheet the workbook refuses",
         {"bin", "odd`name"},
         "",
         {},
         {},
         {no_type},
         {"odd`name=2"},
         {"odd`name"},
         {"bin"}},
        // Appending, the refusal is not taken for an existing sheet: no
        // question, no removal, the workbook's own sheet as it was.
        {"a sheet the workbook refuses while appending",
         {"bin", "odd`name"},
         notes_book,
         {},
         {},
         {no_type},
         {"notes: 1 rows", "keep me", "odd`name: 2 rows", "n", "7"},
         {"odd`name"},
         {"bin"}},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.name);
        forms::set_end_hook([this](int status) { ended_with = status; });
        for (forms::Form* form : forms::loaded_forms())
            form->Hide();
        open_export_screen(c.tables);
        std::vector<std::string> statements{"USE `" + fixture.db + "`"};
        statements.insert(statements.end(), c.statements.begin(), c.statements.end());
        e2e::execute(mysql, statements);
        Form3& f3 = Form3_instance();
        const std::string workbook =
            c.append_to.empty() ? (home.path() / (c.name + ".xls")).string() : c.append_to;
        if (c.append_to.empty()) {
            click(*f3.Option1);
            type_into(*f3.Text1, workbook);
        } else {
            click(*f3.Option2);
            type_into(*f3.Text2, workbook);
        }
        messages.clear();
        answers.assign(c.answers.begin(), c.answers.end());
        click(*f3.cmdnext);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(c.append_to.empty() ? xls_row_counts(workbook) : xlsx_sheets(workbook), c.sheets);
        Form4& f4 = Form4_instance();
        ASSERT_TRUE(f4.Visible());
        // Not the success heading: a table was not exported.
        EXPECT_EQ(f4.lblFinish->Caption().rfind("Conversion finished with errors: " + fixture.db +
                                                    "\rTo: " + workbook + "\r",
                                                0),
                  0u)
            << f4.lblFinish->Caption();
        EXPECT_EQ(entries(*f4.lstconverted), c.converted);
        EXPECT_EQ(entries(*f4.lstSkipped), c.skipped);
        EXPECT_EQ(source_db.unskipped_tables.size(), c.converted.size() + 1);
        EXPECT_TRUE(f4.Unload());
        f3.is_append = false;
        f3.cmdnext->SetEnabled(true);
        f3.cmdback->SetEnabled(true);
    }
}

// Tables named like the blank sheets of the template go into a new workbook
// as any other table, and the blank sheets are gone.
TEST_F(ExportScreens, TablesNamedLikeTheTemplatesBlankSheets) {
    e2e::execute(mysql, {"USE `" + fixture.db + "`", "CREATE TABLE Sheet1 (n INT)",
                         "INSERT INTO Sheet1 VALUES (1)", "CREATE TABLE sheet2 (n INT)",
                         "INSERT INTO sheet2 VALUES (2), (2)", "CREATE TABLE Sheet3 (n INT)"});
    open_export_screen({"sheet2", "odd`name", "Sheet1", "Sheet3"});
    Form3& f3 = Form3_instance();
    const std::string workbook = (home.path() / "blank names.xls").string();
    type_into(*f3.Text1, workbook);
    messages.clear();
    click(*f3.cmdnext);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_EQ(xls_row_counts(workbook),
              (std::vector<std::string>{"sheet2=3", "odd`name=2", "Sheet1=2", "Sheet3=1"}));
    Form4& f4 = Form4_instance();
    ASSERT_TRUE(f4.Visible());
    EXPECT_EQ(f4.lblFinish->Caption().rfind("Wizard has successfully converted: ", 0), 0u);
    EXPECT_EQ(entries(*f4.lstconverted),
              (std::vector<std::string>{"sheet2", "odd`name", "Sheet1", "Sheet3"}));
}

// The server lost in the middle of an export into a new workbook: one message
// with the server's text, the export stops there, the finish screen says it
// stopped, and the workbook that was at the target is as it was, with nothing
// left beside it.
TEST_F(ExportScreens, ALostServerStopsTheExport) {
    open_export_screen({"orders", "odd`name", "order details"});
    Form3& f3 = Form3_instance();
    const std::string workbook = (home.path() / "lost.xls").string();
    std::filesystem::copy_file(empty_workbook, workbook);
    const std::string before = e2e::read_file(workbook);
    const std::vector<std::string> names = directory_names(home.path());
    type_into(*f3.Text1, workbook);
    messages.clear();
    answers = {"cmdyes", "cmdok"}; // the overwrite question, the failure
    {
        table_hold hold(mysql, fixture.db, "odd`name");
        std::thread killer([&] { EXPECT_TRUE(hold.kill_waiting()); });
        click(*f3.cmdnext);
        killer.join();
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(std::regex_match(messages[1], std::regex("(error: )?(Lost connection to server "
                                                         "during query|Connection was killed)")))
        << messages[1];
    Form4& f4 = Form4_instance();
    ASSERT_TRUE(f4.Visible());
    EXPECT_EQ(f4.lblFinish->Caption(),
              "Conversion stopped by an error! Click 'Finish' to exit Wizard");
    EXPECT_TRUE(e2e::read_file(workbook) == before) << "the workbook changed";
    EXPECT_EQ(directory_names(home.path()), names);
}

// The export screen's own controls: the file dialogs (a cancelled one keeps
// its box), Help, Back, and Cancel or the close box before Convert, which
// show the canceled finish screen modally.
TEST_F(ExportScreens, DialogsHelpBackAndCancelBeforeConvert) {
    open_export_screen({"orders"});
    Form3& f3 = Form3_instance();
    std::vector<std::string> asked;
    std::optional<std::string> choice = "/home/me/picked.xls";
    forms::set_file_dialog_hook([&](const forms::CommonDialog& dialog, bool save) {
        asked.push_back(std::string(save ? "save " : "open ") + dialog.Filter + " " +
                        dialog.FileName);
        return choice;
    });
    click(*f3.cmdbrowse);
    EXPECT_EQ(f3.Text1->Text(), "/home/me/picked.xls");
    choice.reset();
    click(*f3.cmdbrowse);
    EXPECT_EQ(f3.Text1->Text(), "/home/me/picked.xls");
    click(*f3.Option2);
    choice = "/home/me/existing.xls";
    click(*f3.browse2);
    EXPECT_EQ(f3.Text2->Text(), "/home/me/existing.xls");
    choice.reset();
    click(*f3.browse2);
    EXPECT_EQ(f3.Text2->Text(), "/home/me/existing.xls");
    forms::set_file_dialog_hook(nullptr);
    const std::string filter = "Excel Files(*.xls)|*.xls";
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], "save " + filter + " " + fixture.db + ".xls");
    EXPECT_EQ(asked[1], "save " + filter + " " + fixture.db + ".xls");
    EXPECT_EQ(asked[2].rfind("open " + filter, 0), 0u) << asked[2];

    click(*f3.cmdhelp);
    EXPECT_EQ(help_viewer().LastContext(), 5);
    click(*f3.cmdback);
    EXPECT_TRUE(form2a_instance().Visible());
    EXPECT_FALSE(f3.Visible());
    click(*form2a_instance().cmdnext);
    ASSERT_TRUE(f3.Visible());

    // Cancel and the close box ask; No keeps the screen, Yes shows the
    // canceled finish screen modally.
    int finish_shown = 0;
    modal_handlers["Form4"] = [&](forms::Form& form) {
        ++finish_shown;
        auto& f4 = dynamic_cast<Form4&>(form);
        EXPECT_EQ(f4.lblFinish->Caption(), "Conversion Canceled! Click 'Finish' to exit Wizard");
        EXPECT_FALSE(f4.lstconverted->Visible());
        f4.Hide();
    };
    const std::string stop =
        "Do you really want to stop conversion?, if you do you won't be able to undo changes "
        "made to the destination file.";
    messages.clear();
    answers = {"cmdno"};
    click(*f3.cmdcancel);
    EXPECT_TRUE(f3.Visible());
    answers = {""};
    forms::close_by_frame(f3);
    EXPECT_TRUE(f3.Visible());
    EXPECT_TRUE(f3.IsLoaded());
    EXPECT_EQ(finish_shown, 0);
    EXPECT_FALSE(f3.is_conversion_canceled);
    answers = {"cmdyes"};
    forms::close_by_frame(f3);
    EXPECT_EQ(messages, std::vector<std::string>(3, stop));
    EXPECT_EQ(finish_shown, 1);
    EXPECT_TRUE(f3.is_conversion_canceled);
    EXPECT_FALSE(f3.Visible());
    EXPECT_TRUE(f3.IsLoaded());
    EXPECT_FALSE(ended_with);
}

// "Schedule Conversion" hands the export to the schedule dialog, as often as
// it is pressed.
TEST_F(ExportScreens, ScheduleConversionFillsTheDialog) {
    const std::vector<std::string> tables{"orders", "odd`name"};
    open_export_screen(tables);
    form1& f1 = form1_instance();
    Form3& f3 = Form3_instance();
    type_into(*f3.Text1, (home.path() / "scheduled.xls").string());
    click(*f3.cmdnext);
    Form4& f4 = Form4_instance();
    ASSERT_TRUE(f4.Visible());
    int shown = 0;
    modal_handlers["frmzephtasks"] = [&](forms::Form& form) {
        ++shown;
        auto& dialog = dynamic_cast<frmzephtasks&>(form);
        EXPECT_FALSE(dialog.task.append_workbook);
        EXPECT_EQ(dialog.task.target_workbook, (home.path() / "scheduled.xls").string());
        EXPECT_EQ(dialog.task.host, mysql.host);
        EXPECT_EQ(dialog.task.user, mysql.user);
        EXPECT_EQ(dialog.task.password, mysql.password);
        EXPECT_EQ(dialog.task.port, f1.txtPort->Text());
        EXPECT_EQ(dialog.task.database, fixture.db);
        EXPECT_EQ(dialog.task.tables, tables);
        EXPECT_EQ(dialog.db_name, fixture.db);
        EXPECT_EQ(dialog.strElapsedTime, f4.strElapsedTime);
        EXPECT_EQ(dialog.Text1->Text(), fixture.db + "tsk");
        click(*dialog.cmdcancel);
    };
    click(*f4.cmdtaskschduled);
    click(*f4.cmdtaskschduled);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(f4.Visible());
    EXPECT_FALSE(ended_with);
}

// A new workbook named .xlsx is made as an unattended run makes it, in the
// open XML format, and holds what the run's holds.
TEST_F(ExportScreens, ANewXlsxWorkbookIsMadeAsTheRunMakesIt) {
    const std::vector<std::string> tables{"orders", "order details"};
    open_export_screen(tables);
    Form3& f3 = Form3_instance();
    const std::string workbook = (home.path() / "new.xlsx").string();
    type_into(*f3.Text1, workbook);
    click(*f3.cmdnext);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(Form4_instance().Visible());
    EXPECT_EQ(e2e::read_file(workbook).substr(0, 2), "PK");
    const std::string run_workbook = (home.path() / "run.xlsx").string();
    ASSERT_EQ(run_task("xlsx", run_workbook, tables, false, true), 0)
        << e2e::read_file((home.path() / "xlsx log.txt").string());
    expect_same_workbooks("xlsx", workbook, run_workbook);
}

// The table of every column type MariaDB has and one table per type without a
// worksheet type text, to each format: every_type arrives value for value
// (check_every_type.py), each sheet the workbook refuses is reported with the
// provider's description and its table passed over and listed as skipped, and
// LibreOffice reads both workbooks.
TEST_F(ExportScreens, EveryColumnTypeOfMariaDB) {
    every_type::create(mysql, fixture.db, false);
    std::vector<std::string> tables{"every_type"};
    const std::vector<std::string> refused = every_type::refused_tables(mysql);
    tables.insert(tables.end(), refused.begin(), refused.end());
    std::vector<std::string> workbooks;
    for (const std::string extension : {"xls", "xlsx"}) {
        SCOPED_TRACE(extension);
        forms::set_end_hook([this](int status) { ended_with = status; });
        for (forms::Form* form : forms::loaded_forms())
            form->Hide();
        open_export_screen(tables);
        Form3& f3 = Form3_instance();
        const std::string workbook = (home.path() / ("every type." + extension)).string();
        workbooks.push_back(workbook);
        click(*f3.Option1);
        type_into(*f3.Text1, workbook);
        messages.clear();
        click(*f3.cmdnext);

        ASSERT_EQ(messages.size(), 3 + refused.size()) << ::testing::PrintToString(messages);
        EXPECT_EQ(messages[0], cut_texts_notice("every_type", "mt", 1));
        EXPECT_EQ(messages[1], cut_texts_notice("every_type", "lt", 1));
        EXPECT_EQ(messages[2], cut_texts_notice("every_type", "lb", 1));
        for (std::size_t i = 0; i < refused.size(); ++i)
            EXPECT_EQ(messages[3 + i].rfind(
                          "Syntax error in field definition of table [" + refused[i] + "]: ", 0),
                      0u)
                << messages[3 + i];
        Form4& f4 = Form4_instance();
        ASSERT_TRUE(f4.Visible());
        EXPECT_EQ(entries(*f4.lstconverted), std::vector<std::string>{"every_type"});
        EXPECT_EQ(entries(*f4.lstSkipped), refused);
        every_type::expect_workbook(fixture.db, workbook);
        EXPECT_TRUE(f4.Unload());
        f3.cmdnext->SetEnabled(true);
        f3.cmdback->SetEnabled(true);
    }
    every_type::expect_libreoffice_reads(fixture.db, (home.path() / "lo").string(), workbooks);
}

// Runs the test named (Suite.Name) in a child process as the unprivileged
// user nobody, for root, who may write anywhere. That user may not reach the build: the
// child is a copy of this test program, given copies of the files it needs, in
// a folder the user reaches.
void run_as_unprivileged_user(const std::string& test) {
    const SharedFolder shared;
    std::string self = shared.copy(std::filesystem::read_symlink("/proc/self/exe"), "bin");
    const std::vector<std::string> copies = {
        "TABULON_TEST_REGSVR=" + shared.copy(REGSVR_COMMAND, "bin"),
        "TABULON_TEST_FILLMETER=" + shared.copy(FILLMETER_LIBRARY, "lib"),
        "TABULON_TEST_EMPTY_WORKBOOK=" + shared.copy(TABULON_EMPTY_WORKBOOK, "files"),
        "TABULON_TEST_TMP=" + shared.folder("tmp", 01777),
        "XDG_RUNTIME_DIR=" + shared.folder("runtime", 0700),
    };
    // The user's own runtime folder, removed with the shared folder.
    ASSERT_EQ(::chown(shared.file("runtime").c_str(), 65534, 65534), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("TABULON_TEST_TMP=", 0) != 0 &&
            std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), copies.begin(), copies.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string result = shared.folder("result", 01777) + "/result.json";
    std::string filter = "--gtest_filter=" + test;
    std::string output = "--gtest_output=json:" + result;
    char* argv[] = {self.data(), filter.data(), output.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(shared.path().c_str()) != 0)
            ::_exit(4);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << test << " failed; its output is above";
    // It ran, as one test, and passed.
    const std::string report = e2e::read_file(result);
    EXPECT_TRUE(std::regex_search(report, std::regex(R"(^\{\n  "tests": 1,\n  "failures": 0,)")))
        << report;
}

// Targets the user may not write: a new workbook in a read-only folder and a
// read-only workbook to append to are refused as failures before the first
// sheet; a folder that turns read-only after the first sheet stops the export
// with the stopped layout. Root runs them as another user.
TEST_F(ExportScreens, ReadOnlyTargets) {
    if (::geteuid() == 0) {
        run_as_unprivileged_user("ExportScreens.ReadOnlyTargets");
        return;
    }
    open_export_screen({"orders", "big"});
    Form3& f3 = Form3_instance();
    const std::filesystem::path locked = home.path() / "locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    const std::string frozen = (home.path() / "frozen.xls").string();
    std::filesystem::copy_file(empty_workbook, frozen);
    ::chmod(frozen.c_str(), 0444);
    const std::string before = e2e::read_file(frozen);

    struct read_only_case {
        std::string name;
        bool append;
        std::string path;
        std::string message; // ending in "*": matched by its start
    };
    const std::vector<read_only_case> cases{
        {"a new workbook in a read-only folder", false, (locked / "new.xls").string(),
         "Cannot create a temporary file in " + locked.string() + ": Permission denied"},
        {"a read-only workbook", true, frozen,
         "Cannot update '" + frozen + "': the workbook or its folder is read-only."},
    };
    for (const read_only_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.append) {
            click(*f3.Option2);
            type_into(*f3.Text2, c.path);
        } else {
            click(*f3.Option1);
            type_into(*f3.Text1, c.path);
        }
        const std::string state = screen_state(f3);
        messages.clear();
        click(*f3.cmdnext);
        ASSERT_EQ(messages.size(), 1u);
        if (c.message.back() == '*')
            EXPECT_EQ(messages[0].rfind(c.message.substr(0, c.message.size() - 1), 0), 0u)
                << messages[0];
        else
            EXPECT_EQ(messages[0], c.message);
        EXPECT_TRUE(f3.Visible());
        EXPECT_FALSE(Form4_instance().Visible());
        EXPECT_EQ(screen_state(f3), state);
    }
    EXPECT_FALSE(std::filesystem::exists(locked / "new.xls"));
    EXPECT_EQ(e2e::read_file(frozen), before);

    // The folder turns read-only while the rows of big's first sheet are
    // copied: they cannot be saved, its second sheet cannot be created, and no
    // new workbook takes the target's place.
    const std::filesystem::path turning = home.path() / "turning";
    std::filesystem::create_directories(turning);
    const std::string workbook = (turning / "book.xls").string();
    click(*f3.Option1);
    type_into(*f3.Text1, workbook);
    messages.clear();
    act_once_during([&] { click(*f3.cmdnext); },
                    [&] { return f3.lblStatus->Caption() == "Converting Table: big"; },
                    [&] { ::chmod(turning.c_str(), 0555); });
    ::chmod(turning.c_str(), 0755);
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[0], "table ' big ' Exceeds 65000 therefore it will be divided into "
                           "multiple spreadsheets");
    EXPECT_NE(messages[1].find(turning.string()), std::string::npos) << messages[1];
    EXPECT_NE(messages[2].find("': the workbook or its folder is read-only."), std::string::npos)
        << messages[2];
    Form4& f4 = Form4_instance();
    ASSERT_TRUE(f4.Visible());
    EXPECT_TRUE(f3.is_conversion_stopped);
    EXPECT_EQ(f4.lblFinish->Caption(),
              "Conversion stopped by an error! Click 'Finish' to exit Wizard");
    EXPECT_FALSE(f4.lstconverted->Visible());
    EXPECT_FALSE(std::filesystem::exists(workbook));
}

} // namespace
