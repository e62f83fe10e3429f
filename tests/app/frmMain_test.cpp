/*
 * Drives the start-up chooser frmMain as a user does: its layout on load, its help, the labels
 * that pick a conversion road, Next and Back between it and each road's first screen, the exit
 * question, and a start with a task name whose file is missing. The fixture's modal hook answers
 * the message boxes, and its end hook takes the place of the program ending.
 */
#include "app/screens/frmMain.h"
#include "app_fixture.h"
#include "common/screens/HTMLHelpViewer.h"
#include "excel_to_mysql/screens/myform1.h"
#include "mysql_to_excel/screens/form1.h"
#include "platform/forms/FileSystem.h"
#include "platform/help/HelpWindow.h"

#include <QApplication>
#include <QTest>

using namespace forms;

class FrmMain : public AppTest {};

// The loaded screen is checked for its caption, scale size, fonts and positions, and for optLumo
// being the choice made by default.
TEST_F(FrmMain, ChooserLoadsWithDirectConversionSelected) {
    frmMain m;
    m.Show();
    ASSERT_TRUE(m.Visible());
    EXPECT_EQ(m.Caption(), "Tabulon");
    EXPECT_FLOAT_EQ(m.ScaleWidth(), 8730);
    EXPECT_FLOAT_EQ(m.ScaleHeight(), 5595);
    EXPECT_TRUE(m.optLumo->Value());
    EXPECT_FALSE(m.optPHP->Value());
    EXPECT_FALSE(m.optZeph->Value());
    EXPECT_EQ(m.Label1->Caption(), "Convert Excel To MySQL directly");
    EXPECT_EQ(m.Label1->Font().Name, "Lucida Sans Unicode");
    EXPECT_TRUE(m.Label1->Font().Bold);
    EXPECT_FLOAT_EQ(m.Label1->Font().Size, 14.25f);
    EXPECT_EQ(m.Label5->Font().Name, "MS Sans Serif");
    EXPECT_EQ(m.Label6->Font().Name, "Arial");
    EXPECT_EQ(m.cmdnext->Caption(), "Next");
    EXPECT_FLOAT_EQ(m.cmdnext->Left(), 2280);
    EXPECT_FLOAT_EQ(m.cmdhelp->Top(), 5040);
    EXPECT_FLOAT_EQ(m.optZeph->Width(), 255);
    EXPECT_FALSE(ended_with);
}

TEST_F(FrmMain, HelpAndTheHelpKeyOpenTheStartPage) {
    frmMain m;
    m.Show();
    // Every activation puts the help file and the context number in place: the shipped
    // pages, found beside the program when the program folder has none.
    EXPECT_EQ(forms::help_file(), (forms::exe_folder() / "help" / "index.html").string());
    EXPECT_TRUE(forms::FileExists(forms::help_file()));
    EXPECT_EQ(m.HelpContextID(), 1);

    // Clicking Help shows the help file set at activation, opened at start.html.
    click(*m.cmdhelp);
    EXPECT_EQ(help_viewer().HelpFile(), forms::help_file());
    ASSERT_NE(help_viewer().window(), nullptr);
    EXPECT_TRUE(help_viewer().window()->isVisible());
    EXPECT_EQ(help_viewer().window()->current_page().filename(), "start.html");
    // Unload drops the help window, so the F1 check below starts with it closed.
    help_viewer().Unload();
    EXPECT_EQ(help_viewer().window(), nullptr);

    // The user brings the screen back to the front and presses F1 there.
    forms::set_help_key_handler(show_screen_help);
    m.window()->activateWindow();
    DoEvents();
    // This makes sure the chooser is the active window before F1 is sent, so the key is taken as
    // pressed on this screen.
    ASSERT_EQ(QApplication::activeWindow(), m.window());
    QTest::keyClick(m.window(), Qt::Key_F1);
    // The handler is removed right after the key press, so only this key reaches show_screen_help.
    forms::set_help_key_handler(nullptr);
    ASSERT_NE(help_viewer().window(), nullptr);
    EXPECT_EQ(help_viewer().window()->current_page().filename(), "start.html");
    help_viewer().Unload();
    EXPECT_TRUE(messages.empty());
}

TEST_F(FrmMain, EachHeadingAndDescriptionSelectsItsOption) {
    frmMain m;
    m.Show();
    struct Case {
        Label* label;
        OptionButton* option;
    };
    // Each heading and each description selects one of the three options; the sum check shows that
    // exactly one option stays set after each click.
    const Case cases[] = {{m.Label4, m.optZeph}, {m.Label1, m.optLumo}, {m.lblphp, m.optPHP},
                          {m.Label6, m.optZeph}, {m.Label3, m.optLumo}, {m.Label2, m.optPHP}};
    for (const auto& c : cases) {
        click(*c.label);
        EXPECT_TRUE(c.option->Value()) << c.label->Name();
        int selected = m.optLumo->Value() + m.optPHP->Value() + m.optZeph->Value();
        EXPECT_EQ(selected, 1) << c.label->Name();
    }
    // The two note labels have no handler.
    click(*m.Label5);
    // The last case left optPHP set, so its staying set shows that these two clicks changed
    // nothing.
    click(*m.Label7);
    EXPECT_TRUE(m.optPHP->Value());
}

TEST_F(FrmMain, NextOpensTheChosenRoadAndBackReturns) {
    // The shared instance is used because the roads' Back buttons return to it; a local frmMain
    // would not come back.
    frmMain& m = frmMain_instance();
    m.Show();
    click(*m.cmdnext); // nothing touched: the direct road
    EXPECT_EQ(conversion_direction, 1);
    EXPECT_TRUE(is_direct_mode);
    EXPECT_FALSE(m.Visible());
    EXPECT_TRUE(m.IsLoaded());
    myform1& excel = myform1_instance();
    EXPECT_TRUE(excel.Visible());
    EXPECT_TRUE(excel.connect->Visible());

    click(*excel.cmdback);
    EXPECT_TRUE(m.Visible());
    EXPECT_FALSE(excel.Visible());

    // After Back the chooser keeps its state, so the next choice is made on the same instance.
    click(*m.optZeph);
    click(*m.cmdnext);
    EXPECT_EQ(conversion_direction, 0);
    EXPECT_TRUE(is_direct_mode);
    EXPECT_FALSE(m.Visible());
    form1& export_road = form1_instance();
    EXPECT_TRUE(export_road.Visible());
    click(*export_road.cmdback);
    EXPECT_TRUE(m.Visible());
    EXPECT_FALSE(export_road.Visible());
    EXPECT_TRUE(m.optZeph->Value()); // the choice left on it

    // The PHP road after the export road leaves the direction at 0; its first
    // screen opens no connection.
    click(*m.optPHP);
    click(*m.cmdnext);
    EXPECT_EQ(conversion_direction, 0);
    EXPECT_FALSE(is_direct_mode);
    EXPECT_TRUE(excel.Visible());
    EXPECT_FALSE(excel.connect->Visible());
    EXPECT_FALSE(excel.cmddisconnect->Visible());
    click(*excel.cmdback);
    EXPECT_TRUE(m.Visible());
    // Puts the shared chooser back to its default choice and hides it, so later tests that use it
    // start from there.
    click(*m.optLumo);
    m.Hide();
    EXPECT_FALSE(ended_with);
}

TEST_F(FrmMain, CancelAndClosingAskBeforeEnding) {
    frmMain m;
    m.Show();
    struct Case {
        bool by_frame;
        std::string answer; // "" closes the question by its frame
        bool ends;
    };
    // Only the Yes answer ends the program, with status 0. No, or closing the question by its
    // frame, leaves the program running. In every case the chooser stays loaded, because ending
    // goes through the end hook.
    const Case cases[] = {{false, "cmdno", false}, {true, "cmdno", false},  {false, "", false},
                          {true, "", false},       {false, "cmdyes", true}, {true, "cmdyes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.by_frame ? "frame " : "Cancel ") + c.answer);
        forms::set_end_hook([this](int status) { ended_with = status; });
        ended_with.reset();
        messages.clear();
        answer = c.answer;
        if (c.by_frame)
            close_by_frame(m);
        else
            click(*m.cmdcancel);
        EXPECT_EQ(messages, std::vector<std::string>{"Do you really want to exit!? "});
        EXPECT_EQ(ended_with.has_value(), c.ends);
        if (c.ends) {
            EXPECT_EQ(*ended_with, 0);
        }
        EXPECT_TRUE(m.IsLoaded());
    }
}

TEST_F(FrmMain, TaskNameWhoseFileIsMissingShowsTheNoticeAndNoScreen) {
    // The whole name, blanks included, is one argument. Show finds no file for it, shows the
    // notice through the fixture's hook and ends with 1 without showing the chooser.
    set_command_line("no such task");
    frmMain m;
    m.Show();
    EXPECT_EQ(messages, std::vector<std::string>{"command line is not correct "});
    ASSERT_TRUE(ended_with);
    EXPECT_EQ(*ended_with, 1);
    EXPECT_FALSE(m.Visible());
}
