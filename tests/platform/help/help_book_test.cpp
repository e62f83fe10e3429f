/*
 * Checks help::HelpBook against a small book of pages written by the HandWrittenBook fixture: its
 * contents list, context numbers, keyword index, page reading, word search and link resolution,
 * and the error for a contents page that cannot be read. Each test builds a fresh fixture folder
 * and opens the book from its index.html, so a test that rewrites a page, as the context test
 * does, leaves the others untouched. Paths are compared after fs::canonical, because that is the
 * form the book reports them in.
 */
#include "platform/help/HelpBook.h"
#include "tests/platform/help/help_fixture.h"

#include <gtest/gtest.h>

using help::HelpBook;
using help::LinkKind;
namespace fs = std::filesystem;

TEST(HelpBook, ContentsListsTheLinkedPagesInOrderWithTheirLevels) {
    HandWrittenBook files;
    HelpBook book = HelpBook::open(files.page("index.html"));
    EXPECT_EQ(book.folder(), fs::canonical(files.folder()));
    EXPECT_EQ(book.contents_page(), fs::canonical(files.page("index.html")));

    struct Expected {
        std::string name;
        std::string file;
        std::string fragment;
        int level;
        bool exists;
    };
    // The title names a topic; a missing page keeps its link's text; the web link and the
    // mail link are no topics.
    std::vector<Expected> expected{{"Starting the program", "start.html", "", 0, true},
                                   {"Sub & page", "sub page.html", "part", 1, true},
                                   {"Gone", "missing.html", "", 0, false},
                                   {"Other page", "other.html", "", 0, true}};
    // Four topics are expected from the links of index.html; asserting the size first keeps the
    // indexed loop below from reading past the end of topics().
    ASSERT_EQ(book.topics().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const help::Topic& topic = book.topics()[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(topic.name, expected[i].name);
        // Even the missing page gets a path inside the folder, so a topic points at a file whether
        // or not that file exists.
        EXPECT_EQ(topic.page, fs::canonical(files.folder()) / expected[i].file);
        EXPECT_EQ(topic.fragment, expected[i].fragment);
        EXPECT_EQ(topic.level, expected[i].level);
        EXPECT_EQ(topic.exists, expected[i].exists);
    }
}

TEST(HelpBook, ContextNumbersMapToTheFirstPageClaimingThem) {
    HandWrittenBook files;
    HelpBook book = HelpBook::open(files.page("index.html"));
    // An ASSERT rather than an EXPECT, because the next line dereferences the returned pointer.
    ASSERT_NE(book.topic_for_context(1), nullptr);
    EXPECT_EQ(book.topic_for_context(1)->page.filename(), "start.html");
    // "sub page.html" and "other.html" both claim 2: the first in contents order has it.
    ASSERT_NE(book.topic_for_context(2), nullptr);
    EXPECT_EQ(book.topic_for_context(2)->page.filename(), "sub page.html");
    // Zero, and a number no page claims, both give no topic.
    EXPECT_EQ(book.topic_for_context(0), nullptr);
    EXPECT_EQ(book.topic_for_context(12), nullptr);

    // A context value with trailing text is not taken as a number, so the page gets no context;
    // the book is reopened because the first one read the old file, and topics()[3] is other.html
    // in contents order.
    files.write("other.html", R"(<meta name="help-context" content="3x"><title>T</title>)");
    HelpBook again = HelpBook::open(files.page("index.html"));
    EXPECT_FALSE(again.topics()[3].info.context.has_value());
}

TEST(HelpBook, IndexIsSortedByKeywordIgnoringCaseThenInContentsOrder) {
    HandWrittenBook files;
    HelpBook book = HelpBook::open(files.page("index.html"));
    std::vector<std::pair<std::string, std::string>> entries;
    // Entries hold a topic index, not a path, so the file name is looked up through topics().
    for (const help::IndexEntry& e : book.index())
        entries.emplace_back(e.keyword, book.topics()[e.topic].page.filename().string());
    // The contents page's own keywords are not in the index; empty keywords are dropped.
    std::vector<std::pair<std::string, std::string>> expected{{"alpha", "start.html"},
                                                              {"Alpha", "other.html"},
                                                              {"beta", "sub page.html"},
                                                              {"gamma", "sub page.html"},
                                                              {"Zeta", "start.html"}};
    // "alpha" and "Alpha" tie when case is ignored, so contents order breaks the tie: start.html
    // comes before other.html.
    EXPECT_EQ(entries, expected);
}

TEST(HelpBook, PagesGiveTheirTitleLinksAnchorsImagesAndReadableText) {
    HandWrittenBook files;
    help::PageInfo page = help::read_page(files.page("start.html"));
    EXPECT_EQ(page.title, "Starting the program");
    EXPECT_EQ(page.context, 1);
    // Zeta before alpha shows that read_page leaves a page's keywords unsorted; only the index
    // sorts them.
    EXPECT_EQ(page.keywords, (std::vector<std::string>{"Zeta", "alpha"}));
    // Links are listed as written and unresolved, in-page, outside and web links alike.
    EXPECT_EQ(page.links, (std::vector<std::string>{"other.html#end", "#top", "../outside.html",
                                                    "http://example.com/page"}));
    EXPECT_EQ(page.anchors, (std::vector<std::string>{"top", "details"}));
    EXPECT_EQ(page.images, std::vector<std::string>{"pictures/logo.png"});
    EXPECT_NE(page.text.find("Starting the program"), std::string::npos);
    EXPECT_NE(page.text.find("The schedule of the day."), std::string::npos);
    EXPECT_NE(page.text.find("one two"), std::string::npos);
    EXPECT_NE(page.text.find("Greek & Latin: \xC3\x84rger <tag> \xE2\x86\x92 arrows"),
              std::string::npos);
    // Script, style, comment and hidden content must stay out of the text, which also keeps it out
    // of search.
    for (const char* hidden : {"scriptword", "styleword", "commentword", "hidden"})
        EXPECT_EQ(page.text.find(hidden), std::string::npos) << hidden;

    // Both a missing file and a folder make read_page throw HelpError.
    EXPECT_THROW(help::read_page(files.page("missing.html")), help::HelpError);
    EXPECT_THROW(help::read_page(files.page("pictures")), help::HelpError);
}

TEST(HelpBook, SearchFindsPagesHoldingEveryWordIgnoringCase) {
    HandWrittenBook files;
    HelpBook book = HelpBook::open(files.page("index.html"));
    auto found = [&](const std::string& query) {
        std::vector<std::string> names;
        for (std::size_t t : book.search(query))
            names.push_back(book.topics()[t].page.filename().string());
        return names;
    };
    using names = std::vector<std::string>;
    EXPECT_EQ(found("SCHEDULE"), names{"start.html"});
    // Results come in contents order, so sub page.html comes before other.html.
    EXPECT_EQ(found("shared words"), (names{"sub page.html", "other.html"}));
    // Spaces around and between the words of a query are ignored.
    EXPECT_EQ(found("  shared   TOO "), names{"other.html"});
    EXPECT_EQ(found("shared schedule"), names{});
    EXPECT_EQ(found("\xC3\xA4RGER"), names{"start.html"});
    EXPECT_EQ(found("<tag>"), names{"start.html"});
    // "onetwo" does not match the text "one two", so words are not joined across spaces.
    EXPECT_EQ(found("onetwo"), names{});
    EXPECT_EQ(found("scriptword"), names{});
    EXPECT_EQ(found("Sub & page"), names{"sub page.html"});
    // An empty or blank query finds nothing rather than every page.
    EXPECT_EQ(found(""), names{});
    EXPECT_EQ(found("   "), names{});
}

TEST(HelpBook, LinksResolveToPagesOfTheFolderOrGoOutside) {
    HandWrittenBook files;
    HelpBook book = HelpBook::open(files.page("index.html"));
    fs::path folder = fs::canonical(files.folder());
    fs::path from = folder / "start.html";
    struct Case {
        std::string href;
        LinkKind kind;
        std::string page; // within the folder, for Page and Missing
        std::string fragment;
        std::string url; // for External
    };
    // A relative link that climbs out of the folder becomes a file URL built from the canonical
    // folder's parent.
    std::string outside = "file://" + folder.parent_path().string() + "/outside.html";
    // The cases show the rules: surrounding spaces and the query string are dropped, %20 is
    // decoded, "./pictures/../" is collapsed, a file URL into the folder counts as a page, a
    // non-HTML file in the folder stays external, and a scheme is recognised in any case.
    std::vector<Case> cases{
        {"other.html", LinkKind::Page, "other.html", "", ""},
        {"other.html#end", LinkKind::Page, "other.html", "end", ""},
        {"  other.html?x=1#end ", LinkKind::Page, "other.html", "end", ""},
        {"#top", LinkKind::Page, "start.html", "top", ""},
        {"sub%20page.html#part", LinkKind::Page, "sub page.html", "part", ""},
        {"./pictures/../other.html", LinkKind::Page, "other.html", "", ""},
        {"file://" + folder.string() + "/other.html#end", LinkKind::Page, "other.html", "end", ""},
        {"nothere.html", LinkKind::Missing, "nothere.html", "", ""},
        {"../outside.html", LinkKind::External, "", "", outside},
        {"pictures/logo.png", LinkKind::External, "", "",
         "file://" + folder.string() + "/pictures/logo.png"},
        {"http://example.com/a?b=1", LinkKind::External, "", "", "http://example.com/a?b=1"},
        {"HTTPS://example.com/", LinkKind::External, "", "", "HTTPS://example.com/"},
        {"mailto:help@example.com", LinkKind::External, "", "", "mailto:help@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        help::LinkTarget target = book.resolve(from, c.href);
        EXPECT_EQ(target.kind, c.kind);
        // External targets are checked only by url, the others only by page and fragment.
        if (c.kind == LinkKind::External) {
            EXPECT_EQ(target.url, c.url);
        } else {
            EXPECT_EQ(target.page, folder / c.page);
            EXPECT_EQ(target.fragment, c.fragment);
        }
    }
}

TEST(HelpBook, AContentsPageThatCannotBeReadIsAnError) {
    HandWrittenBook files;
    // A missing file and a folder both fail, and the message must name the file.
    for (const char* name : {"nothing.html", "pictures"}) {
        SCOPED_TRACE(name);
        try {
            HelpBook::open(files.page(name));
            // Reached only when open did not throw.
            ADD_FAILURE() << "opened";
        } catch (const help::HelpError& e) {
            EXPECT_NE(std::string(e.what()).find(files.page(name).filename().string()),
                      std::string::npos)
                << e.what();
        }
    }
}
