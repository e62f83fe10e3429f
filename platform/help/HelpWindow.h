#pragma once

#include "platform/help/HelpBook.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

// The window that shows a help book (HelpBook.h).
//
// Left, three tabs: "Contents" (the topics as a tree), "Index" (a text box that selects the first
// keyword starting with what is typed, above the sorted keyword list, where a keyword of several
// pages is followed by each page's topic name) and "Search" (a text box
// and a "Search" button; the topics whose text holds every word typed, or "No topics found.").
// Right, the page shown, with "Back", "Forward" and "Home" (the contents page) above it.
//
// Links between pages of the help folder open in the window; every other link (web, mail, a
// file that is not a page of the folder) goes to the desktop (QDesktopServices::openUrl) and
// the page shown stays. A link to a page of the folder that does not exist does nothing.
//
// The window is top-level and has no owner: it stays when other windows hide or close. It
// deletes itself when it is closed, so holders keep it in a QPointer.
namespace help {

class HelpWindow : public QWidget {
public:
    enum class Tab { Contents = 0, Index = 1, Search = 2 };

    HelpWindow(HelpBook book, const QString& caption);

    const HelpBook& book() const { return book_; }

    // Shows the window (restored when minimised), raises it and gives it the focus.
    void bring_to_front();

    void show_tab(Tab tab);
    Tab current_tab() const;

    // The contents page.
    void show_home();
    // The page mapped to the context number; the contents page when no page claims it.
    // Returns whether a page claimed it.
    bool show_context(std::int32_t id);
    void show_topic(const Topic& topic);

    // Follows a link of the page shown, as a click on it does.
    void follow_link(const QUrl& link);

    // The page shown (absolute), empty before the first.
    std::filesystem::path current_page() const;

    // The window's parts, for the program's tests.
    QTabWidget* tabs() const { return tabs_; }
    QTreeWidget* contents_tree() const { return contents_; }
    QLineEdit* index_box() const { return index_box_; }
    QListWidget* index_list() const { return index_list_; }
    QLineEdit* search_box() const { return search_box_; }
    QPushButton* search_button() const { return search_button_; }
    QListWidget* search_results() const { return search_results_; }
    QLabel* search_message() const { return search_message_; }
    QTextBrowser* browser() const { return browser_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* forward_button() const { return forward_; }
    QPushButton* home_button() const { return home_; }

private:
    QWidget* build_contents_tab();
    QWidget* build_index_tab();
    QWidget* build_search_tab();
    QWidget* build_page_pane();
    void show_page(const std::filesystem::path& page, const std::string& fragment);
    void select_index_entry(const QString& typed);
    void open_index_entry();
    void run_search();
    // Marks the topic of the page now shown in the contents (`source` is that page).
    void mark_current_topic(const QUrl& source);

    HelpBook book_;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* contents_ = nullptr;
    std::vector<QTreeWidgetItem*> topic_items_; // by topic number
    QLineEdit* index_box_ = nullptr;
    QListWidget* index_list_ = nullptr;
    QLineEdit* search_box_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QListWidget* search_results_ = nullptr;
    QLabel* search_message_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* forward_ = nullptr;
    QPushButton* home_ = nullptr;
};

} // namespace help
