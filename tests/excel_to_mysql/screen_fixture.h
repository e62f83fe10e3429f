#pragma once

#include "tests/app/app_fixture.h"
#include "tests/excel_to_mysql/e2e_support.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The Excel-side wizard driven as a user drives it: the program's own screens
// from the start-up screen on, message boxes answered as `answer` says (and
// their texts in `messages`), the connection notice's text in `notices`, the
// save-connection dialog answered by `save_as` (a name typed and Save; none:
// Cancel), file dialogs answered by `chosen_file` (none: cancelled). The
// program folder is fresh for each test; every screen is unloaded at its end.

// The folder of the fixture workbooks (make_screen_fixtures.py), written once
// per test program.
const std::string& screen_fixture_dir();
std::string screen_fixture(const std::string& name);

// Registers the built Fillmeter library in a component registry of the test
// program's own (TABULON_COMPONENTS), once, so screens can host it.
void install_test_components();

using e2e::python_lines;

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

// Runs convert (a Convert click) and, from inside it, presses cancel at the
// first pass over the pending messages once the status label reads status and
// the rows bar has started again for that sheet of sheet_rows rows.
cancel_midway press_cancel_midway(forms::Form& screen, forms::Label& status_label,
                                  const std::string& status, forms::HostedSite& rows_bar,
                                  forms::Control& cancel, long sheet_rows,
                                  const std::function<void()>& convert);

class ExcelRoad : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The start-up screen's Next on the direct road or the PHP road: the
    // first screen of the Excel side is shown.
    void start_road(bool direct);

    // Unloads every screen but the start-up screen, as Finish does, and empties
    // the workbook record, so the wizard starts afresh as in a new run.
    void unload_wizard();

    // The name of a database of this test that does not exist yet; dropped
    // again at the end of the test.
    std::string fresh_database(const std::string& prefix);

    // The test server, also as the connection boxes take it.
    TestServer mysql;
    std::string server_host, server_user, server_password, server_port;

    std::vector<std::string> notices;
    std::optional<std::string> save_as;
    int save_dialogs = 0;
    std::optional<std::string> chosen_file;
    std::vector<bool> file_dialogs_saved; // true for each Save form shown

private:
    std::vector<std::string> databases_;
};
