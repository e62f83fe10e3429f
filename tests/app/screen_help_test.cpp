// Help on every screen of the program, as a user asks for it: the Help button clicked and F1
// pressed on the screen's window open the help window at the page of the screen's topic, and
// that page names every control of the screen by the text the screen shows. Dialogs are shown
// modally, as the program shows them.

#include "app/screens/frmMain.h"
#include "app_fixture.h"
#include "common/screens/HTMLHelpViewer.h"
#include "common/screens/frmConn.h"
#include "common/screens/frmSaveConnection.h"
#include "excel_to_mysql/screens/myform1.h"
#include "excel_to_mysql/screens/myform2.h"
#include "excel_to_mysql/screens/myform3.h"
#include "excel_to_mysql/screens/myform4.h"
#include "excel_to_mysql/screens/myform5.h"
#include "excel_to_mysql/screens/myformExcelTasks.h"
#include "excel_to_php/screens/frmphp4.h"
#include "mysql_to_excel/screens/Form2.h"
#include "mysql_to_excel/screens/Form3.h"
#include "mysql_to_excel/screens/Form4.h"
#include "mysql_to_excel/screens/form1.h"
#include "mysql_to_excel/screens/form2a.h"
#include "mysql_to_excel/screens/frmzephtasks.h"
#include "platform/forms/Application.h"
#include "platform/forms/Hosted.h"
#include "platform/help/HelpWindow.h"
#include "tests/support/layout_shot.h"
#include "tests/support/wizard_fixture.h"

#include <QApplication>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <functional>
#include <set>

namespace {

struct screen_help {
    const char* screen;
    std::function<forms::Form&()> instance;
    bool modal;
    // 0: the screen has no help context, and F1 does nothing on it.
    std::int32_t context;
    // The title of the screen's page.
    const char* topic;
    // Controls whose text the program fills in while the screen is used.
    std::set<std::string> filled_in;
};

// Test names and failures name the screen.
void PrintTo(const screen_help& row, std::ostream* out) {
    *out << row.screen;
}

const std::vector<screen_help>& screens() {
    static const std::vector<screen_help> table{
        {"frmMain", frmMain_instance, false, 1, "Starting Tabulon", {}},
        {"form1", form1_instance, false, 2, "Connection and database", {}},
        {"Form2",
         Form2_instance,
         false,
         3,
         "Choosing the tables",
         {"lblTablesCount", "lblSelectedTables"}},
        {"form2a", form2a_instance, false, 4, "Choosing the fields", {}},
        {"Form3", Form3_instance, false, 5, "Target workbook and export", {}},
        {"Form4",
         Form4_instance,
         false,
         0,
         "Finish (MySQL to Excel)",
         {"lblFinish", "lblConverted", "lblSkipped"}},
        {"frmzephtasks", frmzephtasks_instance, true, 6, "Scheduling an export", {"lblduration"}},
        {"myform1", myform1_instance, false, 7, "Workbook and connection", {}},
        {"myform2",
         myform2_instance,
         false,
         8,
         "Choosing the worksheets",
         {"lblTablesCount", "lblSelectedTables"}},
        {"myform3", myform3_instance, false, 9, "Choosing the columns", {}},
        {"myform4", myform4_instance, false, 10, "Conversion options", {}},
        {"frmphp4", frmphp4_instance, false, 11, "Writing the PHP script", {}},
        {"myformExcelTasks",
         myformExcelTasks_instance,
         true,
         12,
         "Scheduling an Excel conversion",
         {"lblduration"}},
        {"myform5", myform5_instance, false, 0, "Finish (Excel to MySQL)", {"lblFinish"}},
        {"frmSaveConnection",
         frmSaveConnection_instance,
         true,
         0,
         "Saved connections",
         {"lblUser", "lblHost", "lblPort"}},
        {"frmConn", frmConn_instance, true, 0, "Workbook and connection", {"lblMessage"}},
    };
    return table;
}

// Blanks at either end of a label's text show as nothing.
std::string without_outer_blanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text a control shows as its own: captions of labels, buttons, tick boxes and round
// buttons; none for boxes, lists, pictures and the progress bars.
std::optional<std::string> shown_text(forms::Control& control) {
    if (auto* label = dynamic_cast<forms::Label*>(&control))
        return without_outer_blanks(label->Caption());
    if (auto* button = dynamic_cast<forms::CommandButton*>(&control))
        return button->Caption();
    if (auto* box = dynamic_cast<forms::CheckBox*>(&control))
        return box->Caption();
    if (auto* option = dynamic_cast<forms::OptionButton*>(&control))
        return option->Caption();
    if (auto* frame = dynamic_cast<forms::Frame*>(&control))
        return frame->Caption();
    if (auto* hosted = dynamic_cast<forms::HostedSite*>(&control)) {
        try {
            return hosted->Caption();
        } catch (const forms::MemberNotFound&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The page shown in the help window as a reader sees it, on one line.
std::string page_text() {
    std::string text = help_viewer().window()->browser()->toPlainText().toStdString();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

class ScreenHelp : public AppTest, public ::testing::WithParamInterface<screen_help> {
protected:
    static void SetUpTestSuite() {
        // The screens host the progress bar from a component registry of this program's own.
        wizard::install_test_components();
    }

    void SetUp() override {
        AppTest::SetUp();
        is_direct_mode = true;
        forms::set_help_file(forms::shipped_file("help/index.html").string());
        forms::set_help_key_handler(show_screen_help);
    }
    void TearDown() override {
        help_viewer().Unload();
        forms::set_help_key_handler(nullptr);
        AppTest::TearDown();
    }

    // Help and then F1 on the screen showing, each from a closed help window.
    void ask_for_help(forms::Form& screen) {
        const screen_help& row = GetParam();
        EXPECT_EQ(screen.HelpContextID(), row.context);
        if (row.context != 0) {
            forms::click(*screen.control("cmdhelp"));
            expect_topic_shown("Help");
            expect_controls_named(screen);
            help_viewer().Unload();
            ASSERT_EQ(help_viewer().window(), nullptr);
        }

        screen.window()->activateWindow();
        forms::DoEvents();
        ASSERT_EQ(QApplication::activeWindow(), screen.window());
        QTest::keyClick(screen.window(), Qt::Key_F1);
        if (row.context == 0) {
            EXPECT_EQ(help_viewer().window(), nullptr) << "F1 opened help on " << row.screen;
            return;
        }
        expect_topic_shown("F1");
        save_render();
    }

    // The help window as F1 left it, to look at: build/renders/help_on_<screen>.png.
    void save_render() {
        help::HelpWindow* window = help_viewer().window();
        ASSERT_NE(window, nullptr);
        std::filesystem::create_directories(TABULON_RENDER_DIR);
        const std::string name = std::string("help_on_") + GetParam().screen + ".png";
        const std::filesystem::path path = std::filesystem::path(TABULON_RENDER_DIR) / name;
        EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString(path.string()), "PNG"));
    }

    void expect_topic_shown(const char* by) {
        SCOPED_TRACE(by);
        help::HelpWindow* window = help_viewer().window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->browser()->documentTitle().toStdString(), GetParam().topic);
    }

    // Every text the screen shows on its controls stands in its page as the screen shows it.
    void expect_controls_named(forms::Form& screen) {
        const screen_help& row = GetParam();
        const std::string page = page_text();
        for (const auto& control : screen.controls()) {
            if (!control->Visible() || row.filled_in.count(control->Name()))
                continue;
            const std::optional<std::string> text = shown_text(*control);
            if (text && !text->empty()) {
                EXPECT_NE(page.find(*text), std::string::npos)
                    << "the page \"" << row.topic << "\" does not name " << control->Name()
                    << " as the screen shows it: \"" << *text << "\"";
            }
        }
    }

    // Shows the screen as the program shows it (a dialog modally) and runs check on it while it
    // shows; no message box comes up meanwhile.
    void show_and_check(const std::function<void(forms::Form&)>& check) {
        const screen_help& row = GetParam();
        forms::Form& screen = row.instance();
        bool shown = false;
        if (row.modal) {
            forms::set_modal_hook([&](forms::Form& f) {
                if (f.Name() == row.screen) {
                    shown = true;
                    check(f);
                } else if (auto* text = dynamic_cast<forms::Label*>(f.control("lblMessage"))) {
                    messages.push_back(text->Caption());
                }
                if (f.Visible())
                    forms::close_by_frame(f);
            });
            screen.Show(forms::ShowMode::Modal);
        } else {
            screen.Show();
            shown = true;
            check(screen);
            screen.Hide();
        }
        EXPECT_TRUE(shown);
        EXPECT_TRUE(messages.empty());
    }

    // Opens the page of a screen without a help context, as the contents lead to it.
    void open_topic_page() {
        help_viewer().HelpFile(forms::help_file());
        help_viewer().ShowContents();
        help::HelpWindow* window = help_viewer().window();
        ASSERT_NE(window, nullptr);
        for (const help::Topic& topic : window->book().topics())
            if (topic.name == GetParam().topic) {
                window->show_topic(topic);
                return;
            }
        FAIL() << "no topic \"" << GetParam().topic << "\" in the contents";
    }
};

TEST_P(ScreenHelp, HelpAndF1OpenTheScreensPageWhichNamesEveryControl) {
    show_and_check([&](forms::Form& f) {
        ask_for_help(f);
        if (GetParam().context == 0) {
            open_topic_page();
            expect_controls_named(f);
        }
    });
}

// Each screen as a person sees it: every text fits its box and nothing lies outside the window
// (build/renders/screen_<screen>.png to look at); the frame a screen of fixed size has (no
// maximise button; a dialog has no minimise button either); Escape closes a dialog as its close
// box does and does nothing on a screen.
TEST_P(ScreenHelp, IsLaidOutFramedAndTakesEscapeAsItsKind) {
    const screen_help& row = GetParam();
    show_and_check([&](forms::Form& f) {
        expect_laid_out(f, std::filesystem::path(TABULON_RENDER_DIR) /
                               (std::string("screen_") + row.screen + ".png"));
        const Qt::WindowFlags flags = f.window()->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), !row.modal);
        f.window()->activateWindow();
        forms::DoEvents();
        QTest::keyClick(f.window(), Qt::Key_Escape);
        EXPECT_EQ(f.Visible(), !row.modal);
    });
}

// The finish screen's Help asks the shell to open the help file; the shell shows the program's
// own help file in the help window, as the program sets it up at start.
TEST_F(ScreenHelp, TheShellShowsTheProgramsHelpFileInTheHelpWindow) {
    forms::set_help_file_viewer(show_help_file);
    std::vector<std::filesystem::path> desktop;
    forms::set_shell_open_hook([&](const std::filesystem::path& path) {
        desktop.push_back(path);
        return true;
    });
    myform5& finish = myform5_instance();
    finish.Show();
    forms::click(*finish.cmdhelp);
    forms::set_shell_open_hook(nullptr);
    forms::set_help_file_viewer(nullptr);
    EXPECT_TRUE(desktop.empty());
    ASSERT_NE(help_viewer().window(), nullptr);
    EXPECT_TRUE(help_viewer().window()->isVisible());
    EXPECT_EQ(help_viewer().window()->current_page().filename(), "index.html");
    finish.Hide();
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ScreenHelp, ::testing::ValuesIn(screens()),
                         [](const ::testing::TestParamInfo<screen_help>& info) {
                             return std::string(info.param.screen);
                         });

} // namespace
