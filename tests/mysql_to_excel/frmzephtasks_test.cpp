// The MySQL side's schedule dialog driven headless over a fake crontab (the steps both dialogs
// share are tested on the Excel side's).

#include "mysql_to_excel/screens/frmzephtasks.h"

#include "common/screens/HTMLHelpViewer.h"
#include "tests/common/schedule_dialog_fixture.h"
#include "tests/excel_to_mysql/e2e_support.h"
#include "tests/support/layout_shot.h"

namespace {

// Builds the asterisk rows that frame the log header: 35 above and below the title, and 18 under
// the table-list heading.
std::string stars(int n) {
    return std::string(static_cast<std::size_t>(n), '*');
}

// The inputs Form4 would set after exporting orders and items of the database "shop".
void set_inputs(frmzephtasks& d) {
    // Starting from a default mysql_task keeps fields set by an earlier test out of this one. The
    // port keeps its leading blank, and the task file later carries it as " 3306".
    d.task = mysql_task{};
    d.task.append_workbook = true;
    d.task.target_workbook = "/home/u/Export, 2024.xls";
    d.task.host = "db.example.org";
    d.task.user = "reader";
    d.task.password = "pw";
    d.task.port = " 3306";
    d.task.database = "shop";
    // The empty middle entry is left out of the table names written to the task file, but it
    // appears as a blank line in the log's table list.
    d.task.tables = {"orders", "", "items"};
    d.db_name = "shop";
    d.strElapsedTime = "00:00:07";
}

class MysqlTasks : public ScheduleDialogTest {};

TEST_F(MysqlTasks, OpensWithItsOwnDefaultsAndKeepsATypedName) {
    frmzephtasks d;
    set_inputs(d);
    show(d, [&](frmzephtasks& d) {
        EXPECT_EQ(d.Caption(), "Schedule Conversion");
        // The task name defaults to the database name followed by "tsk". OK starts disabled, and
        // the second test enables it through Properties.
        EXPECT_EQ(d.Text1->Text(), "shoptsk");
        EXPECT_EQ(d.lblduration->Caption(), "00:00:07");
        EXPECT_EQ(d.Label3->Caption(), "Format Excel workbook");
        EXPECT_EQ(d.Check1->Value(), 1);
        EXPECT_EQ(d.Label6->Caption(), "Task Duration");
        EXPECT_FALSE(d.cmdok->Enabled());
        // The help button passes context 6 to the viewer, which opens mysql_schedule.html from the
        // shipped help index.
        EXPECT_EQ(d.HelpContextID(), 6);
        forms::set_help_file(forms::shipped_file("help/index.html").string());
        forms::click(*d.cmdhelp);
        EXPECT_EQ(help_viewer().LastContext(), 6);
        ASSERT_NE(help_viewer().window(), nullptr);
        EXPECT_EQ(help_viewer().window()->current_page().filename(), "mysql_schedule.html");
        help_viewer().Unload();

        // On this side the typed name stays when a message box closes over the dialog.
        d.Text1->SetText("typed");
        // Calling the handler directly gets past the disabled button. With Properties not yet set,
        // it shows the single message checked after show returns.
        d.cmdok_Click();
        EXPECT_EQ(d.Text1->Text(), "typed");
        forms::click(*d.cmdcancel);
    });
    EXPECT_EQ(messages, std::vector<std::string>{"please adjust the task properties "});
}

TEST_F(MysqlTasks, OKWritesAMysqlTaskAndTheMysqlHeader) {
    const std::string log = home.path().string() + "/export log.txt";
    file_answer = log;
    frmzephtasks d;
    set_inputs(d);
    show(d, [&](frmzephtasks& d) {
        forms::click(*d.Check1); // no formatting
        forms::click(*d.cmdprop);
        // Browse takes file_answer as the log path, and the dialog proposes the task name plus
        // ".txt".
        forms::click(*d.cmdbrowse);
        forms::click(*d.cmdok);
    });
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(file_dialogs.size(), 1u);
    EXPECT_EQ(file_dialogs[0].file_name, "shoptsk.txt");
    // The task file is named after the task, its lines end in CRLF, and the port is written with
    // its blank as typed.
    EXPECT_EQ(file_bytes(program_file("shoptsk.mdc")),
              "mysql\r\n" + log +
                  "\r\n2\r\n/home/u/Export, 2024.xls\r\ndb.example.org\r\nreader\r\neb\r\n 3306\r\n"
                  "shop\r\n3\r\n0\r\norders\r\nitems\r\n");
    // The "~" line is matched as a pattern because it holds the creation time.
    const std::vector<std::string> lines = e2e::crlf_lines(file_bytes(log));
    e2e::expect_lines(
        lines, {stars(35), "Tabulon 3.0 , shoptsk  log file", stars(35),
                "Task name              :shoptsk", "Conversion Type        : MySQL to Excel",
                "~Task Creation time     : \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}",
                "Source MySQL database  : shop", "Target Excel database : /home/u/Export, 2024.xls",
                "selected tables to be converted:", stars(18), "orders", "", "items", ""});
    // The crontab gets a marker line that names the task, and the scheduled-run test looks the
    // entry up by it.
    EXPECT_NE(crontab.table().find("# tabulon task shoptsk\n"), std::string::npos);
}

TEST_F(MysqlTasks, BothStatesAreLaidOut) {
    std::filesystem::path dir = TABULON_RENDER_DIR;
    std::filesystem::create_directories(dir);
    frmzephtasks d;
    set_inputs(d);
    show(d, [&](frmzephtasks& d) {
        expect_laid_out(d, dir / "frmzephtasks.png");
        forms::click(*d.cmdprop);
        d.Text2->SetText("/home/u/shoptsk.txt");
        expect_laid_out(d, dir / "frmzephtasks_scheduled.png");
        // With Properties open, the rendered dialog measures 420 by 233.
        EXPECT_EQ(forms::render(d).size(), QSize(420, 233));
        forms::click(*d.cmdcancel);
    });
}

} // namespace
