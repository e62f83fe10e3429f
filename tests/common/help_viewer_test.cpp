/*
 * Tests HTMLHelpViewer, which opens the book at kShippedHelp in one HelpWindow, maps context
 * numbers to pages, switches tabs, closes the window on Unload or release, and reports a missing
 * help file in a message box. The AppTest fixture supplies `messages`, the texts of the boxes
 * shown, and `home`, a scratch folder. page_shown and delete_closed_windows are the two probes
 * every test leans on: the first reads which page the window shows, the second flushes pending
 * deletions so QPointer checks can see a closed window go.
 */
#include "common/screens/HTMLHelpViewer.h"
#include "platform/help/HelpWindow.h"
#include "tests/app/app_fixture.h"
#include "tests/platform/help/help_fixture.h"
#include "tests/platform/help/url_catcher.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace fs = std::filesystem;
using help::HelpWindow;

namespace {

// Built from the TABULON_HELP_DIR build setting; the tests expect its pages to map 1 to
// start.html, 2 to mysql_connection.html, 3 to mysql_tables.html, 8 to excel_worksheets.html and
// 12 to excel_schedule.html.
const fs::path kShippedHelp = fs::path(TABULON_HELP_DIR) / "index.html";

class HelpViewer : public AppTest {
protected:
    // Only the file name is returned, so tests compare against bare page names; with no window
    // open it yields an empty string rather than dereferencing null.
    static std::string page_shown(const HTMLHelpViewer& viewer) {
        return viewer.window() ? viewer.window()->current_page().filename().string() : "";
    }
    // Closed or released windows go away through posted DeferredDelete events, and no event loop
    // runs in these tests; without this flush a QPointer to a closed window would never turn null.
    static void delete_closed_windows() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// A modal dialog with a Help button, as the schedule dialogs have one.
class Dialog : public forms::Form {
public:
    explicit Dialog(HTMLHelpViewer& viewer) : forms::Form("Dialog"), viewer_(viewer) {}
    forms::CommandButton* cmdhelp = nullptr;

protected:
    void Design() override {
        SetClientSize(4000, 2000);
        // Context 12 is also what the click asks for, and the test expects it to land on
        // excel_schedule.html.
        SetHelpContextID(12);
        cmdhelp = add<forms::CommandButton>("cmdhelp", 1200, 800, 1500, 405);
        cmdhelp->SetCaption("Help");
        cmdhelp->Click = [this] {
            viewer_.HelpFile(kShippedHelp.string());
            viewer_.ShowContext(12);
        };
    }

private:
    // Held by reference, so the viewer must outlive the dialog, as it does in the one test that
    // makes one.
    HTMLHelpViewer& viewer_;
};

// A click as the window system delivers it, through the window, where modality applies.
void system_click(QWidget* widget) {
    // QTest::mouseClick on a QWindow takes window coordinates, so the widget's centre is mapped up
    // to its top-level window.
    QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    // Sending the click to the QWindow rather than the widget lets Qt's modal blocking apply, so a
    // help window shut out by the modal dialog would drop it.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

TEST_F(HelpViewer, ShowContextOpensThePageOfTheNumberInOneWindow) {
    HTMLHelpViewer viewer;
    EXPECT_EQ(viewer.window(), nullptr);
    viewer.HelpFile(kShippedHelp.string());
    EXPECT_EQ(viewer.HelpFile(), kShippedHelp.string());
    viewer.ShowContext(8);
    ASSERT_NE(viewer.window(), nullptr);
    EXPECT_TRUE(viewer.window()->isVisible());
    EXPECT_EQ(viewer.window()->windowTitle(), "Tabulon Help");
    EXPECT_EQ(page_shown(viewer), "excel_worksheets.html");

    HelpWindow* first = viewer.window();
    viewer.ShowContext(1);
    EXPECT_EQ(viewer.window(), first);
    EXPECT_EQ(page_shown(viewer), "start.html");
    // A number that no page claims shows the contents.
    viewer.ShowContext(99);
    EXPECT_EQ(viewer.window(), first);
    EXPECT_EQ(page_shown(viewer), "index.html");
    EXPECT_EQ(viewer.LastContext(), 99);
    EXPECT_TRUE(messages.empty());
}

TEST_F(HelpViewer, ShowContentsIndexAndSearchSelectTheirTabsAndShowTheContentsPage) {
    struct Case {
        void (HTMLHelpViewer::*show)();
        HelpWindow::Tab tab;
    };
    for (Case c : {Case{&HTMLHelpViewer::ShowIndex, HelpWindow::Tab::Index},
                   Case{&HTMLHelpViewer::ShowSearch, HelpWindow::Tab::Search},
                   Case{&HTMLHelpViewer::ShowContents, HelpWindow::Tab::Contents}}) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        // A fresh viewer per case, so each show call is the one that opens the window.
        HTMLHelpViewer viewer;
        viewer.HelpFile(kShippedHelp.string());
        (viewer.*c.show)();
        ASSERT_NE(viewer.window(), nullptr);
        EXPECT_EQ(viewer.window()->current_tab(), c.tab);
        EXPECT_EQ(page_shown(viewer), "index.html");
        // On an open window they keep the page shown.
        viewer.ShowContext(3);
        (viewer.*c.show)();
        EXPECT_EQ(viewer.window()->current_tab(), c.tab);
        EXPECT_EQ(page_shown(viewer), "mysql_tables.html");
    }
    HTMLHelpViewer viewer;
    viewer.HelpFile(kShippedHelp.string());
    viewer.ShowContext(5);
    // Unlike the three tab calls, Show on an open window goes back to the contents page, here
    // leaving the page that context 5 opened.
    viewer.Show();
    EXPECT_EQ(page_shown(viewer), "index.html");
}

TEST_F(HelpViewer, UnloadClosesTheWindowOnceAndAClosedWindowIsOpenedAfresh) {
    HTMLHelpViewer viewer;
    viewer.Unload(); // no window yet: nothing happens
    viewer.HelpFile(kShippedHelp.string());
    viewer.ShowContext(1);
    // QPointer turns null when the window is deleted, which a raw pointer could not show.
    QPointer<HelpWindow> window = viewer.window();
    viewer.Unload();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(viewer.window(), nullptr);
    delete_closed_windows();
    EXPECT_TRUE(window.isNull());
    viewer.Unload();

    // The user closes the window: the viewer lets it go and opens a new one next time.
    viewer.ShowContext(2);
    window = viewer.window();
    // Closing from the window's side: the viewer must notice the deletion and hand out null
    // instead of a dangling pointer.
    window->close();
    delete_closed_windows();
    EXPECT_EQ(viewer.window(), nullptr);
    viewer.Unload();
    viewer.ShowContext(2);
    ASSERT_NE(viewer.window(), nullptr);
    EXPECT_EQ(page_shown(viewer), "mysql_connection.html");
}

TEST_F(HelpViewer, ReleasingTheViewerClosesItsWindow) {
    QPointer<HelpWindow> window;
    {
        HTMLHelpViewer viewer;
        viewer.HelpFile(kShippedHelp.string());
        // Leaving the block destroys the viewer, which must close its window so the flush below
        // deletes it.
        viewer.ShowContext(8);
        window = viewer.window();
        ASSERT_FALSE(window.isNull());
    }
    delete_closed_windows();
    EXPECT_TRUE(window.isNull());
}

TEST_F(HelpViewer, AHelpFileThatIsMissingSaysSoAndOpensNoWindow) {
    // A file in a folder that does not exist, a folder, and an empty path; each of the three show
    // calls must raise one box and open no window.
    for (fs::path missing : {home.path() / "help" / "index.html", home.path(), fs::path()}) {
        SCOPED_TRACE(missing);
        HTMLHelpViewer viewer;
        viewer.HelpFile(missing.string());
        // Cleared after HelpFile, so only the three show calls are counted: a missing file is
        // reported when something is shown, not when it is set.
        messages.clear();
        viewer.ShowContext(7);
        viewer.Show();
        viewer.ShowIndex();
        EXPECT_EQ(viewer.window(), nullptr);
        std::string text = "The help file '" + missing.string() + "' was not found.";
        EXPECT_EQ(messages, std::vector<std::string>(3, text));
    }
}

TEST_F(HelpViewer, AnotherHelpFileReplacesTheWindow) {
    HandWrittenBook other;
    HTMLHelpViewer viewer;
    viewer.HelpFile(kShippedHelp.string());
    viewer.ShowContext(1);
    QPointer<HelpWindow> first = viewer.window();
    viewer.HelpFile(other.page("index.html").string());
    viewer.ShowContext(1);
    delete_closed_windows();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(viewer.window(), nullptr);
    // Compared with the canonical path, so the window holds the resolved path of the page, not the
    // string passed in.
    EXPECT_EQ(viewer.window()->current_page(), fs::canonical(other.page("start.html")));
}

TEST_F(HelpViewer, ExternalLinksGoToTheDesktopAndThePageStays) {
    HandWrittenBook files;
    // Catches URLs of the two schemes that would go to the desktop and records them in `opened`
    // instead.
    UrlCatcher desktop({"http", "mailto"});
    HTMLHelpViewer viewer;
    viewer.HelpFile(files.page("index.html").string());
    viewer.ShowContext(1);
    viewer.window()->follow_link(QUrl("http://example.com/page"));
    viewer.window()->follow_link(QUrl("mailto:help@example.com"));
    EXPECT_EQ(desktop.opened, (QStringList{"http://example.com/page", "mailto:help@example.com"}));
    EXPECT_EQ(page_shown(viewer), "start.html");
}

TEST_F(HelpViewer, HelpFromAScreenShownModallyGivesAWindowThatTakesClicks) {
    HTMLHelpViewer viewer;
    Dialog dialog(viewer);
    QPointer<HelpWindow> window;
    std::string page_after_click;
    // The hook runs while the dialog is shown modally, so everything inside it happens with the
    // dialog blocking input.
    forms::set_modal_hook([&](forms::Form& f) {
        if (&f != &dialog)
            return;
        forms::click(*dialog.cmdhelp);
        window = viewer.window();
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(page_shown(viewer), "excel_schedule.html");
        system_click(window->home_button());
        page_after_click = page_shown(viewer);
        // Unloading ends the modal Show so the test continues past it.
        dialog.Unload();
    });
    dialog.Show(forms::ShowMode::Modal);
    EXPECT_EQ(page_after_click, "index.html");
    // The window stays open after the dialog and still takes clicks.
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    system_click(window->back_button());
    EXPECT_EQ(page_shown(viewer), "excel_schedule.html");
}

TEST_F(HelpViewer, RendersOfTheWindow) {
    fs::create_directories(TABULON_RENDER_DIR);
    const fs::path dir = TABULON_RENDER_DIR;
    HTMLHelpViewer viewer;
    viewer.HelpFile(kShippedHelp.string());
    viewer.Show();
    HelpWindow* window = viewer.window();
    ASSERT_NE(window, nullptr);
    // Each shot must match the window size and be written as a PNG into TABULON_RENDER_DIR.
    auto save = [&](const char* name) {
        QImage shot = window->grab().toImage();
        EXPECT_EQ(shot.size(), window->size());
        EXPECT_TRUE(shot.save(QString::fromStdString((dir / name).string()), "PNG"));
    };
    save("help_contents.png");

    viewer.ShowIndex();
    // Typing the prefix must select an index entry starting with it; the search for "schedule"
    // must list at least four pages.
    QTest::keyClicks(window->index_box(), "sched");
    ASSERT_NE(window->index_list()->currentItem(), nullptr);
    EXPECT_TRUE(window->index_list()->currentItem()->text().startsWith("sched"));
    save("help_index.png");

    viewer.ShowSearch();
    QTest::keyClicks(window->search_box(), "schedule");
    QTest::mouseClick(window->search_button(), Qt::LeftButton);
    EXPECT_GE(window->search_results()->count(), 4);
    save("help_search_schedule.png");

    viewer.ShowContext(12);
    save("help_context_12.png");
    EXPECT_EQ(page_shown(viewer), "excel_schedule.html");
}
