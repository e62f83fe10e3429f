#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A help book: a folder of HTML pages opened through one contents page. Reading a book needs no
// window system; the help window (HelpWindow.h) shows what the book finds.
//
// How the pages say what they are:
//   - The contents page lists the topics: every link on it that leads to a page of the help
//     folder is a topic, in the order of the page; the nesting of the lists (<ul>, <ol>) around
//     a link gives the topic's level. Links elsewhere (http, mailto, files outside the folder)
//     are not topics.
//   - A page's <title> is its topic's name.
//   - <meta name="help-context" content="N"> maps the context number N to the page.
//   - <meta name="keywords" content="a, b"> lists the page's index keywords.
//
// Lifetime and order of calls: HelpBook::open reads the contents page and every topic page once;
// afterwards the book answers from memory and never touches the files again, so a page edited
// later shows its new text in the window but keeps its old index and search entries until the
// book is opened again.
namespace help {

// A help file or page that cannot be read; what() names the file and the reason.
class HelpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one page holds, as the book reads it. Texts are UTF-8 with character references
// decoded and runs of white space collapsed to one blank.
struct PageInfo {
    std::string title;
    std::optional<std::int32_t> context;
    std::vector<std::string> keywords;
    std::vector<std::string> links;   // href of every <a>, in page order, as written
    std::vector<std::string> anchors; // every id and <a name>: what a "#fragment" can reach
    std::vector<std::string> images;  // src of every <img>, as written
    std::string text;                 // what a reader sees: the title, then the body's text
};

// Reads one page. Throws HelpError when the file does not exist or cannot be read. A page with
// markup this reader does not know is read as far as it goes; it never fails for its content.
PageInfo read_page(const std::filesystem::path& page);

struct Topic {
    std::string name;           // the page's title; the link's text when the page has none
    std::filesystem::path page; // absolute and normalised
    std::string fragment;       // the anchor the contents link names, empty for none
    int level = 0;              // 0 for a topic at the top of the contents
    bool exists = false;        // false when the contents link names a page that is missing
    PageInfo info;              // empty when the page is missing
};

struct IndexEntry {
    std::string keyword;
    std::size_t topic = 0; // into HelpBook::topics()
};

// Where a link of a help page leads.
enum class LinkKind {
    Page,     // a page of the help folder: `page` and `fragment`
    External, // anything else (a web address, mail, a file that is not a page of the folder):
              // `url`, absolute, for the desktop to open
    Missing,  // a page inside the help folder that does not exist: `page`
};

struct LinkTarget {
    LinkKind kind = LinkKind::Missing;
    std::filesystem::path page;
    std::string fragment;
    std::string url;
};

class HelpBook {
public:
    // Opens the book whose contents page is `contents_page`; its folder is the help folder.
    // Throws HelpError when the contents page cannot be read. A topic page that is missing or
    // unreadable stays in the contents (exists false) under its link's text.
    static HelpBook open(const std::filesystem::path& contents_page);

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& contents_page() const { return contents_; }

    // The topics in contents order.
    const std::vector<Topic>& topics() const { return topics_; }

    // The topic whose page claims the context number (the first in contents order when several
    // do); nullptr when no page claims it.
    const Topic* topic_for_context(std::int32_t id) const;

    // One entry per keyword and page, sorted by keyword ignoring case, then in contents order.
    const std::vector<IndexEntry>& index() const { return index_; }

    // The topics whose text holds every blank-separated word of `query`, ignoring case, in
    // contents order, each page once. A query without words finds nothing.
    std::vector<std::size_t> search(std::string_view query) const;

    // Where `href`, written on the page `from`, leads. Relative links resolve against the
    // folder of `from` and may carry "%XX" escapes; "#name" alone stays on `from`. A link
    // with a scheme (http:, mailto:, file:) is External unless it is a file: link to a page of
    // the help folder.
    LinkTarget resolve(const std::filesystem::path& from, std::string_view href) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path contents_;
    std::vector<Topic> topics_;
    std::vector<IndexEntry> index_;
};

} // namespace help
