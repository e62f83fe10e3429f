#pragma once

#include <cstddef>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <zip.h>

// Reading and changing the parts of an existing package: their XML as documents whatever the
// namespace prefixes, part names from relationship targets. A part that cannot be read or
// parsed is damage (WorkbookError Damaged).

namespace workbook::ooxml {

// A part that cannot be read or parsed: "The workbook is damaged: <what>."
[[noreturn]] void damaged(const std::string& what);

// An element's name without its namespace prefix, and the prefix with its ":" ("" for none).
std::string_view local_name(const pugi::xml_node& n);
std::string prefix_of(const pugi::xml_node& n);

// The first child of `parent` of that local name, or an empty node.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local);

// The first attribute of `node` whose local name is `local`, whatever its prefix, as the readers
// take attributes.
pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view local);

// The prefix (with ":") that `root` declares for a namespace, or "" when it is the default.
std::optional<std::string> declared_prefix(const pugi::xml_node& root, std::string_view ns);

// A document as the text of a part (no indentation).
std::string serialize(const pugi::xml_document& doc);

// A part name from a relationship target, relative to the folder of the part that has the
// relationship ("xl/") or absolute ("/xl/...").
std::string resolve_part(const std::string& folder, const std::string& target);

// "xl/workbook.xml" -> "xl/"; and its relationships part, "xl/_rels/workbook.xml.rels".
std::string folder_of(const std::string& part);
std::string rels_of(const std::string& part);

// Reads a part a piece at a time.
class EntryReader {
public:
    EntryReader(zip_t* za, const std::string& name)
        : name_(name), file_(zip_fopen(za, name.c_str(), ZIP_FL_NOCASE)) {
        if (!file_)
            damaged("the part " + name + " cannot be read");
    }
    ~EntryReader() { zip_fclose(file_); }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Appends up to `n` more bytes to `out`; false at the end of the part.
    bool read(std::string& out, std::size_t n = 1 << 16) {
        const std::size_t had = out.size();
        out.resize(had + n);
        const zip_int64_t got = zip_fread(file_, out.data() + had, n);
        if (got < 0)
            damaged("the part " + name_ + " cannot be read");
        out.resize(had + static_cast<std::size_t>(got));
        return got > 0;
    }

private:
    std::string name_;
    zip_file_t* file_;
};

// A start tag on its own as an element, to read and change its attributes.
pugi::xml_node parse_tag(pugi::xml_document& doc, std::string tag);

// An element as text, and its start tag alone, closed as an empty element or not.
std::string node_text(const pugi::xml_node& n);
std::string tag_text(const pugi::xml_node& n, bool empty);

} // namespace workbook::ooxml
