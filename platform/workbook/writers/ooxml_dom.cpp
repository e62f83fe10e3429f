#include "platform/workbook/writers/ooxml_dom.h"

#include "platform/workbook/readers/Readers.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace workbook::ooxml {

[[noreturn]] void damaged(const std::string& what) {
    detail::throw_damaged(what);
}

std::string_view local_name(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string prefix_of(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local) {
    for (auto c : parent.children())
        if (local_name(c) == local)
            return c;
    return {};
}

pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view local) {
    for (auto a : node.attributes()) {
        std::string_view name = a.name();
        const auto colon = name.rfind(':');
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local)
            return a;
    }
    return {};
}

// The prefix (with ":") that `root` declares for a namespace, or "" when it is the default.
std::optional<std::string> declared_prefix(const pugi::xml_node& root, std::string_view ns) {
    for (auto a : root.attributes()) {
        std::string_view name = a.name();
        if (a.value() != ns)
            continue;
        if (name == "xmlns")
            return std::string();
        if (name.substr(0, 6) == "xmlns:")
            return std::string(name.substr(6)) + ":";
    }
    return std::nullopt;
}

std::string serialize(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    // The writer leaves a carriage return in a text as it is, and a reader takes it for part
    // of a line end: written as a reference, it reads back (a raw one stands nowhere else).
    const std::string raw = out.str();
    std::string text;
    text.reserve(raw.size());
    for (const char c : raw) {
        if (c == '\r')
            text += "&#13;";
        else
            text += c;
    }
    return text;
}

// A part name from a relationship target, relative to the folder of the part that has the
// relationship ("xl/") or absolute ("/xl/...").
std::string resolve_part(const std::string& folder, const std::string& target) {
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string seg = path.substr(at, slash - at);
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string folder_of(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string rels_of(const std::string& part) {
    return folder_of(part) + "_rels/" + part.substr(folder_of(part).size()) + ".rels";
}

// A start tag on its own as an element, to read and change its attributes.
pugi::xml_node parse_tag(pugi::xml_document& doc, std::string tag) {
    if (tag.size() >= 2 && tag[tag.size() - 2] != '/')
        tag.insert(tag.size() - 1, "/");
    if (!doc.load_buffer(tag.data(), tag.size()))
        damaged("a sheet holds a tag that is no well-formed XML");
    return doc.document_element();
}

std::string node_text(const pugi::xml_node& n) {
    std::ostringstream out;
    n.print(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// The start tag of element `n`, closed as an empty element or not.
std::string tag_text(const pugi::xml_node& n, bool empty) {
    std::string text = node_text(n);
    while (!text.empty() && (text.back() == '>' || text.back() == '/' || text.back() == ' '))
        text.pop_back();
    return text + (empty ? "/>" : ">");
}

} // namespace workbook::ooxml
