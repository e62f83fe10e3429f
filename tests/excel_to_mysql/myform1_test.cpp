// The workbook-and-connection screen, driven as a user would from the start-up
// screen's Next, against the private MariaDB server.

#include "app/screens/frmMain.h"
#include "common/excel_side.h"
#include "common/saved_connections.h"
#include "common/screens/HTMLHelpViewer.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/screens/myform1.h"
#include "excel_to_mysql/sheet_reading.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "tests/support/UnheardPort.h"
#include "tests/support/layout_shot.h"
#include "tests/support/wizard_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace wizard;

namespace {

namespace fs = std::filesystem;

// This is the start of the notice a failed Connect shows; the tests append "\rReason: " and the
// server's message, and match the result as a prefix with rfind(..., 0).
const std::string kRefused =
    "Unable to connect your MySQL server, please revise your connection parameters. If you are "
    "not allowed to connect your MySQL server remotely then please click the back button and "
    "select indirect conversion.";

// Reads the whole file in binary, so the CRLF pairs in conn.txt and the lock file's bytes are
// compared exactly.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ExcelRoad supplies the wizard harness used below: start_road, click, the captured messages and
// notices, the dialog answers, the home folder and the test server's settings.
class WorkbookScreen : public ExcelRoad {
protected:
    // The direct road's first screen with the test server in its boxes.
    myform1& direct_screen() {
        // true starts the direct road, whose screen shows Connect and Disconnect; false starts the
        // other road, where the PHP test shows those buttons hidden.
        start_road(true);
        myform1& s = myform1_instance();
        s.txtHost->SetText(server_host);
        s.txtuser_name->SetText(server_user);
        s.txtpassword->SetText(server_password);
        s.txtPort->SetText(server_port);
        return s;
    }
    // The names the wizard reads (source_book after Next).
    static std::vector<std::string> names_read() {
        std::vector<std::string> names;
        // Only the first sheet_count entries are read, so the count set by Next, not the vector's
        // size, decides what is compared.
        for (int i = 0; i < source_book.sheet_count; ++i)
            names.push_back(source_book.sheets[static_cast<std::size_t>(i)].name);
        return names;
    }
};

} // namespace

TEST_F(WorkbookScreen, ConnectAndDisconnectOnTheDirectRoad) {
    myform1& s = direct_screen();
    ASSERT_TRUE(s.Visible());
    EXPECT_EQ(s.Caption(), "Tabulon (Excel ->MySQL)");
    EXPECT_EQ(s.HelpContextID(), 7);
    EXPECT_EQ(s.combconnections->Text(), "Default");
    EXPECT_EQ(s.txtpassword->PasswordChar(), "*");
    EXPECT_TRUE(s.connect->Visible());
    EXPECT_TRUE(s.connect->Enabled());
    EXPECT_FALSE(s.cmddisconnect->Enabled());

    // Next before Connect.
    s.txtPath->SetText(screen_fixture("sheets_openpyxl.xlsx"));
    // Next checks the connection before the path: the path is already set, yet the only message
    // asks to connect.
    click(*s.cmdnext);
    EXPECT_EQ(messages, std::vector<std::string>{"please connect to MySQL server first"});

    // Ports that are no port are refused before any connection is tried.
    for (const char* port : {"abc", "", "33x6", "70000", "-1"}) {
        messages.clear();
        s.txtPort->SetText(port);
        click(*s.connect);
        EXPECT_EQ(messages, std::vector<std::string>{"please enter a valid port number"}) << port;
        EXPECT_EQ(mysql_conn()->state(), 1) << port;
        EXPECT_TRUE(s.connect->Enabled());
    }

    // A wrong password, and a port on which nothing listens (bound, never
    // listening): the notice, with the reason that tells the two apart;
    // still no connection for Next.
    messages.clear();
    s.txtPort->SetText(server_port);
    s.txtpassword->SetText("wrong");
    click(*s.connect);
    // UnheardPort holds a bound socket that never listens, so a connect to it fails with a reason
    // other than access denied.
    const UnheardPort unheard;
    ASSERT_NE(unheard.port(), 0);
    s.txtHost->SetText("127.0.0.1");
    s.txtpassword->SetText(server_password);
    s.txtPort->SetText(unheard.text());
    click(*s.connect);
    // Both failures arrive as notices, not messages; each is the refusal text followed by the
    // server's reason, which tells a wrong password from a closed port.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(
        notices[0].rfind(kRefused + "\rReason: Access denied for user '" + server_user + "'", 0),
        0u)
        << notices[0];
    EXPECT_EQ(notices[1].rfind(kRefused + "\rReason: Can't connect", 0), 0u) << notices[1];
    EXPECT_TRUE(messages.empty());
    s.txtHost->SetText(server_host);
    s.txtPort->SetText(server_port);
    EXPECT_TRUE(s.connect->Enabled());
    // The failed connects left no connection, so Next still asks to connect even with valid boxes
    // restored.
    click(*s.cmdnext);
    EXPECT_EQ(messages, std::vector<std::string>{"please connect to MySQL server first"});

    // Blanks around host, user and port are trimmed; the password is kept
    // as typed.
    messages.clear();
    // Host, user and port are padded with blanks; the globals mysql_host, mysql_user and
    // mysql_port receive the trimmed values, while the password is passed as typed.
    s.txtHost->SetText("  " + server_host + " ");
    s.txtuser_name->SetText(" " + server_user + "  ");
    s.txtpassword->SetText(server_password);
    s.txtPort->SetText(" " + server_port + " ");
    click(*s.connect);
    EXPECT_EQ(messages, std::vector<std::string>{"Connected successfully to Mysql server"});
    EXPECT_EQ(mysql_conn()->state(), 0);
    EXPECT_EQ(mysql_host, server_host);
    EXPECT_EQ(mysql_user, server_user);
    EXPECT_EQ(mysql_password, server_password);
    EXPECT_EQ(mysql_port, server_port);
    EXPECT_FALSE(s.connect->Enabled());
    EXPECT_TRUE(s.cmddisconnect->Enabled());

    // Disconnect closes and releases the program's connection.
    const auto held = mysql_conn();
    // held keeps the old shared pointer, so after Disconnect the test can see that this object was
    // closed and that mysql_conn() now returns a different one.
    click(*s.cmddisconnect);
    EXPECT_EQ(held->state(), 1);
    EXPECT_NE(mysql_conn(), held);
    EXPECT_TRUE(s.connect->Enabled());
    EXPECT_FALSE(s.cmddisconnect->Enabled());
    messages.clear();
    click(*s.cmdnext);
    EXPECT_EQ(messages, std::vector<std::string>{"please connect to MySQL server first"});

    // Help opens the help window at this screen's page.
    click(*s.cmdhelp);
    // Help opens at context 7, the screen's HelpContextID, and the viewer is unloaded so that
    // later tests start without an open help window.
    EXPECT_EQ(help_viewer().LastContext(), 7);
    ASSERT_NE(help_viewer().window(), nullptr);
    EXPECT_EQ(help_viewer().window()->current_page().filename(), "excel_workbook.html");
    help_viewer().Unload();
}

TEST_F(WorkbookScreen, NextReadsTheSheetsAndGoesOn) {
    myform1& s = direct_screen();
    click(*s.connect);
    messages.clear();
    // Once connected, Next with an empty path asks for the source file and keeps the screen shown.
    click(*s.cmdnext);
    EXPECT_EQ(messages, std::vector<std::string>{"please select your source Excel file"});
    EXPECT_TRUE(s.Visible());

    // Browse offers the Save form with the Excel filter; the chosen file
    // goes into the box.
    chosen_file = screen_fixture("sheets_xlwt.xls");
    // chosen_file is the file the harness's dialog returns; file_dialogs_saved records true
    // because Browse opens the Save form of the dialog.
    click(*s.cmdbrowse);
    EXPECT_EQ(file_dialogs_saved, std::vector<bool>{true});
    EXPECT_EQ(s.com.Filter, "Excel files|*.xls;*.xlsx;*.xlsb;*.xlsm;*.xltx;*.xlt;*.xltm");
    EXPECT_EQ(s.txtPath->Text(), *chosen_file);
    // Cancelled, the dialog leaves the path in the box.
    chosen_file.reset();
    // With chosen_file reset, the dialog counts as cancelled, and the box keeps the path chosen
    // before.
    click(*s.cmdbrowse);
    EXPECT_EQ(s.txtPath->Text(), screen_fixture("sheets_xlwt.xls"));

    // A path typed into the box is the workbook read.
    s.txtPath->SetText(screen_fixture("sheets_openpyxl.xlsx"));
    messages.clear();
    click(*s.cmdnext);
    EXPECT_TRUE(messages.empty());
    // A readable workbook hides the screen and fills source_book. The names come in the workbook's
    // sheet order, and source_name keeps the quoted form ending in $ while name is the bare title.
    EXPECT_FALSE(s.Visible());
    EXPECT_EQ(source_book.file_path, screen_fixture("sheets_openpyxl.xlsx"));
    EXPECT_EQ(names_read(), (std::vector<std::string>{"Sheet1", "My Sheet", "Q1Plan"}));
    EXPECT_EQ(source_book.sheets[1].source_name, "'My Sheet$'");
}

TEST_F(WorkbookScreen, SheetsOfEveryWriterAreReadAsTheirWritersListThem) {
    // Each oracle is a Python script that prints the sheet names as one reading library lists
    // them: openpyxl for the .xlsx fixtures, xlrd for the .xls ones.
    const std::string openpyxl_names =
        "import openpyxl, sys\n"
        "for n in openpyxl.load_workbook(sys.argv[1], read_only=True).sheetnames: print(n)";
    const std::string xlrd_names =
        "import xlrd, sys\n"
        "for n in xlrd.open_workbook(sys.argv[1]).sheet_names(): print(n)";
    // oracle is a reference to one of the two scripts above, which live until the end of the test.
    const struct {
        const char* file;
        const std::string& oracle;
    } books[] = {{"sheets_openpyxl.xlsx", openpyxl_names},
                 {"sheets_xlsxwriter.xlsx", openpyxl_names},
                 {"sheets_xlwt.xls", xlrd_names},
                 {"lo/sheets_openpyxl.xls", xlrd_names}};
    start_road(false);
    myform1& s = myform1_instance();
    for (const auto& book : books) {
        SCOPED_TRACE(book.file);
        const std::string path = screen_fixture(book.file);
        std::vector<std::string> expected;
        // The table names of the sheets: without "$" and "'", trimmed.
        for (std::string name : python_lines(book.oracle, {path})) {
            // Every $ and ' is removed from the oracle's names so they compare with the wizard's
            // table names; each fixture must hold exactly three sheets.
            std::erase(name, '$');
            std::erase(name, '\'');
            expected.push_back(name);
        }
        ASSERT_EQ(expected.size(), 3u);
        // The screen is shown again each round, because a successful Next hides it.
        s.Show();
        s.txtPath->SetText(path);
        click(*s.cmdnext);
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_FALSE(s.Visible());
        // Named ranges and print areas are no sheets.
        EXPECT_EQ(names_read(), expected);
    }
}

TEST_F(WorkbookScreen, AWorkbookThatCannotBeReadKeepsTheScreen) {
    // gone names a file that existed once, copied and then removed, so its path is well formed but
    // missing on disk.
    const fs::path gone = home.path() / "deleted.xlsx";
    fs::copy_file(screen_fixture("sheets_openpyxl.xlsx"), gone);
    fs::remove(gone);
    // A directory given a workbook extension reaches the regular-file check rather than the
    // parser.
    const fs::path folder = home.path() / "folder.xls";
    fs::create_directory(folder);
    const struct {
        std::string path;
        // An empty reason means the message must equal password_protected_message exactly;
        // otherwise it must start with the path prefix and contain the reason text.
        std::string reason; // empty: the password text
    } cases[] = {
        {screen_fixture("encrypted.xls"), ""},
        {screen_fixture("encrypted_package.xlsx"), ""},
        {screen_fixture("truncated.xlsx"), "damaged"},
        {screen_fixture("not_a_workbook.xls"), "is not a workbook"},
        {folder.string(), "it is not a regular file"},
        {gone.string(), "Could not find file"},
    };
    EXPECT_EQ(std::string(password_protected_message),
              " Tabulon Cannot Open Password-Protected Excel files, please Remove the file "
              "Password then try again ");
    start_road(false);
    myform1& s = myform1_instance();
    // The host box gets a value that is checked after each case, showing that a failed read
    // changes no other box.
    s.txtHost->SetText("db.example:3307");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        messages.clear();
        s.txtPath->SetText(c.path);
        click(*s.cmdnext);
        ASSERT_EQ(messages.size(), 1u);
        if (c.reason.empty()) {
            EXPECT_EQ(messages[0], password_protected_message);
        } else {
            EXPECT_EQ(messages[0].rfind("The Excel file '" + c.path + "' cannot be read: ", 0), 0u)
                << messages[0];
            EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
        }
        EXPECT_TRUE(s.Visible());
        EXPECT_EQ(s.txtPath->Text(), c.path);
        EXPECT_EQ(s.txtHost->Text(), "db.example:3307");
        // A sheet count of 0 and the default mouse pointer show that the failed read left no
        // sheets and restored the pointer it changed.
        EXPECT_EQ(source_book.sheet_count, 0);
        EXPECT_EQ(s.MousePointer(), forms::kDefaultPointer);
    }
}

TEST_F(WorkbookScreen, AWorkbookOpenInAnotherProgramIsReadAndLeftAsItWas) {
    const fs::path book = home.path() / "open elsewhere.xlsx";
    fs::copy_file(screen_fixture("sheets_openpyxl.xlsx"), book);
    // A lock file sits beside the workbook. Both files' bytes are read before Next and compared
    // after it, so reading must write to neither.
    const fs::path lock = home.path() / ".~lock.open elsewhere.xlsx#";
    std::ofstream(lock) << ",someone,host,17.12.2026 10:00,file:///home/someone/.config;";
    const std::string book_bytes = read_file(book);
    const std::string lock_bytes = read_file(lock);

    start_road(false);
    myform1& s = myform1_instance();
    s.txtPath->SetText(book.string());
    click(*s.cmdnext);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(names_read(), (std::vector<std::string>{"Sheet1", "My Sheet", "Q1Plan"}));
    EXPECT_EQ(read_file(book), book_bytes);
    EXPECT_EQ(read_file(lock), lock_bytes);
}

TEST_F(WorkbookScreen, ThePhpRoadNeedsOnlyAPathAndKeepsTheScriptSettings) {
    start_road(false);
    myform1& s = myform1_instance();
    // On this road Connect and Disconnect are hidden, and Next needs only a path.
    EXPECT_FALSE(s.connect->Visible());
    EXPECT_FALSE(s.cmddisconnect->Visible());
    s.txtHost->SetText(" 127.0.0.1:3307 ");
    s.txtuser_name->SetText(" anna ");
    s.txtpassword->SetText(" secret ");
    s.txtPath->SetText(screen_fixture("sheets_xlwt.xls"));
    click(*s.cmdnext);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(s.Visible());
    // Host and user are trimmed into php_settings while the password keeps its blanks; state 1
    // shows that no MySQL connection was opened.
    EXPECT_EQ(php_settings.host_name, "127.0.0.1:3307");
    EXPECT_EQ(php_settings.user_name, "anna");
    EXPECT_EQ(php_settings.Password, " secret ");
    EXPECT_EQ(php_settings.excel_file_path, screen_fixture("sheets_xlwt.xls"));
    EXPECT_EQ(mysql_conn()->state(), 1);
}

TEST_F(WorkbookScreen, RememberedConnectionsAreSavedAndOffered) {
    start_road(false);
    myform1& s = myform1_instance();
    s.txtHost->SetText(" db.example ");
    s.txtuser_name->SetText("anna");
    s.txtpassword->SetText("pw");
    s.txtPort->SetText("3307");
    s.txtPath->SetText(screen_fixture("sheets_xlwt.xls"));
    // Clicking Label3 ticks chkremember, so the following Next asks to save the connection.
    click(*s.Label3);
    EXPECT_EQ(s.chkremember->Value(), 1);

    // Cancelled, the dialog comes again at every Next.
    click(*s.cmdnext);
    // With save_as empty the save dialog is cancelled; each Next asks again, the screen stays and
    // trigger stays true.
    click(*s.cmdnext);
    EXPECT_EQ(save_dialogs, 2);
    EXPECT_TRUE(s.Visible());
    EXPECT_TRUE(s.trigger);

    // Saved: the untrimmed boxes are stored, the name listed, and the next
    // Next goes on.
    save_as = "office";
    // With a name given, conn.txt receives CRLF lines of the name, the untrimmed host, the user,
    // the password as stored, and the port. trigger turns false and this Next keeps the screen;
    // the next one leaves it with no further dialog.
    click(*s.cmdnext);
    EXPECT_EQ(save_dialogs, 3);
    EXPECT_FALSE(s.trigger);
    EXPECT_TRUE(s.Visible());
    EXPECT_EQ(read_file(home.path() / "conn.txt"),
              "office\r\n db.example \r\nanna\r\neb\r\n3307\r\n");
    ASSERT_EQ(s.combconnections->ListCount(), 1);
    EXPECT_EQ(s.combconnections->List(0), "office");
    click(*s.cmdnext);
    EXPECT_EQ(save_dialogs, 3);
    EXPECT_FALSE(s.Visible());

    // Back on the chooser and in again: the list comes from conn.txt and a
    // pick fills the boxes.
    s.Show();
    // Back returns to the start screen; starting the direct road again reloads the list from
    // conn.txt.
    click(*s.cmdback);
    EXPECT_TRUE(frmMain_instance().Visible());
    start_road(true);
    s.txtHost->SetText("x");
    // Picking index 0 overwrites every box, including the host set to "x" just before.
    s.combconnections->SetListIndex(0);
    EXPECT_EQ(s.txtHost->Text(), " db.example ");
    EXPECT_EQ(s.txtuser_name->Text(), "anna");
    EXPECT_EQ(s.txtpassword->Text(), "pw");
    EXPECT_EQ(s.txtPort->Text(), "3307");

    // Clearing asks first.
    messages.clear();
    // answer "cmdyes" confirms the question, so the clearing deletes conn.txt and empties the
    // list.
    answer = "cmdyes";
    click(*s.Label4);
    EXPECT_EQ(messages,
              std::vector<std::string>{"Do you really want to clear saved connections!? "});
    EXPECT_FALSE(fs::exists(home.path() / "conn.txt"));
    EXPECT_EQ(s.combconnections->ListCount(), 0);
}

TEST_F(WorkbookScreen, CancelAndClosingAskBeforeEnding) {
    start_road(true);
    myform1& s = myform1_instance();
    // by_frame chooses between closing by the window frame and Cancel; answer is the button
    // picked, with empty meaning the question was dismissed; ends tells whether the end hook must
    // run.
    const struct {
        bool by_frame;
        std::string answer;
        bool ends;
    } cases[] = {{false, "cmdno", false},
                 {true, "cmdno", false},
                 {true, "", false},
                 {false, "cmdyes", true},
                 {true, "cmdyes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.by_frame ? "frame " : "Cancel ") + c.answer);
        // The hook records the status passed when the program ends, so ended_with shows whether
        // this case ended it; it is reset before each case.
        forms::set_end_hook([this](int status) { ended_with = status; });
        ended_with.reset();
        messages.clear();
        answer = c.answer;
        s.Show();
        if (c.by_frame)
            close_by_frame(s);
        else
            click(*s.cmdcancel);
        EXPECT_EQ(messages, std::vector<std::string>{"Do you really want to exit!? "});
        EXPECT_EQ(ended_with.has_value(), c.ends);
        if (!c.ends) {
            EXPECT_TRUE(s.Visible());
        }
    }
    // Once the wizard is finishing the screen closes without a question.
    messages.clear();
    s.Show();
    // With wizard_finishing set, closing by the frame asks nothing and unloads the screen.
    wizard_finishing = true;
    close_by_frame(s);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(s.IsLoaded());
}

TEST_F(WorkbookScreen, ScreenIsLaidOut) {
    // Pictures are written under TABULON_RENDER_DIR, which is created if it is missing.
    const fs::path dir = TABULON_RENDER_DIR;
    fs::create_directories(dir);
    myform1& s = direct_screen();
    // Three states are pictured: the direct road with the server in the boxes, the same screen
    // connected, and the other road with a saved connection picked and remember ticked.
    expect_laid_out(s, dir / "myform1_direct.png");
    click(*s.connect);
    expect_laid_out(s, dir / "myform1_connected.png");
    click(*s.cmddisconnect);
    s.Hide();

    // conn.txt holds two saved connections of five CRLF lines each, both with empty password
    // lines; index 1 picks the second one.
    std::ofstream(home.path() / "conn.txt", std::ios::binary)
        << "office\r\ndb.example\r\nanna\r\n\r\n3306\r\nhome\r\nlocalhost\r\nroot\r\n\r\n3307\r\n";
    start_road(false);
    s.combconnections->SetListIndex(1);
    s.txtPath->SetText("/home/anna/Documents/sales 2026.xlsx");
    click(*s.Label3);
    expect_laid_out(s, dir / "myform1_php.png");
    const QImage shot(QString::fromStdString((dir / "myform1_php.png").string()));
    // The last picture is also checked for the screen's fixed size of 582 by 373 pixels.
    EXPECT_EQ(shot.size(), QSize(582, 373));
}
