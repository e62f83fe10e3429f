// Measures the Excel side's conversion screens, driven in this process as a
// user drives them (offscreen), on a workbook of 100,000 rows and 8 columns,
// against the real program's unattended runs of the same choice:
//   - the conversion screen's Convert (myform4) against an "Excel" task run;
//   - the PHP screen's Convert (frmphp4) against a "php" task run.
// Prints the seconds of each, the ratios screen / run (the goal is at most
// 1.1) and the longest stretch of each Convert without a pass over the
// pending window messages, which bounds how long Cancel waits (the goal is
// under 0.2 s); how long the worksheet screen's Next takes (it scans the
// sheet, which the run does while it converts); and how long opening the
// sheet's recordset takes, since it reads the whole sheet before its first
// row. The server is the tests' one:
// TABULON_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD.
//
//   excel_screens_bench [rows]

#include "app/screens/frmMain.h"
#include "common/excel_side.h"
#include "common/globals.h"
#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "controls/buttons/kxButtons_H.h"
#include "excel_to_mysql/screens/myform1.h"
#include "excel_to_mysql/screens/myform2.h"
#include "excel_to_mysql/screens/myform3.h"
#include "excel_to_mysql/screens/myform4.h"
#include "excel_to_php/screens/frmphp4.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "platform/forms/Application.h"
#include "platform/forms/CommonDialog.h"
#include "platform/forms/Runtime.h"
#include "platform/forms/hosting/ComponentControls.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/Recordset.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QTimer>
#include <optional>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Runs a command line; false when it fails.
bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

const char* workbook_script = R"(
import sys, datetime, xlsxwriter
rows = int(sys.argv[2])
wb = xlsxwriter.Workbook(sys.argv[1], {"constant_memory": True})
ws = wb.add_worksheet("Orders")
day = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
ws.write_row(0, 0, ["ID", "Customer", "Price", "Quantity", "Ordered", "Code", "City", "Note"])
base = datetime.datetime(2020, 1, 1)
for r in range(1, rows + 1):
    ws.write_number(r, 0, r)
    ws.write_string(r, 1, "Customer %d O'Neil" % (r % 977))
    ws.write_number(r, 2, (r % 10007) * 0.25)
    ws.write_number(r, 3, r % 13)
    ws.write_datetime(r, 4, base + datetime.timedelta(minutes=r), day)
    ws.write_string(r, 5, "C%05d" % (r % 50000))
    ws.write_string(r, 6, "Αθήνα" if r % 3 else "Zürich")
    ws.write_string(r, 7, 'row %d says "hello" \\ back' % r)
wb.close()
)";

// The longest stretch between two passes over the pending window messages
// while work runs: a zero-interval timer fires at every pass.
double longest_stretch(const std::function<void()>& work) {
    double longest = 0;
    auto last = clock_type::now();
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto now = clock_type::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    timer.start();
    last = clock_type::now();
    work();
    longest = std::max(longest, seconds_since(last));
    timer.stop();
    return longest;
}

void drop_database(const TestServer& s, const std::string& db) {
    auto conn = mysql_client::MYSQL_CONNECTION::create();
    conn->OpenConnection(s.host, s.user, s.password, "", s.port, 0);
    conn->Execute("DROP DATABASE IF EXISTS `" + db + "`");
    conn->CloseConnection();
}

// The wizard from the start-up screen to its conversion screen of the road,
// every sheet and column chosen. Returns the seconds of the worksheet
// screen's Next, which reads the chosen sheets' columns (scanning each sheet
// once; the conversion then reads the rows of the workbook still open).
double reach_conversion(bool direct, const TestServer& s, const std::string& workbook) {
    frmMain& chooser = frmMain_instance();
    chooser.Show();
    forms::click(direct ? *chooser.optLumo : *chooser.optPHP);
    forms::click(*chooser.cmdnext);
    myform1& first = myform1_instance();
    first.txtHost->SetText(s.host);
    first.txtuser_name->SetText(s.user);
    first.txtpassword->SetText(s.password);
    first.txtPort->SetText(std::to_string(s.port));
    if (direct)
        forms::click(*first.connect);
    first.txtPath->SetText(workbook);
    forms::click(*first.cmdnext);
    forms::click(*myform2_instance().cmdRightAll);
    const auto start = clock_type::now();
    forms::click(*myform2_instance().cmdnext);
    const double next = seconds_since(start);
    forms::click(*myform3_instance().cmdnext);
    return next;
}

// Unloads the wizard's screens as Finish does, for the next road.
void unload_wizard() {
    wizard_finishing = true;
    for (forms::Form* f : forms::loaded_forms())
        if (f != &frmMain_instance())
            f->Unload();
    frmMain_instance().Hide();
    wizard_finishing = false;
    conversion_canceled = false;
    source_book = workbook_rec{};
}

// Runs the real program on a task file in home; returns the seconds it took.
double task_run(const fs::path& home, const std::string& name, const excel_task& task) {
    std::string error;
    if (!write_excel_task((home / task_file_name(name)).string(), task, error)) {
        std::fprintf(stderr, "cannot write the task file: %s\n", error.c_str());
        std::exit(1);
    }
    const auto start = clock_type::now();
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                                "TABULON_HOME='" +
                                home.string() + "' '" TABULON_EXE "' '" + name + "'";
    if (!shell(command))
        std::fprintf(stderr, "the %s run ended with errors\n", task.php ? "php" : "Excel");
    return seconds_since(start);
}

excel_task choice(bool php, const TestServer& s, const std::string& workbook, const std::string& db,
                  const fs::path& home) {
    excel_task task;
    task.php = php;
    task.log_path = (home / (std::string(php ? "php" : "excel") + ".log")).string();
    task.append_database = true;
    task.append_tables = true;
    task.source_workbook = workbook;
    task.host = php ? s.host + ":" + std::to_string(s.port) : s.host;
    task.user = s.user;
    task.password = s.password;
    task.port = std::to_string(s.port);
    task.database = db;
    task.php_file = (home / "run.php").string();
    task.sheets = {
        {"Orders", {"ID", "Customer", "Price", "Quantity", "Ordered", "Code", "City", "Note"}}};
    return task;
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::optional<TestServer> found = TestServer::from_environment();
    if (!found) {
        std::fprintf(stderr, "%s\n", test_server_missing);
        return 2;
    }
    const TestServer& server = *found;

    char home_template[] = "/tmp/excel-screens-bench-XXXXXX";
    const fs::path home = ::mkdtemp(home_template);
    ::setenv("TABULON_HOME", home.c_str(), 1);
    ::setenv("TABULON_COMPONENTS", (home / "components").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string workbook = (home / "orders.xlsx").string();
    std::printf("writing a workbook of %d rows and 8 columns...\n", rows);
    std::fflush(stdout);
    const fs::path writer = home / "write_workbook.py";
    std::ofstream(writer) << workbook_script;
    if (!shell("/usr/bin/python3 '" + writer.string() + "' '" + workbook + "' " +
               std::to_string(rows)) ||
        !shell("'" REGSVR_COMMAND "' '" FILLMETER_LIBRARY "' > /dev/null")) {
        std::fprintf(stderr, "cannot prepare the workbook or the progress bar\n");
        return 1;
    }

    const char* qt_argv[] = {"excel_screens_bench", nullptr};
    int qt_argc = 1;
    QApplication app(qt_argc, const_cast<char**>(qt_argv));
    buttons::RegisterControl();
    hosting::install_component_controls();
    forms::set_end_hook([](int) {});
    forms::set_modal_hook([](forms::Form& f) {
        if (forms::Control* ok = f.control("cmdok"))
            forms::click(*ok);
    });

    // Reading the sheet's rows before the first one.
    double open_seconds = 0;
    {
        source_book.file_path = workbook;
        const workbook_connection settings =
            workbook_connection_for(workbook_site::screen_connection, workbook);
        oledb::Connection connection;
        connection.Provider(settings.provider);
        connection.Properties("Extended Properties").Value = settings.extended_properties;
        connection.ConnectionString(settings.connection_text);
        connection.Open("", "", "", -1);
        oledb::Recordset recordset;
        const auto start = clock_type::now();
        recordset.Open("select [ID] ,[Customer] ,[Price] ,[Quantity] ,[Ordered] ,[Code] ,[City] "
                       ",[Note] from [Orders$]",
                       connection, 1, 3, -1);
        open_seconds = seconds_since(start);
        recordset.Close();
        connection.Close();
    }

    const std::string pid = std::to_string(::getpid());
    const std::string screen_db = "tabulon_bench_screen_" + pid;
    const std::string run_db = "tabulon_bench_run_" + pid;
    drop_database(server, screen_db);
    drop_database(server, run_db);

    // The direct road.
    const double direct_next = reach_conversion(true, server, workbook);
    myform4& conversion = myform4_instance();
    conversion.txtDatabaseName->SetText(screen_db);
    auto start = clock_type::now();
    const double direct_stretch = longest_stretch([&] { forms::click(*conversion.cmdnext); });
    const double direct_screen = seconds_since(start);
    unload_wizard();
    const double direct_run =
        task_run(home, "excel", choice(false, server, workbook, run_db, home));

    // The PHP road: the script is written, not run.
    const double php_next = reach_conversion(false, server, workbook);
    frmphp4& php = frmphp4_instance();
    php.txtMySQL->SetText(screen_db);
    forms::set_file_dialog_hook([&](const forms::CommonDialog&, bool) {
        return std::optional<std::string>((home / "screen.php").string());
    });
    forms::click(*php.cmdbrowse);
    start = clock_type::now();
    const double php_stretch = longest_stretch([&] { forms::click(*php.cmdnext); });
    const double php_screen = seconds_since(start);
    unload_wizard();
    const double php_run = task_run(home, "php", choice(true, server, workbook, run_db, home));

    drop_database(server, screen_db);
    drop_database(server, run_db);
    fs::remove_all(home);

    std::printf("\n%d rows x 8 columns        screen (s)   run (s)   screen / run   longest "
                "stretch (s)\n",
                rows);
    std::printf("Excel to MySQL (myform4)   %10.2f  %8.2f  %13.3f  %21.3f\n", direct_screen,
                direct_run, direct_screen / direct_run, direct_stretch);
    std::printf("Excel to PHP (frmphp4)     %10.2f  %8.2f  %13.3f  %21.3f\n", php_screen, php_run,
                php_screen / php_run, php_stretch);
    std::printf("worksheet screen's Next, reading the sheet's columns: %.2f s (direct), %.2f s "
                "(PHP)\n",
                direct_next, php_next);
    std::printf("opening the sheet's recordset (all rows read first): %.3f s\n", open_seconds);
    std::printf("goals: screen / run at most 1.1; longest stretch under 0.2 s\n");
    return 0;
}
