#pragma once

// The tests of both roads' wizard screens: the program's own screens from the
// start-up screen on, driven as a user drives them (clicks, typing, answers to
// the modal boxes through the forms layer's hooks), in a program folder of the
// test's own, with the program's end caught and databases of the private
// MariaDB server.

#include "tests/app/app_fixture.h"
#include "tests/app/test_home.h"
#include "tests/excel_to_mysql/e2e_support.h"

#include "platform/forms/Form.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wizard {

using e2e::python_lines;

// The state of every control of a screen as one text: enabled and visible
// flags, texts, list entries with their selection and ticks.
std::string screen_state(const forms::Form& form);

// True when the control has the focus within its screen (the screen itself
// need not be the active window: offscreen, a closing message box leaves none).
bool has_window_focus(const forms::Control& control);

// Types text into a text box or an editable combo box as the keyboard would,
// replacing what it held.
void type_into(forms::Control& box, const std::string& text);

// Runs run (a click that starts a long step, the screens kept responsive while
// it works) and, from inside it, calls act once, as a user's click between two
// passes over the pending events: at the first point where the program offers
// such a pass (each row of a conversion offers one, whatever the clock says)
// at which ready() holds. True when act was called.
bool act_once_during(const std::function<void()>& run, const std::function<bool()>& ready,
                     const std::function<void()>& act);

// Registers the built Fillmeter library in a component registry of the test
// program's own (TABULON_COMPONENTS), once, so screens can host it.
void install_test_components();

// Every wizard test: a fresh program folder and program state, no command
// line, the program's end caught (ended_with holds the exit status), the test
// server, and the modal boxes answered as follows.
//  - A message box: its text goes to `messages`, `before_answer` sees it, then
//    it is answered with the next of `answers`, or with `answer` when none is
//    left: the button of that name ("cmdyes", "cmdno", "cmdok", "cmdskip" ...)
//    when the box shows it, else the box is closed by its frame (so "" closes
//    it by its frame).
//  - Another modal screen: by its handler in `modal_handlers`, by screen name;
//    one without a handler is closed by its frame. The connection notice
//    (frmConn) has one: its text goes to `notices` and OK is clicked; so has
//    the save-connection dialog (frmSaveConnection): `save_as` typed and Save,
//    none: Cancel.
//  - A file dialog: answered by `chosen_file` (none: cancelled).
class WizardTest : public e2e::server_test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> messages;
    std::deque<std::string> answers;
    std::string answer = "cmdok";
    std::function<void(forms::Form&)> before_answer;
    std::map<std::string, std::function<void(forms::Form&)>> modal_handlers;

    std::vector<std::string> notices;
    std::optional<std::string> save_as;
    int save_dialogs = 0;
    std::optional<std::string> chosen_file;
    std::vector<bool> file_dialogs_saved; // true for each Save form shown

    std::optional<int> ended_with;
    TestHome home;
    // The test server as the connection boxes take it.
    std::string server_host, server_user, server_password, server_port;

private:
    void answer_message(forms::Form& box);
};

// The folder of the Excel side's fixture workbooks (make_screen_fixtures.py),
// written once per test program, and one of them.
const std::string& screen_fixture_dir();
std::string screen_fixture(const std::string& name);

// Cancel's question on the conversion screens.
inline const std::string kStop = "Do you really want to stop conversion?, if you do you won't be "
                                 "able to undo changes made to the destination file.";

// What a Cancel pressed in the middle of a sheet saw.
struct cancel_midway {
    // The rows of the sheet the bar showed when the question was answered
    // (the bar is set when its percentage changes: up to rows / 100 - 1 more
    // may have been read), none when Cancel was never pressed.
    std::optional<long> rows_at_answer;
    // The finish screen was showing, and the conversion screen hidden, when
    // the answer came back.
    bool finish_at_once = false;
};

// Runs convert (a Convert click) and, from inside it, presses cancel
// (act_once_during) while the status label reads status, once the rows bar,
// started again for that sheet of sheet_rows rows, has reached half of it.
cancel_midway press_cancel_midway(forms::Form& screen, forms::Label& status_label,
                                  const std::string& status, forms::HostedSite& rows_bar,
                                  forms::Control& cancel, long sheet_rows,
                                  const std::function<void()>& convert);

// The Excel side's wizard (both Excel roads), with its fixture workbooks.
// Every screen but the start-up screen is unloaded at the end of each test.
class ExcelRoad : public WizardTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The start-up screen's Next on the direct road or the PHP road: the
    // first screen of the Excel side is shown.
    void start_road(bool direct);

    // Unloads every screen but the start-up screen, as Finish does, and empties
    // the workbook record, so the wizard starts afresh as in a new run.
    void unload_wizard();
};

// The databases of the MySQL road's fixture: `db` with the tables below,
// `empty_db` with none.
//   orders         a column of each common type, 3 rows
//   order details  columns named "line no", "item`name", "описание"
//   odd`name       one column
//   заказы         columns "номер", "имя"
struct fixture_tables {
    std::string db;
    std::string empty_db;
};

// The MySQL-to-Excel wizard. Its screens are hidden at the end of each test,
// the connection screen left as a user left it, not connected.
class MysqlRoad : public WizardTest {
protected:
    void TearDown() override;

    // Creates the fixture's databases.
    void create_fixture();

    // frmMain's Next with "Convert MySQL To Excel", then the test server's
    // host (127.0.0.1), user, password and port typed into form1.
    void open_connection_screen();
    // Connect, a database typed, Next: the table screen.
    void open_table_screen(const std::string& database);

    fixture_tables fixture;
};

} // namespace wizard
