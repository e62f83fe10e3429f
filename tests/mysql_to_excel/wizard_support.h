#pragma once

// Support for the tests of the MySQL-to-Excel wizard's screens: the real
// screens driven as a user drives them (clicks, typing, answers to the modal
// boxes through the forms layer's hooks), a program folder of the test's own,
// the program's end caught, and databases of the private MariaDB server.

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

// The state of every control of a screen as one text: enabled and visible
// flags, texts, list entries with their selection and ticks.
std::string screen_state(const forms::Form& form);

// True when the control has the focus within its screen (the screen itself
// need not be the active window: offscreen, a closing message box leaves none).
bool has_window_focus(const forms::Control& control);

// Types text into a text box or an editable combo box as the keyboard would,
// replacing what it held.
void type_into(forms::Control& box, const std::string& text);

// The databases of the fixture: `db` with the tables below, `empty_db` with none.
//   orders         a column of each common type, 3 rows
//   order details  columns named "line no", "item`name", "описание"
//   odd`name       one column
//   заказы         columns "номер", "имя"
struct fixture_tables {
    std::string db;
    std::string empty_db;
};

class WizardTest : public e2e::server_test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the fixture's databases.
    void create_fixture();

    // frmMain's Next with "Convert MySQL To Excel", then the test server's
    // host (127.0.0.1), user, password and port typed into form1.
    void open_connection_screen();
    // Connect, a database typed, Next: the table screen.
    void open_table_screen(const std::string& database);

    // The texts of the message boxes shown so far.
    std::vector<std::string> messages;
    // Answers for the next message boxes, by button name ("cmdyes", "cmdno",
    // "cmdok", "cmdskip" ...; "" closes the box by its frame). When none is
    // left a box is answered with its first visible button.
    std::deque<std::string> answers;
    // Called with each message box before it is answered (a render of it).
    std::function<void(forms::Form&)> before_answer;
    // How other modal screens are answered, by screen name; one without a
    // handler is closed by its frame.
    std::map<std::string, std::function<void(forms::Form&)>> modal_handlers;
    // The program's end, when it was asked for.
    std::optional<int> ended_with;

    TestHome home;
    fixture_tables fixture;
    // The component registry of the test (in its program folder), in which
    // the built Fillmeter library is registered.
    std::string components;
};

} // namespace wizard
