/*
 * Checks the help pages in the folder named by TABULON_HELP_DIR against the HelpBook reader and
 * the help window's limits. Every context number from 1 to 12 must lead to exactly one titled,
 * existing page; every page must be a topic of the contents; every link, anchor and image must
 * resolve inside the folder or leave for the web or mail. Markup is held to a fixed list of tags
 * with no script, chosen keywords and searches must find their pages, and wizard pages must name
 * the step of their banner. Pages are found by scanning the folder for .html files, so a page
 * added there is checked too.
 */
#include "platform/help/HelpBook.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

// The help pages as the build ships them beside the executable.
namespace fs = std::filesystem;

namespace {

const fs::path kHelpDir = TABULON_HELP_DIR;

help::HelpBook shipped_book() {
    return help::HelpBook::open(kHelpDir / "index.html");
}

// Paths are canonical so they compare equal to the book's contents page and topic paths, and
// sorted so failures come in file-name order.
std::vector<fs::path> shipped_pages() {
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(kHelpDir))
        if (entry.path().extension() == ".html")
            pages.push_back(fs::canonical(entry.path()));
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ShippedHelp, ContextsOneToTwelveEachHaveOnePageWithATitle) {
    help::HelpBook book = shipped_book();
    for (std::int32_t id = 1; id <= 12; ++id) {
        SCOPED_TRACE(id);
        const help::Topic* topic = book.topic_for_context(id);
        ASSERT_NE(topic, nullptr);
        EXPECT_TRUE(topic->exists);
        EXPECT_FALSE(topic->info.title.empty());
    }
    // The worksheet screen's number leads to the worksheet page, the start-up screen's to the
    // start page.
    EXPECT_EQ(book.topic_for_context(8)->page.filename(), "excel_worksheets.html");
    EXPECT_EQ(book.topic_for_context(1)->page.filename(), "start.html");

    // Every page in the folder is read directly, not only those the book lists, so two pages
    // claiming one number show up here.
    std::map<std::int32_t, std::vector<std::string>> claims;
    for (const fs::path& page : shipped_pages())
        if (auto context = help::read_page(page).context)
            claims[*context].push_back(page.filename().string());
    // With two claimants the message names the first and last file of the vector.
    for (const auto& [id, pages] : claims)
        EXPECT_EQ(pages.size(), 1u)
            << "context " << id << " is claimed by " << pages.front() << " and " << pages.back();
    // Together with the loop above, twelve distinct claimed numbers means none lies outside 1 to
    // 12.
    EXPECT_EQ(claims.size(), 12u);
}

TEST(ShippedHelp, EveryPageIsATopicOfTheContents) {
    help::HelpBook book = shipped_book();
    std::set<fs::path> topics;
    for (const help::Topic& topic : book.topics()) {
        EXPECT_TRUE(topic.exists) << topic.page;
        topics.insert(topic.page);
    }
    for (const fs::path& page : shipped_pages()) {
        // The contents page itself is not a topic, so it is the one page exempt.
        if (page != book.contents_page()) {
            EXPECT_TRUE(topics.count(page)) << page << " is not in the contents";
        }
    }
}

TEST(ShippedHelp, EveryLinkAnchorAndImageResolves) {
    help::HelpBook book = shipped_book();
    const std::set<std::string> outside_schemes{"http", "https", "mailto"};
    for (const fs::path& page : shipped_pages()) {
        SCOPED_TRACE(page.filename().string());
        help::PageInfo info = help::read_page(page);
        for (const std::string& href : info.links) {
            SCOPED_TRACE(href);
            help::LinkTarget target = book.resolve(page, href);
            switch (target.kind) {
            case help::LinkKind::Page:
                if (!target.fragment.empty()) {
                    // A fragment must be one of the target page's anchors as read_page finds them.
                    auto anchors = help::read_page(target.page).anchors;
                    EXPECT_NE(std::find(anchors.begin(), anchors.end(), target.fragment),
                              anchors.end());
                }
                break;
            case help::LinkKind::External:
                // Only the web and mail leave the help; no link points at a local file.
                EXPECT_TRUE(outside_schemes.count(target.url.substr(0, target.url.find(':'))));
                break;
            case help::LinkKind::Missing:
                ADD_FAILURE() << "leads to a missing page";
                break;
            }
        }
        for (const std::string& src : info.images) {
            // weakly_canonical resolves the path even when the image is missing, so
            // is_regular_file reports it; the parent check keeps images directly in the help
            // folder, not in a sub-folder or outside.
            fs::path image = fs::weakly_canonical(page.parent_path() / src);
            EXPECT_TRUE(fs::is_regular_file(image)) << src;
            EXPECT_EQ(image.parent_path(), fs::canonical(kHelpDir)) << src;
        }
    }
}

// Pages hold only the markup the help window renders (the HTML subset of Qt's rich text, which
// browsers show alike) and no script of any kind.
TEST(ShippedHelp, PagesUseOnlyMarkupTheHelpWindowRendersAndNoScript) {
    const std::set<std::string> rendered{
        "a",     "address", "b",     "big",    "blockquote", "body", "br",    "center", "cite",
        "code",  "dd",      "dfn",   "div",    "dl",         "dt",   "em",    "font",   "h1",
        "h2",    "h3",      "h4",    "h5",     "h6",         "head", "hr",    "html",   "i",
        "img",   "kbd",     "li",    "meta",   "nobr",       "ol",   "p",     "pre",    "s",
        "samp",  "small",   "span",  "strong", "sub",        "sup",  "table", "tbody",  "td",
        "tfoot", "th",      "thead", "title",  "tr",         "tt",   "u",     "ul",     "var"};
    // The capture is the tag name after '<' and an optional '/', so closing tags are checked too;
    // <!DOCTYPE and <!-- comments start with '!' and are not matched.
    const std::regex tag("<\\s*/?\\s*([A-Za-z][A-Za-z0-9]*)");
    // Any on...= attribute inside a tag, in any case, such as onclick=.
    const std::regex event_attribute("<[^>]*\\son[a-zA-Z]+\\s*=", std::regex::icase);
    for (const fs::path& page : shipped_pages()) {
        SCOPED_TRACE(page.filename().string());
        std::string text = file_text(page);
        for (std::sregex_iterator it(text.begin(), text.end(), tag), end; it != end; ++it) {
            std::string name = (*it)[1];
            // Lowered so <P> and <p> are both looked up as p.
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            EXPECT_TRUE(rendered.count(name)) << "<" << name << ">";
        }
        EXPECT_FALSE(std::regex_search(text, event_attribute));
        // The lowered copy catches javascript: URLs and <script tags in any case.
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(lower.find("javascript:"), std::string::npos);
        EXPECT_EQ(lower.find("<script"), std::string::npos);
    }
}

TEST(ShippedHelp, KeywordsLeadToTheirPagesAndSearchFindsTheRightOnes) {
    help::HelpBook book = shipped_book();
    auto pages_of_keyword = [&](const std::string& keyword) {
        std::vector<std::string> pages;
        // Keywords are compared exactly, case included; entry.topic indexes topics().
        for (const help::IndexEntry& entry : book.index())
            if (entry.keyword == keyword)
                pages.push_back(book.topics()[entry.topic].page.filename().string());
        return pages;
    };
    using names = std::vector<std::string>;
    EXPECT_EQ(pages_of_keyword("crontab entry"), names{"schedule_sheet.html"});
    EXPECT_EQ(pages_of_keyword("Skip All"), names{"mysql_export.html"});
    EXPECT_EQ(pages_of_keyword("TABULON_HOME"), names{"unattended.html"});

    auto found = [&](const std::string& query) {
        names pages;
        // search yields indices into topics().
        for (std::size_t t : book.search(query))
            pages.push_back(book.topics()[t].page.filename().string());
        return pages;
    };
    EXPECT_EQ(found("mysqli"), names{"php_script.html"});
    EXPECT_EQ(found("Months without this day are skipped"), names{"schedule_sheet.html"});
    EXPECT_EQ(found("xylophone"), names{});
    // "schedule" is on the pages of both schedule dialogs, the sheet and the runs.
    names schedule = found("schedule");
    // Only membership is checked, so further pages mentioning the word do not fail the test.
    for (const char* page :
         {"excel_schedule.html", "mysql_schedule.html", "schedule_sheet.html", "unattended.html"})
        EXPECT_NE(std::find(schedule.begin(), schedule.end(), page), schedule.end()) << page;
}

// A wizard screen's page names the screen by the step its banner highlights
// ("The third screen", or "Step 5" where a road passes a step by).
TEST(ShippedHelp, WizardPagesNameTheStepTheirBannerShows) {
    const struct {
        const char* page;
        int step;
    } screens[] = {
        {"excel_workbook.html", 1}, {"excel_worksheets.html", 2}, {"excel_columns.html", 3},
        {"php_script.html", 4},     {"excel_conversion.html", 5}, {"mysql_connection.html", 1},
        {"mysql_tables.html", 2},   {"mysql_fields.html", 3},     {"mysql_export.html", 4},
    };
    const std::map<std::string, int> ordinals = {
        {"first", 1}, {"second", 2}, {"third", 3}, {"fourth", 4}, {"fifth", 5}};
    // The first paragraph after the h1 must open with "The <ordinal> screen" or "Step <digit>";
    // group 1 holds the ordinal word, group 2 the digit.
    const std::regex opening(R"(<h1>[^<]*</h1>\s*<p>(?:The (\w+) screen|Step (\d))\b)");
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.page);
        const std::string text = file_text(kHelpDir / screen.page);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, opening)) << "the page does not open with its step";
        // An ordinal word outside first to fifth makes at() throw, which fails the test; "Step 5"
        // yields 5 through stoi.
        const int named = m[1].matched ? ordinals.at(m[1].str()) : std::stoi(m[2].str());
        EXPECT_EQ(named, screen.step);
    }
}
