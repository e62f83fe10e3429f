/*
 * Builds the window around a HelpBook it owns and keeps every widget in step with the page shown.
 * Tree rows and list rows carry their topic's number under kTopicRole, so a click leads straight
 * back to book_.topics(). Each way to a page (contents, index, search, context, home, links) ends
 * in show_page, which only sets the browser's source. The browser then reports the new source to
 * mark_current_topic, and its clicked links go through follow_link and HelpBook::resolve, because
 * the browser does not open links itself.
 */
#include "platform/help/HelpWindow.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace help {

namespace fs = std::filesystem;

namespace {

// Item data role that holds a topic's position in book_.topics(), stored as qulonglong.
constexpr int kTopicRole = Qt::UserRole;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Reads back the topic number that the index and search builders store on each list item.
std::size_t topic_of(const QListWidgetItem* item) {
    return item->data(kTopicRole).value<qulonglong>();
}

} // namespace

HelpWindow::HelpWindow(HelpBook book, const QString& caption) : book_(std::move(book)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);

    tabs_ = new QTabWidget;
    tabs_->addTab(build_contents_tab(), "Contents");
    tabs_->addTab(build_index_tab(), "Index");
    tabs_->addTab(build_search_tab(), "Search");

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(tabs_);
    splitter->addWidget(build_page_pane());
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({330, 630});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(splitter);

    // It opens in the middle of the desktop and leaves a tenth of it free
    // around it at least, room for the window's frame.
    resize(960, 640);
    // Without a primary screen the window keeps 960x640 at its default place. On a 1024x600
    // desktop it becomes 921x540 and moves to x 51, y 30 from the desktop's corner.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        resize(std::min(width(), desk.width() * 9 / 10),
               std::min(height(), desk.height() * 9 / 10));
        move(desk.x() + (desk.width() - width()) / 2, desk.y() + (desk.height() - height()) / 2);
    }
}

QWidget* HelpWindow::build_contents_tab() {
    contents_ = new QTreeWidget;
    contents_->setHeaderHidden(true);
    contents_->setColumnCount(1);
    // parents[k] is the latest item at level k; resizing to `level` before the push drops the
    // deeper levels.
    std::vector<QTreeWidgetItem*> parents; // the last item of each level
    const auto& topics = book_.topics();
    for (std::size_t t = 0; t < topics.size(); ++t) {
        // A level that skips ahead is clamped: levels 0 then 2 put the second topic at level 1,
        // under the first.
        std::size_t level = std::min<std::size_t>(topics[t].level, parents.size());
        auto* item =
            level == 0 ? new QTreeWidgetItem(contents_) : new QTreeWidgetItem(parents[level - 1]);
        item->setText(0, qs(topics[t].name));
        item->setData(0, kTopicRole, qulonglong(t));
        parents.resize(level);
        parents.push_back(item);
        // Pushed in topic order, so topic_items_[t] is topic t's item, as mark_current_topic
        // expects.
        topic_items_.push_back(item);
    }
    contents_->expandAll();
    // Fires for clicks and keys alike; mark_current_topic blocks this signal so marking a row does
    // not navigate again.
    connect(contents_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            show_topic(book_.topics()[item->data(0, kTopicRole).value<qulonglong>()]);
    });
    return contents_;
}

QWidget* HelpWindow::build_index_tab() {
    auto* tab = new QWidget;
    index_box_ = new QLineEdit;
    index_list_ = new QListWidget;
    const auto& index = book_.index();
    for (std::size_t i = 0; i < index.size(); ++i) {
        QString text = qs(index[i].keyword);
        // The index is sorted ignoring case, so entries of one keyword are adjacent and the two
        // neighbours decide whether it is shared.
        auto same_keyword = [&](std::size_t j) {
            return j < index.size() && qs(index[j].keyword).compare(text, Qt::CaseInsensitive) == 0;
        };
        if ((i > 0 && same_keyword(i - 1)) || same_keyword(i + 1))
            text += QString::fromUtf8(" \u2013 ") + qs(book_.topics()[index[i].topic].name);
        // One row per index entry in index order, so row i is index[i], which select_index_entry
        // relies on.
        auto* item = new QListWidgetItem(text, index_list_);
        item->setToolTip(text);
        item->setData(kTopicRole, qulonglong(index[i].topic));
    }
    // textEdited fires only for typing, not for text set by code.
    connect(index_box_, &QLineEdit::textEdited, this, &HelpWindow::select_index_entry);
    connect(index_box_, &QLineEdit::returnPressed, this, &HelpWindow::open_index_entry);
    connect(index_list_, &QListWidget::itemClicked, this, &HelpWindow::open_index_entry);
    connect(index_list_, &QListWidget::itemActivated, this, &HelpWindow::open_index_entry);

    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel("Type the keyword to find:"));
    layout->addWidget(index_box_);
    layout->addWidget(index_list_);
    return tab;
}

QWidget* HelpWindow::build_search_tab() {
    auto* tab = new QWidget;
    search_box_ = new QLineEdit;
    search_button_ = new QPushButton("Search");
    search_results_ = new QListWidget;
    search_message_ = new QLabel("No topics found.");
    // Stays hidden until a search finds no topic.
    search_message_->hide();
    connect(search_box_, &QLineEdit::returnPressed, this, &HelpWindow::run_search);
    connect(search_button_, &QPushButton::clicked, this, &HelpWindow::run_search);
    connect(search_results_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { show_topic(book_.topics()[topic_of(item)]); });
    connect(search_results_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { show_topic(book_.topics()[topic_of(item)]); });

    auto* row = new QHBoxLayout;
    row->addWidget(search_box_);
    row->addWidget(search_button_);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel("Type the words to search for:"));
    layout->addLayout(row);
    layout->addWidget(search_message_);
    layout->addWidget(search_results_);
    return tab;
}

QWidget* HelpWindow::build_page_pane() {
    auto* pane = new QWidget;
    back_ = new QPushButton("Back");
    forward_ = new QPushButton("Forward");
    home_ = new QPushButton("Home");
    back_->setEnabled(false);
    forward_->setEnabled(false);
    browser_ = new QTextBrowser;
    // With both off, every click reaches follow_link and HelpBook::resolve instead of the
    // browser's own navigation.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::follow_link);
    // The buttons follow the browser's history, so they start disabled and enable themselves after
    // the first navigation.
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::mark_current_topic);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(home_, &QPushButton::clicked, this, &HelpWindow::show_home);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addWidget(home_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
    return pane;
}

void HelpWindow::bring_to_front() {
    // showNormal restores a minimised window; a plain show would leave it minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void HelpWindow::show_tab(Tab tab) {
    // Tab values equal the order in which the constructor adds the tabs.
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

HelpWindow::Tab HelpWindow::current_tab() const {
    return static_cast<Tab>(tabs_->currentIndex());
}

void HelpWindow::show_home() {
    show_page(book_.contents_page(), {});
}

bool HelpWindow::show_context(std::int32_t id) {
    const Topic* topic = book_.topic_for_context(id);
    // An unclaimed number still shows something, the contents page, and reports false.
    if (!topic) {
        show_home();
        return false;
    }
    show_topic(*topic);
    return true;
}

void HelpWindow::show_topic(const Topic& topic) {
    // A topic whose page is missing leaves the page shown as it is.
    if (topic.exists)
        show_page(topic.page, topic.fragment);
}

void HelpWindow::show_page(const fs::path& page, const std::string& fragment) {
    QUrl url = QUrl::fromLocalFile(qs(page.string()));
    // The fragment is set only when there is one, so a plain page gets a URL without '#'.
    if (!fragment.empty())
        url.setFragment(qs(fragment));
    browser_->setSource(url);
}

void HelpWindow::follow_link(const QUrl& link) {
    // Before any page is shown, links resolve as if written on the contents page.
    fs::path from = current_page().empty() ? book_.contents_page() : current_page();
    // FullyEncoded keeps the "%XX" escapes that resolve decodes itself.
    LinkTarget target = book_.resolve(from, link.toString(QUrl::FullyEncoded).toStdString());
    switch (target.kind) {
    case LinkKind::Page:
        show_page(target.page, target.fragment);
        break;
    case LinkKind::External:
        QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(target.url)));
        break;
    // A missing page of the folder leaves the page shown and opens nothing.
    case LinkKind::Missing:
        break;
    }
}

fs::path HelpWindow::current_page() const {
    QUrl source = browser_->source();
    // A source that is not a local file counts as no page.
    if (!source.isLocalFile())
        return {};
    return fs::path(source.toLocalFile().toStdString());
}

void HelpWindow::select_index_entry(const QString& typed) {
    QString wanted = typed.trimmed();
    // Blank typing keeps the current selection.
    if (wanted.isEmpty())
        return;
    const auto& index = book_.index();
    for (std::size_t i = 0; i < index.size(); ++i) {
        // The first keyword that starts with the typed text wins; its row has the same number,
        // since rows mirror the index.
        if (qs(index[i].keyword).startsWith(wanted, Qt::CaseInsensitive)) {
            auto* item = index_list_->item(static_cast<int>(i));
            index_list_->setCurrentItem(item);
            index_list_->scrollToItem(item, QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

void HelpWindow::open_index_entry() {
    // Enter, a click or an activation opens the selected entry; with no selection nothing happens.
    if (QListWidgetItem* item = index_list_->currentItem())
        show_topic(book_.topics()[topic_of(item)]);
}

void HelpWindow::run_search() {
    // Old results go first; the message shows only when the new search found nothing.
    search_results_->clear();
    std::vector<std::size_t> found = book_.search(search_box_->text().toStdString());
    for (std::size_t t : found) {
        auto* item = new QListWidgetItem(qs(book_.topics()[t].name), search_results_);
        item->setData(kTopicRole, qulonglong(t));
    }
    search_message_->setVisible(found.empty());
}

void HelpWindow::mark_current_topic(const QUrl& source) {
    // Pages compare without fragments, so the first topic of the page in contents order is marked,
    // whatever anchor was followed.
    fs::path page =
        source.isLocalFile() ? fs::path(source.toLocalFile().toStdString()) : fs::path();
    const auto& topics = book_.topics();
    QTreeWidgetItem* item = nullptr;
    for (std::size_t t = 0; t < topics.size() && !item; ++t)
        if (topics[t].page == page)
            item = topic_items_[t];
    // Blocks currentItemChanged, which would otherwise call show_topic and set the source again,
    // possibly with another fragment.
    QSignalBlocker quiet(contents_);
    contents_->setCurrentItem(item);
    // A page no topic lists leaves no row marked or selected.
    if (!item)
        contents_->clearSelection();
}

} // namespace help
