#pragma once

#include "tests/app/app_fixture.h"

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

// The lines a Python script prints (Debian's interpreter), the arguments after it.
std::vector<std::string> python_lines(const std::string& script,
                                      const std::vector<std::string>& args);

class ExcelRoad : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The start-up screen's Next on the direct road or the PHP road: the
    // first screen of the Excel side is shown.
    void start_road(bool direct);

    // The test server as the connection boxes take it.
    std::string server_host, server_user, server_password, server_port;

    std::vector<std::string> notices;
    std::optional<std::string> save_as;
    int save_dialogs = 0;
    std::optional<std::string> chosen_file;
    std::vector<bool> file_dialogs_saved; // true for each Save form shown
};
