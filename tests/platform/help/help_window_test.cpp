/*
 * Drives a HelpWindow over the hand-written book as a user would and checks where it lands:
 * context numbers, the contents tree, the index, search, links within and out of the help, the
 * back, forward and home buttons, closing and placement. Each test gets a fresh fixture, with the
 * book written to a temporary folder and a window opened on its contents page. Input goes through
 * QTest to the widgets' viewports so the window's own handlers run, after bring_to_front where a
 * shown window matters.
 */
#include "platform/help/HelpWindow.h"
#include "tests/platform/help/help_fixture.h"
#include "tests/platform/help/url_catcher.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>

using help::HelpWindow;
namespace fs = std::filesystem;

namespace {

// Members initialise in declaration order, so the book's files exist before the window opens
// index.html, and folder is resolved after they are written.
struct WindowTest : ::testing::Test {
    HandWrittenBook files;
    // A QPointer turns null when the window deletes itself, so TearDown's delete does nothing
    // after ClosingTheWindowDeletesIt.
    QPointer<HelpWindow> window =
        new HelpWindow(help::HelpBook::open(files.page("index.html")), "Book Help");
    fs::path folder = fs::canonical(files.folder());

    void TearDown() override { delete window; }

    // Clicks the link whose text is `text` on the page shown, as the mouse does.
    void click_link(const QString& text) {
        QTextBrowser* browser = window->browser();
        // Only the first case-sensitive match is clicked, so the text must first occur inside the
        // wanted link; on the contents page "Gone" and "mail" each occur once.
        QTextCursor found = browser->document()->find(text, 0, QTextDocument::FindCaseSensitively);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor inside(browser->document());
        // The click lands in the middle of the match, away from the link's edges: a match over
        // positions 10 to 15 puts the cursor at 12.
        inside.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        // Scrolled into view around the cursor move, because cursorRect gives viewport coordinates
        // and the click must land on the visible link.
        browser->ensureCursorVisible();
        browser->setTextCursor(inside);
        browser->ensureCursorVisible();
        QPoint at = browser->cursorRect(inside).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
};

} // namespace

TEST_F(WindowTest, ContextNumbersShowTheirPageAndOthersTheContents) {
    window->bring_to_front();
    EXPECT_EQ(window->windowTitle(), "Book Help");
    // Context 1 is claimed by start.html through its help-context meta, whose blanks around the
    // number do not matter.
    EXPECT_TRUE(window->show_context(1));
    EXPECT_EQ(window->current_page(), folder / "start.html");
    EXPECT_EQ(window->browser()->documentTitle().simplified(), "Starting the program");
    // The contents tree marks the topic shown.
    ASSERT_NE(window->contents_tree()->currentItem(), nullptr);
    EXPECT_EQ(window->contents_tree()->currentItem()->text(0), "Starting the program");

    // No page claims 99: false comes back and the contents page is shown, which is no item of the
    // tree.
    EXPECT_FALSE(window->show_context(99));
    EXPECT_EQ(window->current_page(), folder / "index.html");
    EXPECT_EQ(window->contents_tree()->currentItem(), nullptr);
}

TEST_F(WindowTest, ContentsTreeFollowsTheNestingAndOpensATopicWhenChosen) {
    QTreeWidget* tree = window->contents_tree();
    // The web link does not become a topic, the missing page keeps its link text as it has no
    // title to read, the upper-case HREF in single quotes is still followed, and the nested list
    // becomes a child of the start topic.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Starting the program");
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Sub & page");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Gone");
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "Other page");

    window->bring_to_front();
    QTreeWidgetItem* sub = tree->topLevelItem(0)->child(0);
    // The %20 in the link names the file with a blank, and the #part fragment is kept when the
    // page opens.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(sub).center());
    EXPECT_EQ(window->current_page(), folder / "sub page.html");
    EXPECT_EQ(window->browser()->source().fragment(), "part");
}

TEST_F(WindowTest, TabsAreSelectedByName) {
    for (auto tab : {HelpWindow::Tab::Index, HelpWindow::Tab::Search, HelpWindow::Tab::Contents}) {
        window->show_tab(tab);
        EXPECT_EQ(window->current_tab(), tab);
    }
    EXPECT_EQ(window->tabs()->tabText(0), "Contents");
    EXPECT_EQ(window->tabs()->tabText(1), "Index");
    EXPECT_EQ(window->tabs()->tabText(2), "Search");
}

TEST_F(WindowTest, IndexSelectsTheFirstKeywordStartingWithWhatIsTypedAndOpensIt) {
    QListWidget* list = window->index_list();
    // Five keywords: alpha and Zeta from start.html, beta and gamma from the sub page with its
    // empty entry dropped, and Alpha from other.html; the contents page's own keyword is not
    // listed, and case does not decide the order.
    ASSERT_EQ(list->count(), 5);
    // A keyword of several pages names the page beside it.
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("alpha \u2013 Starting the program"));
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("Alpha \u2013 Other page"));
    EXPECT_EQ(list->item(2)->text(), "beta");

    window->bring_to_front();
    window->show_tab(HelpWindow::Tab::Index);
    QTest::keyClicks(window->index_box(), "G");
    // Typing matches without regard to case: "G" selects gamma at row 3, and "AL" after the
    // backspace selects alpha at row 0.
    EXPECT_EQ(list->currentRow(), 3);
    QTest::keyClick(window->index_box(), Qt::Key_Backspace);
    QTest::keyClicks(window->index_box(), "AL");
    EXPECT_EQ(list->currentRow(), 0);
    QTest::keyClicks(window->index_box(), "x");
    EXPECT_EQ(list->currentRow(), 0); // nothing starts with "alx": the selection stays
    QTest::keyClick(window->index_box(), Qt::Key_Return);
    EXPECT_EQ(window->current_page(), folder / "start.html");

    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(window->current_page(), folder / "sub page.html");
}

TEST_F(WindowTest, SearchListsTheTopicsFoundOrSaysNoneWasFound) {
    window->bring_to_front();
    window->show_tab(HelpWindow::Tab::Search);
    // "shared WORDS" matches "Shared words" on the sub page and other.html regardless of case; the
    // results show page titles, the sub page first.
    QTest::keyClicks(window->search_box(), "shared WORDS");
    QTest::mouseClick(window->search_button(), Qt::LeftButton);
    QListWidget* results = window->search_results();
    ASSERT_EQ(results->count(), 2);
    EXPECT_EQ(results->item(0)->text(), "Sub & page");
    EXPECT_EQ(results->item(1)->text(), "Other page");
    EXPECT_FALSE(window->search_message()->isVisible());
    QTest::mouseClick(results->viewport(), Qt::LeftButton, Qt::NoModifier,
                      results->visualItemRect(results->item(1)).center());
    EXPECT_EQ(window->current_page(), folder / "other.html");

    window->search_box()->clear();
    QTest::keyClicks(window->search_box(), "nowhere");
    // Return in the search box runs the search as the button does; nothing found empties the list
    // and shows the message.
    QTest::keyClick(window->search_box(), Qt::Key_Return);
    EXPECT_EQ(results->count(), 0);
    EXPECT_TRUE(window->search_message()->isVisible());
    EXPECT_EQ(window->search_message()->text(), "No topics found.");
}

TEST_F(WindowTest, LinksBetweenPagesOpenHereWithBackForwardAndHome) {
    window->bring_to_front();
    window->show_context(1);
    EXPECT_FALSE(window->back_button()->isEnabled());
    click_link("other");
    EXPECT_EQ(window->current_page(), folder / "other.html");
    EXPECT_EQ(window->browser()->source().fragment(), "end");
    EXPECT_TRUE(window->back_button()->isEnabled());

    QTest::mouseClick(window->back_button(), Qt::LeftButton);
    EXPECT_EQ(window->current_page(), folder / "start.html");
    EXPECT_TRUE(window->forward_button()->isEnabled());
    QTest::mouseClick(window->forward_button(), Qt::LeftButton);
    EXPECT_EQ(window->current_page(), folder / "other.html");
    QTest::mouseClick(window->home_button(), Qt::LeftButton);
    EXPECT_EQ(window->current_page(), folder / "index.html");

    // A link to a missing page of the folder leaves the page shown.
    click_link("Gone");
    EXPECT_EQ(window->current_page(), folder / "index.html");
}

TEST_F(WindowTest, OtherLinksGoToTheDesktopAndThePageStays) {
    // Alive to the end of the test, so every URL handed to the desktop for these schemes is
    // recorded, in click order.
    UrlCatcher desktop({"http", "mailto", "file"});
    window->bring_to_front();
    window->show_context(1);
    click_link("web");
    // ../outside.html lies outside the help folder, so it goes to the desktop as a file URL, as
    // the last expectation spells out.
    click_link("outside");
    EXPECT_EQ(window->current_page(), folder / "start.html");
    window->show_home();
    click_link("mail");
    EXPECT_EQ(window->current_page(), folder / "index.html");
    EXPECT_EQ(desktop.opened,
              (QStringList{"http://example.com/page",
                           QString::fromStdString("file://" + folder.parent_path().string() +
                                                  "/outside.html"),
                           "mailto:help@example.com"}));
}

TEST_F(WindowTest, ClosingTheWindowDeletesIt) {
    // close() only schedules the deletion; sending the posted deferred-delete events runs it now,
    // and the QPointer then reads null.
    window->bring_to_front();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(WindowTest, OpensInTheMiddleOfTheDesktop) {
    window->bring_to_front();
    // Example: a 1920-wide desktop from 0 and an 800-wide frame at left 560 give margins 560 and
    // 1919 - 1359 = 560, a difference of 0.
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(desk.contains(frame));
    // Centred within what the frame's sides may differ by.
    EXPECT_LE(std::abs((frame.left() - desk.left()) - (desk.right() - frame.right())), 4);
    EXPECT_LE(std::abs((frame.top() - desk.top()) - (desk.bottom() - frame.bottom())), 4);
}
