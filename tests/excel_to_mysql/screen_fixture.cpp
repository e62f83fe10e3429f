/*
 * Shared setup for tests that drive the Excel-side wizard through its real screens. The fixture
 * workbooks are written by a Python script and the Fillmeter library is registered, each at most
 * once per test program, through function-local statics. ExcelRoad::SetUp takes the server from
 * the environment and resets the program's shared state. It installs hooks that answer every modal
 * form and file dialog from the fixture's fields and record what those forms showed. Databases
 * named through fresh_database are dropped in TearDown, after every screen but the start-up screen
 * is unloaded. press_cancel_midway presses Cancel from inside a running conversion by means of a
 * zero-interval timer.
 */
#include "tests/excel_to_mysql/screen_fixture.h"

#include "app/screens/frmMain.h"
#include "common/excel_side.h"
#include "common/saved_connections.h"
#include "common/screens/frmSaveConnection.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/screens/myform5.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "platform/forms/CommonDialog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"

#include "platform/forms/hosting/ComponentControls.h"

#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// The lambda's static result makes the check, and any run of the script, happen once per process,
// while the EXPECT runs on every call so that each test using the workbooks reports the failure.
const std::string& screen_fixture_dir() {
    // The test suite writes them once before the tests (a test of its own);
    // a test program started alone writes them when they are not there.
    static const std::string dir = SCREEN_FIXTURE_DIR;
    static const bool made = [] {
        // One known workbook serves as the sign that the whole set is already written.
        if (std::filesystem::exists(dir + "/lo/conversion_openpyxl.xls"))
            return true;
        const std::string command =
            "/usr/bin/python3 " SCREEN_FIXTURE_SCRIPTS "/make_screen_fixtures.py '" + dir + "'";
        return std::system(command.c_str()) == 0;
    }();
    EXPECT_TRUE(made) << "the fixture workbooks could not be written";
    return dir;
}

void install_test_components() {
    // The registry lives in a static TempDir, so it lasts for the whole test program.
    static TempDir dir;
    static const bool installed = [] {
        const std::string registry = dir.path() + "/components";
        ::setenv("TABULON_COMPONENTS", registry.c_str(), 1);
        const std::string command =
            std::string("'" REGSVR_COMMAND "' '" FILLMETER_LIBRARY "' > /dev/null");
        if (std::system(command.c_str()) != 0)
            return false;
        hosting::install_component_controls();
        return true;
    }();
    // Being an ASSERT in a void function, it ends only this function; the calling test then stops
    // at its fatal failure.
    ASSERT_TRUE(installed) << "the Fillmeter library could not be registered";
}

std::string screen_fixture(const std::string& name) {
    return screen_fixture_dir() + "/" + name;
}

cancel_midway press_cancel_midway(forms::Form& screen, forms::Label& status_label,
                                  const std::string& status, forms::HostedSite& rows_bar,
                                  forms::Control& cancel, long sheet_rows,
                                  const std::function<void()>& convert) {
    cancel_midway seen;
    bool pressed = false; // the question's own event loop runs the timer too
    const auto shown = [&] { return forms::to_double(rows_bar.Get("Value")); };
    QTimer timer;
    timer.setInterval(0);
    // With an interval of zero the timer fires on every pass of the event loop, including the
    // passes made by the modal question that the Cancel click opens.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Until the sheet's rows start, the bar still draws the last sheet's
        // 100%; once they do, the first pass presses Cancel.
        if (pressed || status_label.Caption() != status || std::nearbyint(shown()) >= 100)
            return;
        pressed = true;
        // The click returns only after the modal hook has answered the question, so the two lines
        // below see the state after the answer.
        forms::click(cancel);
        // Converts the bar's percentage back into rows: at 37% of a 1000-row sheet, 37 * 1000 /
        // 100 gives 370.
        seen.rows_at_answer = std::lround(shown() * static_cast<double>(sheet_rows) / 100);
        seen.finish_at_once = myform5_instance().Visible() && !screen.Visible();
    });
    timer.start();
    convert();
    // convert returns only when the conversion has finished or stopped, so the timer is stopped
    // only then.
    timer.stop();
    return seen;
}

void ExcelRoad::SetUp() {
    AppTest::SetUp();
    // The workbooks are made here, before any test asks for one by name.
    screen_fixture_dir();
    install_test_components();
    const auto server = TestServer::from_environment();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a server.
    ASSERT_TRUE(server) << test_server_missing;
    mysql = *server;
    server_host = server->host;
    server_user = server->user;
    server_password = server->password;
    server_port = std::to_string(server->port);

    // These values belong to the program and persist between tests in the same process, so each
    // test resets them to how a fresh start leaves them.
    source_book = workbook_rec{};
    saved_connections.clear();
    wizard_finishing = false;
    conversion_canceled = false;
    // Message boxes are recorded and are then closed through the frame when answer is empty, or
    // answered by clicking the control that answer names. The connection notice is recorded and
    // confirmed with OK. The save dialog is counted, given save_as and saved when save_as is set,
    // and cancelled if it is still loaded afterwards.
    forms::set_modal_hook([this](forms::Form& f) {
        if (f.Name() == "frmMessage") {
            auto* text = dynamic_cast<forms::Label*>(f.control("lblMessage"));
            messages.push_back(text ? text->Caption() : "");
            if (answer.empty())
                forms::close_by_frame(f);
            else
                forms::click(*f.control(answer));
        } else if (f.Name() == "frmConn") {
            notices.push_back(dynamic_cast<forms::Label*>(f.control("lblMessage"))->Caption());
            forms::click(*f.control("cmdok"));
        } else if (f.Name() == "frmSaveConnection") {
            ++save_dialogs;
            auto& dialog = static_cast<frmSaveConnection&>(f);
            if (save_as) {
                dialog.txtConnectionName->SetText(*save_as);
                forms::click(*dialog.cmdsave);
            }
            if (dialog.IsLoaded())
                forms::click(*dialog.cmdcancel);
        }
    });
    // Each file dialog records whether it was a Save dialog and returns chosen_file; an empty
    // chosen_file stands for a cancelled dialog.
    forms::set_file_dialog_hook([this](const forms::CommonDialog&, bool save) {
        file_dialogs_saved.push_back(save);
        return chosen_file;
    });
}

void ExcelRoad::TearDown() {
    forms::set_file_dialog_hook(nullptr);
    unload_wizard();
    // The program's shared connection is closed and released, so the next test's program opens a
    // new one.
    mysql_conn()->CloseConnection();
    release_mysql_conn();
    for (const std::string& name : databases_)
        e2e::execute(mysql, {"DROP DATABASE IF EXISTS `" + name + "`"});
    AppTest::TearDown();
}

void ExcelRoad::unload_wizard() {
    // wizard_finishing is true only while the screens unload, so code run by Unload sees the
    // wizard finishing.
    wizard_finishing = true;
    for (forms::Form* f : forms::loaded_forms())
        if (f != &frmMain_instance())
            f->Unload();
    frmMain_instance().Hide();
    wizard_finishing = false;
    // As in a new run of the program.
    conversion_canceled = false;
    source_book = workbook_rec{};
}

std::string ExcelRoad::fresh_database(const std::string& prefix) {
    static int serial = 0;
    // The name joins the prefix, the process id and a per-process serial, for example
    // tabulon_run_4242_3, so test programs running side by side get different names.
    databases_.push_back(prefix + "_" + std::to_string(::getpid()) + "_" +
                         std::to_string(++serial));
    // A database left behind by an earlier process with the same id is dropped, so the name is
    // unused when it is returned.
    e2e::execute(mysql, {"DROP DATABASE IF EXISTS `" + databases_.back() + "`"});
    return databases_.back();
}

void ExcelRoad::start_road(bool direct) {
    frmMain& chooser = frmMain_instance();
    chooser.Show();
    // optLumo starts the direct road and optPHP the PHP road; Next then opens the first Excel
    // screen.
    forms::click(direct ? *chooser.optLumo : *chooser.optPHP);
    forms::click(*chooser.cmdnext);
}
