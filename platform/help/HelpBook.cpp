#include "platform/help/HelpBook.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

namespace help {

namespace fs = std::filesystem;

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

// Collapses each run of white space to one blank and drops blanks at both ends.
std::string collapse_blanks(std::string_view s) {
    std::string out;
    bool pending = false;
    for (char c : s) {
        if (is_space(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending)
            out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    out += QString::fromUcs4(&cp, 1).toStdString();
}

// The named character references help pages use; any other name is kept as written.
const std::map<std::string, char32_t, std::less<>>& named_references() {
    static const std::map<std::string, char32_t, std::less<>> names{
        {"amp", U'&'},        {"lt", U'<'},          {"gt", U'>'},         {"quot", U'"'},
        {"apos", U'\''},      {"nbsp", U'\u00A0'},   {"copy", U'\u00A9'},  {"ndash", U'\u2013'},
        {"mdash", U'\u2014'}, {"hellip", U'\u2026'}, {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'},
        {"ldquo", U'\u201C'}, {"rdquo", U'\u201D'},  {"larr", U'\u2190'},  {"rarr", U'\u2192'},
        {"times", U'\u00D7'}, {"middot", U'\u00B7'}};
    return names;
}

// Decodes character references ("&amp;", "&#8230;", "&#x2026;").
std::string decode_references(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t semi = s[i] == '&' ? s.find(';', i + 1) : std::string_view::npos;
        if (semi == std::string_view::npos || semi - i > 10) {
            out += s[i++];
            continue;
        }
        std::string_view ref = s.substr(i + 1, semi - i - 1);
        bool decoded = false;
        if (ref.size() > 1 && ref[0] == '#') {
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
                append_utf8(out, cp);
                decoded = true;
            }
        } else if (auto it = named_references().find(ref); it != named_references().end()) {
            append_utf8(out, it->second);
            decoded = true;
        }
        if (decoded)
            i = semi + 1;
        else
            out += s[i++];
    }
    return out;
}

struct Tag {
    std::string name; // lower case
    bool closing = false;
    std::map<std::string, std::string> attributes; // names lower case, values decoded

    const std::string* attribute(const std::string& key) const {
        auto it = attributes.find(key);
        return it == attributes.end() ? nullptr : &it->second;
    }
};

// Reads the attributes of a start tag from `s` (the text between the tag's name and its ">").
void read_attributes(std::string_view s, Tag& tag) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (is_space(s[i]) || s[i] == '/'))
            ++i;
        std::size_t name_start = i;
        while (i < s.size() && !is_space(s[i]) && s[i] != '=' && s[i] != '/')
            ++i;
        if (i == name_start)
            break;
        std::string name = lower_ascii(s.substr(name_start, i - name_start));
        while (i < s.size() && is_space(s[i]))
            ++i;
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && is_space(s[i]))
                ++i;
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char quote = s[i++];
                std::size_t end = s.find(quote, i);
                if (end == std::string_view::npos)
                    end = s.size();
                value = decode_references(s.substr(i, end - i));
                i = end + 1;
            } else {
                std::size_t start = i;
                while (i < s.size() && !is_space(s[i]))
                    ++i;
                value = decode_references(s.substr(start, i - start));
            }
        }
        tag.attributes.emplace(std::move(name), std::move(value));
    }
}

// Finds the end of a tag that starts at `open` ("<"), honouring quoted attribute values.
std::size_t tag_end(std::string_view html, std::size_t open) {
    char quote = 0;
    for (std::size_t i = open + 1; i < html.size(); ++i) {
        char c = html[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

bool starts_tag_name(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Walks through a page: each tag goes to on_tag, each run of text (references decoded) to
// on_text. Comments, declarations and the content of <script> and <style> are passed over.
void scan(std::string_view html, const std::function<void(const Tag&)>& on_tag,
          const std::function<void(const std::string&)>& on_text) {
    std::size_t i = 0;
    while (i < html.size()) {
        std::size_t lt = html.find('<', i);
        if (lt == std::string_view::npos)
            lt = html.size();
        if (lt > i)
            on_text(decode_references(html.substr(i, lt - i)));
        if (lt >= html.size())
            break;
        if (html.substr(lt, 4) == "<!--") {
            std::size_t end = html.find("-->", lt + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        bool closing = lt + 1 < html.size() && html[lt + 1] == '/';
        std::size_t name_start = lt + (closing ? 2 : 1);
        if (name_start >= html.size() ||
            (!starts_tag_name(html[name_start]) && html[lt + 1] != '!' && html[lt + 1] != '?')) {
            on_text("<");
            i = lt + 1;
            continue;
        }
        std::size_t gt = tag_end(html, lt);
        if (gt == std::string_view::npos)
            break;
        i = gt + 1;
        if (html[lt + 1] == '!' || html[lt + 1] == '?')
            continue;
        std::size_t name_end = name_start;
        while (name_end < gt && !is_space(html[name_end]) && html[name_end] != '/')
            ++name_end;
        Tag tag;
        tag.name = lower_ascii(html.substr(name_start, name_end - name_start));
        tag.closing = closing;
        if (!closing)
            read_attributes(html.substr(name_end, gt - name_end), tag);
        on_tag(tag);
        if (!closing && (tag.name == "script" || tag.name == "style")) {
            std::string rest = lower_ascii(html.substr(i));
            std::size_t end = rest.find("</" + tag.name);
            i = end == std::string::npos ? html.size() : i + end;
        }
    }
}

// Tags that begin a new line of text: words on either side of them never run together.
bool breaks_text(const std::string& name) {
    static const char* const names[] = {
        "address", "blockquote", "br", "dd", "div", "dl",    "dt",  "h1", "h2",
        "h3",      "h4",         "h5", "h6", "hr",  "li",    "ol",  "p",  "pre",
        "table",   "td",         "th", "tr", "ul",  "title", "body"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* n) { return name == n; });
}

std::string read_file(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (!fs::exists(status))
        throw HelpError("The help page '" + path.string() + "' does not exist");
    if (!fs::is_regular_file(status))
        throw HelpError("The help page '" + path.string() + "' is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw HelpError("The help page '" + path.string() +
                        "' cannot be read: " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        throw HelpError("The help page '" + path.string() +
                        "' cannot be read: " + std::strerror(errno));
    return content.str();
}

std::optional<std::int32_t> parse_context(const std::string& text) {
    std::string digits = trim(text);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

std::vector<std::string> split_keywords(const std::string& text) {
    std::vector<std::string> keywords;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string keyword = collapse_blanks(text.substr(start, comma - start));
        if (!keyword.empty())
            keywords.push_back(std::move(keyword));
        start = comma + 1;
    }
    return keywords;
}

std::string fold_case(const std::string& text) {
    return QString::fromStdString(text).toCaseFolded().toStdString();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
            hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string file_url(const fs::path& path, const std::string& fragment) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::strchr("/-._~", c) != nullptr;
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    if (!fragment.empty())
        url += "#" + fragment;
    return url;
}

// The scheme of an absolute link ("http" of "http://..."), empty for a relative one.
std::string scheme_of(std::string_view href) {
    std::size_t colon = href.find(':');
    if (colon == std::string_view::npos || colon < 2 || !starts_tag_name(href[0]))
        return {};
    for (std::size_t i = 1; i < colon; ++i) {
        char c = href[i];
        if (!starts_tag_name(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return lower_ascii(href.substr(0, colon));
}

// The path with symbolic links followed as far as it exists, "." and ".." taken out.
fs::path normalised(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal() : result;
}

bool is_inside(const fs::path& path, const fs::path& folder) {
    auto rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

bool is_html_page(const fs::path& path) {
    std::string ext = lower_ascii(path.extension().string());
    return (ext == ".html" || ext == ".htm") && fs::is_regular_file(path);
}

} // namespace

PageInfo read_page(const fs::path& page) {
    std::string html = read_file(page);
    PageInfo info;
    std::string title;
    std::string body;
    bool in_title = false;
    bool in_head = false;
    scan(
        html,
        [&](const Tag& tag) {
            if (tag.name == "title") {
                in_title = !tag.closing;
            } else if (tag.name == "head") {
                in_head = !tag.closing;
            } else if (!tag.closing && tag.name == "meta") {
                const std::string* name = tag.attribute("name");
                const std::string* content = tag.attribute("content");
                if (name && content && lower_ascii(*name) == "help-context")
                    info.context = parse_context(*content);
                if (name && content && lower_ascii(*name) == "keywords")
                    info.keywords = split_keywords(*content);
            } else if (!tag.closing && tag.name == "a") {
                if (const std::string* href = tag.attribute("href"))
                    info.links.push_back(*href);
                if (const std::string* name = tag.attribute("name"))
                    info.anchors.push_back(*name);
            } else if (!tag.closing && tag.name == "img") {
                if (const std::string* src = tag.attribute("src"))
                    info.images.push_back(*src);
            }
            if (!tag.closing)
                if (const std::string* id = tag.attribute("id"))
                    info.anchors.push_back(*id);
            if (breaks_text(tag.name) && !in_title && !in_head)
                body += ' ';
        },
        [&](const std::string& text) {
            if (in_title)
                title += text;
            else if (!in_head)
                body += text;
        });
    info.title = collapse_blanks(title);
    info.text = collapse_blanks(info.title + " " + body);
    return info;
}

HelpBook HelpBook::open(const fs::path& contents_page) {
    HelpBook book;
    book.contents_ = normalised(contents_page);
    book.folder_ = book.contents_.parent_path();
    std::string html = read_file(book.contents_);

    int depth = 0;
    std::optional<std::string> open_href;
    std::string link_text;
    auto add_topic = [&](const std::string& href, const std::string& text) {
        LinkTarget target = book.resolve(book.contents_, href);
        if (target.kind == LinkKind::External)
            return;
        Topic topic;
        topic.page = target.page;
        topic.fragment = target.fragment;
        topic.level = std::max(0, depth - 1);
        topic.name = collapse_blanks(text);
        if (target.kind == LinkKind::Page) {
            try {
                topic.info = read_page(topic.page);
                topic.exists = true;
                if (!topic.info.title.empty())
                    topic.name = topic.info.title;
            } catch (const HelpError&) {
                topic.exists = false;
            }
        }
        book.topics_.push_back(std::move(topic));
    };
    scan(
        html,
        [&](const Tag& tag) {
            if (tag.name == "ul" || tag.name == "ol") {
                depth += tag.closing ? -1 : 1;
                depth = std::max(depth, 0);
            } else if (tag.name == "a") {
                if (open_href)
                    add_topic(*open_href, link_text);
                open_href.reset();
                link_text.clear();
                if (!tag.closing)
                    if (const std::string* href = tag.attribute("href"))
                        open_href = *href;
            }
        },
        [&](const std::string& text) {
            if (open_href)
                link_text += text;
        });
    if (open_href)
        add_topic(*open_href, link_text);

    for (std::size_t t = 0; t < book.topics_.size(); ++t) {
        bool first_of_page = std::none_of(
            book.topics_.begin(), book.topics_.begin() + static_cast<std::ptrdiff_t>(t),
            [&](const Topic& other) { return other.page == book.topics_[t].page; });
        if (!first_of_page)
            continue;
        for (const std::string& keyword : book.topics_[t].info.keywords)
            book.index_.push_back(IndexEntry{keyword, t});
    }
    std::stable_sort(book.index_.begin(), book.index_.end(),
                     [](const IndexEntry& a, const IndexEntry& b) {
                         return fold_case(a.keyword) < fold_case(b.keyword);
                     });
    return book;
}

const Topic* HelpBook::topic_for_context(std::int32_t id) const {
    for (const Topic& topic : topics_)
        if (topic.info.context == id)
            return &topic;
    return nullptr;
}

std::vector<std::size_t> HelpBook::search(std::string_view query) const {
    std::vector<std::string> words;
    std::istringstream in{fold_case(std::string(query))};
    for (std::string word; in >> word;)
        words.push_back(word);
    std::vector<std::size_t> found;
    if (words.empty())
        return found;
    std::vector<fs::path> pages_found;
    for (std::size_t t = 0; t < topics_.size(); ++t) {
        const Topic& topic = topics_[t];
        if (!topic.exists ||
            std::find(pages_found.begin(), pages_found.end(), topic.page) != pages_found.end())
            continue;
        std::string text = fold_case(topic.info.text);
        bool all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
            return text.find(word) != std::string::npos;
        });
        if (all) {
            found.push_back(t);
            pages_found.push_back(topic.page);
        }
    }
    return found;
}

LinkTarget HelpBook::resolve(const fs::path& from, std::string_view href) const {
    std::string link = trim(href);
    LinkTarget target;
    std::string scheme = scheme_of(link);
    std::string location = link;
    if (!scheme.empty() && scheme != "file") {
        target.kind = LinkKind::External;
        target.url = link;
        return target;
    }
    if (scheme == "file") {
        location = link.substr(5);
        if (location.rfind("//", 0) == 0) {
            std::size_t path_start = location.find('/', 2);
            location = path_start == std::string::npos ? "/" : location.substr(path_start);
        }
    }
    std::size_t hash = location.find('#');
    if (hash != std::string::npos) {
        target.fragment = percent_decode(location.substr(hash + 1));
        location.resize(hash);
    }
    if (std::size_t query = location.find('?'); query != std::string::npos)
        location.resize(query);
    std::string path_text = percent_decode(location);
    fs::path path;
    if (path_text.empty())
        path = from;
    else if (path_text.front() == '/')
        path = path_text;
    else
        path = from.parent_path() / path_text;
    path = normalised(path);

    if (is_inside(path, folder_) && is_html_page(path)) {
        target.kind = LinkKind::Page;
        target.page = path;
    } else if (is_inside(path, folder_) && !fs::exists(path)) {
        target.kind = LinkKind::Missing;
        target.page = path;
    } else {
        target.kind = LinkKind::External;
        target.url = file_url(path, target.fragment);
    }
    return target;
}

} // namespace help
