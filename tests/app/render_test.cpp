/*
 * Checks the program's message box and start-up screen by rendering them and reading pixels back
 * from the saved shots. The test list of message texts is built with the same builders the program
 * uses, and it is matched against the literal texts found in the sources. A new message box text
 * in the sources therefore fails until it is added to the list. Each text is then shown with each
 * button set, and its shot is checked for layout, for how many buttons show and for the gradient
 * on each shown button.
 */
#include "app/screens/frmMain.h"
#include "app_fixture.h"
#include "common/scramble_text.h"
#include "common/screens/connection_boxes.h"
#include "common/screens/frmMessage.h"
#include "controls/buttons/kxButtonsDrawing.h"
#include "excel_to_mysql/sheet_reading.h"
#include "excel_to_php/screens/frmphp4.h"
#include "mysql_to_excel/export_plan.h"
#include "platform/forms/LayoutCheck.h"
#include "tests/support/layout_shot.h"

#include <QImage>
#include <QRegularExpression>
#include <QWidget>
#include <fstream>
#include <sstream>

// Every message the program can show, in the message box with each button
// set, and the start-up screen, checked as a person sees them (every text
// fits its box, nothing outside the window) and saved as PNGs into the build
// tree (renders/) for people to look at.

namespace {

class Layout : public AppTest {};

// The shot shows the program's own button there: its face runs from the
// light blue of the program's look at the left toward white at the right.
void expect_program_button(const QImage& shot, forms::Form& form, const forms::HostedSite& button) {
    // The gradient is built across the button's width with the program's own drawing routine and
    // sampled 4 pixels in from each side and 4 pixels down. The ramp holds BGR values, so red is
    // the low byte. Each point is mapped into the form window because the shot covers the whole
    // form.
    QWidget* window = button.widget();
    std::vector<std::int32_t> ramp(static_cast<std::size_t>(window->width()));
    buttons::kxButtonsDrawing::DrawGradient(ramp, 0xEFA656, 0xFFFFFF);
    for (int x : {4, window->width() - 5}) {
        const std::int32_t bgr = ramp[static_cast<std::size_t>(x)];
        const QRgb expected = qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
        EXPECT_EQ(shot.pixel(window->mapTo(form.window(), QPoint(x, 4))), expected)
            << button.Name() << " at " << x;
    }
}

// A message text and the icon number passed to show_message with it.
struct message {
    std::string text;
    int icon;
};

// A long path with blanks, used in every message that carries a file name, so the longest likely
// text gets laid out.
const std::string kPath = "/home/anna/Documents/Quarterly reports/sales and returns 2026.xlsx";

// Every text the program gives the message box, with the names and reasons a
// user meets filled in (long ones where the text carries a name).
std::vector<message> every_message() {
    // A long reason, so the unreadable-workbook message is checked at its full length.
    const std::runtime_error damaged(
        "the file is not a workbook, or it is damaged: its directory names a sector beyond the "
        "end of the file, so it cannot be opened.");
    return {
        // The start-up screen and unattended starts.
        {"command line is not correct ", 3},
        {"Do you really want to exit!? ", 1},
        // Saved connections and their dialog.
        {"Do you really want to clear saved connections!? ", 1},
        {"The saved connections could not be read: " + kPath + ": Permission denied", 2},
        {"The saved connections could not be cleared: /home/anna/.local/share/tabulon/conn.txt: "
         "Permission denied",
         2},
        {"Do you really want to save this connection?", 1},
        {"please enter a valid connection name", 3},
        {"The connection could not be saved: /home/anna/.local/share/tabulon/conn.txt: No space "
         "left on device",
         2},
        {unstorable_password_message, 2},
        {invalid_port_message, 3},
        // The Excel side.
        {"Connected successfully to Mysql server", 3},
        {"please connect to MySQL server first", 3},
        {"please select your source Excel file", 3},
        {password_protected_message, 3},
        {unreadable_workbook_message(kPath, damaged), 2},
        {"Select at least one table to convert", 3},
        {"At least one Column should be selected", 3},
        {"Please select a database from the list or type it.", 2},
        {"Do you really want to stop conversion?, if you do you won't be able to undo changes "
         "made to the destination file.",
         2},
        {"Access denied for user 'anna'@'localhost' to database 'sales and returns 2026'", 3},
        {rows_not_written_message("Quarterly returns by region", 1250, false,
                                  "Incorrect integer value: 'n/a' for column `quantity` at row 1"),
         2},
        {rows_not_written_message("Quarterly returns by region", 0, true,
                                  "the sheet's XML ends inside a cell"),
         2},
        // The PHP road.
        {"please type the target MySQL database name", 3},
        {"please select destination php script", 3},
        {script_failure_message("cannot write PHP script '/home/anna/public_html/import/sales "
                                "and returns 2026.php': No space left on device",
                                "/home/anna/public_html/import/sales and returns 2026.php"),
         2},
        // The MySQL side.
        {"please enter a valid host", 3},
        {"Unable to connect to MySQL Server.", 3},
        {"Can't connect to MySQL server on 'db.example.com' (111 \"Connection refused\")", 2},
        {"Please Connect to MySQL Server first", 3},
        {"Please select Mysql database or type its name", 3},
        {"Select at least one table to convert.", 2},
        {"The columns of table 'order details' changed while they were listed; please press "
         "Next again.",
         2},
        {"at least one field should be selected", 3},
        {"please enter a valid excel file name", 3},
        {"/home/anna/Documents/shop.xls  already exists, do you want to overwrite it?", 1},
        {file_in_use_record("/home/anna/Documents/shop.xls"), 3},
        {"please select an existing excel file", 3},
        {split_notice("order details"), 3},
        {cut_texts_notice("order details", "description", 12), 3},
        {"Table 'order details' already exists.", 1},
        {"error: Table 'shop.order details' doesn't exist", 3},
        {invalid_sheet_name_record("order details"), 3},
        // Schedule dialogs.
        {"please enter a valid task name", 3},
        {"The task already exists. Please enter a new name", 2},
        {"The task could not be scheduled: crontab: your crontab file could not be installed "
         "because the spool directory is not writable",
         2},
        {"please adjust the task properties ", 3},
        {"please locate the log file destination", 3},
        {"The task file could not be written: /home/anna/.local/share/tabulon/nightly sales.mdc: "
         "Permission denied",
         2},
        {"The log file could not be written: /home/anna/logs/nightly sales.txt: No such file or "
         "directory",
         2},
        {"The task 'nightly sales' could not be taken off the schedule: crontab: the entry is no "
         "longer there",
         2},
        // Help.
        {"The help file '/usr/share/tabulon/help/index.html' was not found.", 2},
    };
}

// The literal texts handed to the message box in the program's sources.
std::vector<std::string> literal_message_texts() {
    // Only .cpp files under the five listed folders of TABULON_SOURCE_DIR are scanned.
    std::vector<std::string> found;
    // Matches show_message( or ask( followed by a string literal, and captures the literal's body
    // with its escaped characters. A call whose first argument is not a literal does not match,
    // and of adjacent literals only the first piece is captured.
    const QRegularExpression call(R"re(\b(?:show_message|ask)\(\s*"((?:[^"\\]|\\.)*)")re");
    for (const char* folder : {"app", "common", "excel_to_mysql", "excel_to_php", "mysql_to_excel"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(TABULON_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".cpp")
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            auto it = call.globalMatch(QString::fromStdString(text.str()));
            // Only escaped quotes are turned back into plain quotes; other escapes stay as
            // written.
            while (it.hasNext())
                found.push_back(it.next().captured(1).replace("\\\"", "\"").toStdString());
        }
    return found;
}

} // namespace

TEST_F(Layout, TheMessagesOfTheSourcesAreAllChecked) {
    const std::vector<message> all = every_message();
    const std::vector<std::string> literals = literal_message_texts();
    // Guards against a scan that found no sources, where the loop below would pass without
    // checking anything.
    EXPECT_GT(literals.size(), 30u);
    // The match is on substrings, so a literal that is only part of a composed text, or the first
    // piece of one, passes when some listed text contains it.
    for (const std::string& literal : literals)
        EXPECT_TRUE(std::any_of(
            all.begin(), all.end(),
            [&](const message& m) { return m.text.find(literal) != std::string::npos; }))
            << "a message box text is not in every_message(): " << literal;
}

TEST_F(Layout, EveryMessageFitsTheBoxWithEachButtonSet) {
    const std::filesystem::path dir = std::filesystem::path(TABULON_RENDER_DIR) / "messages";
    std::filesystem::create_directories(dir);
    // Indexed by button set, 1 to 5, with index 0 unused; for example, set 4 must show 3 of the
    // eight buttons.
    const std::size_t shown_by_set[] = {0, 1, 2, 2, 3, 5};
    int n = 0;
    for (const message& m : every_message()) {
        ++n;
        for (int set = 1; set <= 5; ++set) {
            SCOPED_TRACE(m.text + " (set " + std::to_string(set) + ")");
            // The file name carries the message's place in every_message, so reordering the list
            // renames the shots.
            const std::filesystem::path file =
                dir / ("frmMessage-" + std::to_string(n) + "-set" + std::to_string(set) + ".png");
            std::size_t shown = 0;
            // This replaces the fixture's hook for the call. Each box is laid out and saved, read
            // back from the PNG, has its visible buttons counted and checked, and is then closed
            // by its frame.
            forms::set_modal_hook([&](forms::Form& f) {
                expect_laid_out(f, file);
                const QImage shot(QString::fromStdString(file.string()));
                auto& box = dynamic_cast<frmMessage&>(f);
                for (const forms::HostedSite* button :
                     {box.cmdok, box.cmdcancel, box.cmdyes, box.cmdno, box.cmdSkip, box.cmdskipall,
                      box.cmdOverwrite, box.CmdOverWriteAll})
                    if (button->Visible()) {
                        ++shown;
                        expect_program_button(shot, f, *button);
                    }
                forms::close_by_frame(f);
            });
            // A box closed by its frame makes show_message return 0.
            EXPECT_EQ(show_message(m.text, set, m.icon), 0);
            EXPECT_EQ(shown, shown_by_set[set]);
        }
    }
}

TEST_F(Layout, StartUpScreen) {
    frmMain m;
    m.Show();
    const std::filesystem::path file = std::filesystem::path(TABULON_RENDER_DIR) / "frmMain.png";
    expect_laid_out(m, file);
    const QImage chooser(QString::fromStdString(file.string()));
    // The shot is compared in pixels; the chooser must render at 582 by 373.
    EXPECT_EQ(chooser.size(), QSize(582, 373));
    for (const forms::HostedSite* button : {m.cmdcancel, m.cmdnext, m.cmdhelp})
        expect_program_button(chooser, m, *button);
    m.Hide();
}
