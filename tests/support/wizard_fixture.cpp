/*
 * Drives the program's screens from tests: screen_state turns a screen's controls into comparable
 * text, type_into sends real key presses, and act_once_during uses the pending-events hook to act
 * once in the middle of a long run. WizardTest::SetUp first runs server_test::SetUp, then installs
 * hooks that answer message boxes, other modal screens and file dialogs and record what they saw,
 * and resets the program's global state. TearDown removes those hooks in turn. ExcelRoad and
 * MysqlRoad build on it to start each road of the wizard, make its fixtures and leave the screens
 * as a new run would find them.
 */
#include "tests/support/wizard_fixture.h"

#include "app/screens/frmMain.h"
#include "common/excel_side.h"
#include "common/globals.h"
#include "common/saved_connections.h"
#include "common/screens/frmSaveConnection.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/screens/myform5.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/screens/form1.h"
#include "platform/forms/Application.h"
#include "platform/forms/CommonDialog.h"
#include "platform/forms/Runtime.h"
#include "platform/forms/hosting/ComponentControls.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace wizard {

namespace {

const char* flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

// Writes one line per control, in the order form.controls() gives them: name, enabled and visible
// as e/v flags, then the value its kind has. For example an enabled, visible combo box showing a,
// with items a and b, gives "Name e1 v1 [a] |a |b".
std::string screen_state(const forms::Form& form) {
    std::ostringstream out;
    for (const auto& owned : form.controls()) {
        const forms::Control& c = *owned;
        out << c.Name() << " e" << flag(c.Enabled()) << " v" << flag(c.Visible());
        if (const auto* t = dynamic_cast<const forms::TextBox*>(&c))
            out << " [" << t->Text() << "]";
        else if (const auto* l = dynamic_cast<const forms::Label*>(&c))
            out << " [" << l->Caption() << "]";
        else if (const auto* k = dynamic_cast<const forms::CheckBox*>(&c))
            out << " =" << k->Value();
        else if (const auto* o = dynamic_cast<const forms::OptionButton*>(&c))
            out << " =" << o->Value();
        else if (const auto* h = dynamic_cast<const forms::HostedSite*>(&c)) {
            // Buttons have a caption; the progress bars a value.
            try {
                // A hosted control without a Caption member throws MemberNotFound, and its Value
                // is written in its place.
                out << " [" << h->Caption() << "]";
            } catch (const forms::MemberNotFound&) {
                out << " =" << forms::to_double(h->Get("Value"));
            }
        } else if (const auto* b = dynamic_cast<const forms::ComboBox*>(&c)) {
            out << " [" << b->Text() << "]";
            for (int i = 0; i < b->ListCount(); ++i)
                out << " |" << b->List(i);
        } else if (const auto* s = dynamic_cast<const forms::ListBox*>(&c)) {
            // @ gives the list index and a trailing * marks each selected item, so a change of
            // selection changes the text.
            out << " @" << s->ListIndex();
            for (int i = 0; i < s->ListCount(); ++i)
                out << " |" << s->List(i) << (s->Selected(i) ? "*" : "");
        }
        out << "\n";
    }
    return out.str();
}

// True when the window's focus widget is the control's widget itself or a widget inside it, such
// as the line edit of an editable combo box.
bool has_window_focus(const forms::Control& control) {
    QWidget* focused = control.widget()->window()->focusWidget();
    return focused != nullptr &&
           (focused == control.widget() || control.widget()->isAncestorOf(focused));
}

// Replaces a box's text the way a keyboard would: selects all, sends Delete, then one key press
// per character, so the widget's own key handling runs. An editable combo box is typed into
// through its line edit.
void type_into(forms::Control& box, const std::string& text) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(box.widget());
    if (auto* combo = qobject_cast<QComboBox*>(box.widget()))
        edit = combo->lineEdit();
    // On failure ASSERT returns from this function, so a box that takes no typing stops here.
    ASSERT_NE(edit, nullptr) << box.Name() << " takes no typing";
    edit->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(edit, &del);
    for (const QChar ch : QString::fromStdString(text)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
    // Checks the outcome, which differs when the widget did not take every character typed.
    ASSERT_EQ(edit->text().toStdString(), text) << box.Name();
}

// Calls run with the pending-events hook set. Each time the hook fires while ready() holds, act
// runs, but only on the first such call. Returns whether act ran. The removal object's destructor
// clears the hook when run returns or throws.
bool act_once_during(const std::function<void()>& run, const std::function<bool()>& ready,
                     const std::function<void()>& act) {
    bool acted = false; // act may give way to pending messages itself
    forms::set_pending_events_hook([&] {
        if (acted || !ready())
            return;
        // Set before act, so a hook call made while act processes events cannot act a second time.
        acted = true;
        act();
    });
    struct removal {
        ~removal() { forms::set_pending_events_hook(nullptr); }
    } remove_hook;
    run();
    return acted;
}

// Registers the Fillmeter library in a registry inside a temporary folder, once per process. The
// static lambda runs on the first call only; later calls just assert the stored result.
void install_test_components() {
    // Static, so the registry folder outlives every test in the process.
    static TempDir dir;
    static const bool installed = [] {
        const std::string registry = dir.path() + "/components";
        ::setenv("TABULON_COMPONENTS", registry.c_str(), 1);
        // Copies of both when the test runs as another user (export_screens_test.cpp).
        if (e2e::run_program(built_file("TABULON_TEST_REGSVR", REGSVR_COMMAND),
                             {built_file("TABULON_TEST_FILLMETER", FILLMETER_LIBRARY)}, {},
                             {}) != 0)
            return false;
        hosting::install_component_controls();
        return true;
    }();
    ASSERT_TRUE(installed) << "the Fillmeter library could not be registered";
}

// server_test::SetUp must succeed first. Its server settings are copied into server_host and the
// others, and then the hooks are installed.
void WizardTest::SetUp() {
    server_test::SetUp();
    if (HasFatalFailure())
        return;
    server_host = mysql.host;
    server_user = mysql.user;
    server_password = mysql.password;
    server_port = std::to_string(mysql.port);
    install_test_components();
    const char* argv[] = {"tabulon"};
    forms::set_arguments(1, argv);
    forms::set_exit_status(0);
    // The status the program ends with is kept in ended_with.
    forms::set_end_hook([this](int status) { ended_with = status; });

    // A frmConn notice is kept in notices and dismissed with OK.
    modal_handlers["frmConn"] = [this](forms::Form& f) {
        notices.push_back(dynamic_cast<forms::Label*>(f.control("lblMessage"))->Caption());
        forms::click(*f.control("cmdok"));
    };
    // When save_as holds a name, that name is typed and saved. A dialog still loaded after that,
    // as it is whenever save_as is empty, is cancelled.
    modal_handlers["frmSaveConnection"] = [this](forms::Form& f) {
        ++save_dialogs;
        auto& dialog = static_cast<frmSaveConnection&>(f);
        if (save_as) {
            dialog.txtConnectionName->SetText(*save_as);
            forms::click(*dialog.cmdsave);
        }
        if (dialog.IsLoaded())
            forms::click(*dialog.cmdcancel);
    };
    // Message boxes go to answer_message and other modal screens to their handler. A screen that
    // has no handler is closed by its frame.
    forms::set_modal_hook([this](forms::Form& f) {
        if (f.Name() == "frmMessage") {
            answer_message(f);
            return;
        }
        const auto handler = modal_handlers.find(f.Name());
        if (handler != modal_handlers.end())
            handler->second(f);
        else
            forms::close_by_frame(f);
    });
    // Each file dialog records whether it saves; chosen_file is returned as the user's choice.
    forms::set_file_dialog_hook([this](const forms::CommonDialog&, bool save) {
        file_dialogs_saved.push_back(save);
        return chosen_file;
    });

    // The program's state as a new run of the program finds it.
    conversion_direction = 0;
    is_direct_mode = false;
    source_db = database_rec{};
    source_book = workbook_rec{};
    saved_connections.clear();
    wizard_finishing = false;
    conversion_canceled = false;
}

// Keeps the message text ("" when there is no lblMessage label) and lets before_answer see the
// box. It then presses the button named by the next queued answer, or by answer once the queue is
// empty. An empty name, a missing control or a hidden button closes the box by its frame instead.
// With answers {A} and answer B, the first box gets A and every later one gets B.
void WizardTest::answer_message(forms::Form& box) {
    auto* text = dynamic_cast<forms::Label*>(box.control("lblMessage"));
    messages.push_back(text ? text->Caption() : "");
    if (before_answer)
        before_answer(box);
    std::string name = answer;
    if (!answers.empty()) {
        name = answers.front();
        answers.pop_front();
    }
    forms::Control* button = name.empty() ? nullptr : box.control(name);
    if (button && button->Visible())
        forms::click(*button);
    else
        forms::close_by_frame(box);
}

// Clears the hooks, then closes and releases the MySQL connection, and runs server_test::TearDown
// last, the reverse of SetUp.
void WizardTest::TearDown() {
    forms::set_file_dialog_hook(nullptr);
    mysql_conn()->CloseConnection();
    release_mysql_conn();
    forms::set_modal_hook(nullptr);
    forms::set_end_hook(nullptr);
    server_test::TearDown();
}

// Returns the fixture folder. On the first call, when lo/conversion_openpyxl.xls is absent, it
// writes the workbooks with make_screen_fixtures.py, and that one file stands for the whole set.
// The result is kept for the process, so a failed script is reported by every later call.
const std::string& screen_fixture_dir() {
    // The test suite writes them once before the tests (a test of its own);
    // a test program started alone writes them when they are not there.
    static const std::string dir = SCREEN_FIXTURE_DIR;
    static const bool made = [] {
        if (std::filesystem::exists(dir + "/lo/conversion_openpyxl.xls"))
            return true;
        const std::string command =
            "/usr/bin/python3 " SCREEN_FIXTURE_SCRIPTS "/make_screen_fixtures.py '" + dir + "'";
        return std::system(command.c_str()) == 0;
    }();
    EXPECT_TRUE(made) << "the fixture workbooks could not be written";
    return dir;
}

std::string screen_fixture(const std::string& name) {
    return screen_fixture_dir() + "/" + name;
}

// Runs convert and presses cancel once the rows bar of the sheet named by status reaches half.
// Returns how many rows the bar showed then, and whether myform5 was already showing in place of
// this screen.
cancel_midway press_cancel_midway(forms::Form& screen, forms::Label& status_label,
                                  const std::string& status, forms::HostedSite& rows_bar,
                                  forms::Control& cancel, long sheet_rows,
                                  const std::function<void()>& convert) {
    cancel_midway seen;
    const auto shown = [&] { return forms::to_double(rows_bar.Get("Value")); };
    bool started = false;
    act_once_during(
        convert,
        // Until the sheet's rows start, the bar still draws the last sheet's
        // 100%; once they have, Cancel is pressed when it reaches half.
        [&] {
            if (status_label.Caption() != status)
                return false;
            // started latches: once the bar dips below 100 under this status it stays true, even
            // when the bar climbs back up.
            started = started || std::nearbyint(shown()) < 100;
            return started && shown() >= 50;
        },
        [&] {
            forms::click(cancel);
            // For a 5000-row sheet with the bar at 50.2, this gives lround(50.2 * 5000 / 100) =
            // 2510.
            seen.rows_at_answer = std::lround(shown() * static_cast<double>(sheet_rows) / 100);
            seen.finish_at_once = myform5_instance().Visible() && !screen.Visible();
        });
    return seen;
}

// Makes sure the fixture workbooks exist before each test on the Excel road.
void ExcelRoad::SetUp() {
    WizardTest::SetUp();
    screen_fixture_dir();
}

void ExcelRoad::TearDown() {
    unload_wizard();
    WizardTest::TearDown();
}

// Unloads every loaded screen but frmMain, which is only hidden. wizard_finishing is set while the
// unloads run and cleared after them.
void ExcelRoad::unload_wizard() {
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

// Shows the chooser, picks optLumo for the direct road or optPHP otherwise, and presses Next.
void ExcelRoad::start_road(bool direct) {
    frmMain& chooser = frmMain_instance();
    chooser.Show();
    forms::click(direct ? *chooser.optLumo : *chooser.optPHP);
    forms::click(*chooser.cmdnext);
}

// Hides every loaded screen before the base TearDown closes the connection.
void MysqlRoad::TearDown() {
    for (forms::Form* form : forms::loaded_forms())
        form->Hide();
    // The next test finds the connection screen as a user left it, not connected.
    form1& connection = form1_instance();
    if (connection.IsLoaded()) {
        if (connection.cmddisconnect->Enabled())
            connection.cmddisconnect_Click();
        connection.chkremember->SetValue(0);
    }
    WizardTest::TearDown();
}

// Makes two fresh databases. One is empty. The other has tables whose names need quoting (a space,
// a doubled backquote, Cyrillic) and an orders table covering many column types, a row of NULLs
// and edge values. These include 9007199254740993, which is 2^53 + 1 and which a double cannot
// hold exactly, and 65535, the SMALLINT UNSIGNED maximum.
void MysqlRoad::create_fixture() {
    fixture.db = fresh_database("tabulon_wizard");
    fixture.empty_db = fresh_database("tabulon_wizard_empty");
    e2e::execute(
        mysql,
        {"CREATE DATABASE `" + fixture.empty_db + "`",
         "CREATE DATABASE `" + fixture.db + "` CHARACTER SET utf8mb4", "USE `" + fixture.db + "`",
         "CREATE TABLE orders (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(20) NOT NULL, "
         "flag CHAR(1), qty SMALLINT UNSIGNED, big BIGINT, price DECIMAL(10,2), ratio DOUBLE, "
         "weight FLOAT, placed DATETIME, due DATE, stamp TIMESTAMP NULL, spent TIME, yr YEAR, "
         "note TEXT, memo MEDIUMTEXT, tiny TINYTEXT, state ENUM('new','sent'))",
         "INSERT INTO orders (code, flag, qty, big, price, ratio, weight, placed, due, stamp, "
         "spent, yr, note, memo, tiny, state) VALUES "
         "('A-1', 'y', 3, 9007199254740993, 12.50, 0.125, 1.5, '2024-02-29 13:45:00', "
         "'2024-03-01', '2024-02-29 13:45:01', '01:30:00', 2024, 'first', 'memo one', 'tiny', "
         "'new'), "
         "('B-2', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
         "NULL, NULL), "
         "('C-3', 'n', 65535, -1, -0.01, 1e300, -2.25, '1999-12-31 23:59:59', '1900-01-01', "
         "NULL, '-12:00:00', 1999, '', 'zweite Zeile', '', 'sent')",
         "CREATE TABLE `order details` (`line no` INT, `item``name` VARCHAR(30), "
         "`описание` TEXT)",
         "INSERT INTO `order details` VALUES (1, 'bolt', 'шуруп'), (2, NULL, NULL)",
         "CREATE TABLE `odd``name` (n INT)", "INSERT INTO `odd``name` VALUES (7)",
         "CREATE TABLE `заказы` (`номер` INT, `имя` VARCHAR(10))",
         "INSERT INTO `заказы` VALUES (1, 'Ёлка')"});
}

// Reaches form1 through the chooser's optZeph and types in the test server's host, user, password
// and port, leaving it unconnected.
void MysqlRoad::open_connection_screen() {
    frmMain& chooser = frmMain_instance();
    chooser.Show();
    forms::click(*chooser.optZeph);
    forms::click(*chooser.cmdnext);
    form1& screen = form1_instance();
    ASSERT_TRUE(screen.Visible());
    type_into(*screen.txtHost, mysql.host);
    type_into(*screen.txtUser, mysql.user);
    type_into(*screen.txtPW, mysql.password);
    type_into(*screen.txtPort, std::to_string(mysql.port));
}

// Connects, types the database name into listDb and presses Next. Each assertion prints the last
// message box text, so a refused connection or an unknown database shows why.
void MysqlRoad::open_table_screen(const std::string& database) {
    open_connection_screen();
    form1& screen = form1_instance();
    forms::click(*screen.cmdconnect);
    ASSERT_TRUE(screen.listDb->Enabled()) << (messages.empty() ? "" : messages.back());
    type_into(*screen.listDb, database);
    forms::click(*screen.cmdnext);
    ASSERT_FALSE(screen.Visible()) << (messages.empty() ? "" : messages.back());
}

} // namespace wizard
