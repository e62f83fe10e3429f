#include "platform/workbook/writers/ooxml_kept_sheet.h"

#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/readers/Readers.h"
#include "platform/workbook/writers/xml_text.h"
#include "platform/workbook/xml/XmlScanner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <expat.h>
#include <map>
#include <memory>
#include <type_traits>

namespace workbook::ooxml {
namespace {

using Restyle = std::function<int(int, const HeaderStyle&)>;
using Styled = std::map<std::uint32_t, HeaderStyle>; // 0-based column -> header style

// The 0-based column of a cell reference ("C7" -> 2), or nullopt without one.
std::optional<std::uint32_t> column_of(std::string_view ref) {
    std::uint32_t column = 0;
    std::size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i)
        column = column * 26 + static_cast<std::uint32_t>(std::toupper(ref[i]) - 'A' + 1);
    if (i == 0 || column == 0)
        return std::nullopt;
    return column - 1;
}

std::string cell_ref(std::uint32_t column) {
    std::string out;
    append_column_name(out, column);
    return out + "1";
}

// The columns given a fill or a border: their first-row cells get a format.
Styled styled_columns(const SheetEdits* edits) {
    Styled styled;
    if (edits)
        for (const auto& [column, style] : edits->header_style)
            if (style.fill_rgb >= 0 || style.thin_border)
                styled.emplace(column, style);
    return styled;
}

using Span = std::pair<std::size_t, std::size_t>; // bytes of a part, from and to

// A number attribute's value, whatever the locale; `ok` tells whether it was one.
double number_of(const std::string& text, bool& ok) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    ok = error == std::errc{} && end == text.data() + text.size();
    return value;
}

// Where the elements that an edit of a kept sheet concerns stand in its part, as the readers'
// XML scanner takes the part apart: the start tags of its view, its used range, its default
// widths and its cells, its whole column list and the first element of its cells (the whole of
// it when it is row 1). The scan stops at the start of the cells, or, when `first_row`, once the
// first row is passed.
class SheetPlaces final : public detail::XmlHandler {
public:
    explicit SheetPlaces(bool first_row) : want_row_(first_row) {}

    // Where the tag of the element being started or ended stands, as the parser tells.
    std::function<Span()> tag;
    std::optional<Span> view, dimension, format, cols, data, first, first_row;
    std::optional<std::size_t> data_close;                // where the cells' end tag begins
    std::optional<std::string> default_width, base_width; // sheetFormatPr's attributes

    void start(std::string_view name, const char** atts) override {
        const int depth = depth_++;
        if (depth == 1) {
            child_ = name;
            if (name == "dimension" && !dimension)
                dimension = tag();
            else if (name == "sheetFormatPr" && !format) {
                format = tag();
                if (const char* w = detail::attribute(atts, "defaultColWidth"))
                    default_width = w;
                if (const char* w = detail::attribute(atts, "baseColWidth"))
                    base_width = w;
            } else if (name == "cols" && !cols_from_)
                cols_from_ = tag().first;
            else if (name == "sheetData" && !data) {
                data = tag();
                stop = !want_row_;
            }
        } else if (depth == 2 && child_ == "sheetViews" && name == "sheetView" && !view) {
            view = tag();
        } else if (depth == 2 && child_ == "sheetData" && data && !first) {
            first = tag();
            const char* r = detail::attribute(atts, "r");
            if (name != "row" || (r && detail::row_index(r) != 0))
                stop = true;
        }
    }

    void end(std::string_view name) override {
        const int depth = --depth_;
        if (depth == 1 && name == "cols" && cols_from_ && !cols)
            cols.emplace(*cols_from_, tag().second);
        else if (depth == 1 && name == "sheetData" && data) {
            data_close = tag().first;
            stop = true;
        } else if (depth == 2 && child_ == "sheetData" && first && !first_row) {
            first_row.emplace(first->first, tag().second);
            stop = true;
        }
    }

    void text(const char*, std::size_t) override {}

private:
    bool want_row_;
    int depth_ = 0;
    std::string child_; // the root's child being read
    std::optional<std::size_t> cols_from_;
};

// Expat takes apart a part in another encoding than UTF-8, as it does for the readers. Its byte
// indexes count the part's own bytes; an empty element's end comes without bytes of its own.
struct ExpatPlaces {
    XML_Parser parser;
    SheetPlaces& places;
    Span last{0, 0};
    bool doctype = false;

    Span tag() {
        const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
        const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(parser));
        if (count > 0)
            last = {at, at + count};
        return last;
    }
    static void start(void* self, const XML_Char* name, const XML_Char** atts) {
        auto& e = *static_cast<ExpatPlaces*>(self);
        e.places.start(local_part(name), atts);
        if (e.places.stop)
            XML_StopParser(e.parser, XML_FALSE);
    }
    static void end(void* self, const XML_Char* name) {
        auto& e = *static_cast<ExpatPlaces*>(self);
        e.places.end(local_part(name));
        if (e.places.stop)
            XML_StopParser(e.parser, XML_FALSE);
    }
    static void doctype_start(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto& e = *static_cast<ExpatPlaces*>(self);
        e.doctype = true;
        XML_StopParser(e.parser, XML_FALSE);
    }
    static std::string_view local_part(const char* name) {
        const std::string_view n(name);
        const auto colon = n.rfind(':');
        return colon == std::string_view::npos ? n : n.substr(colon + 1);
    }
};

// A part that cannot be taken apart as far as an edit needs: damage when the edit must change
// it (its widths or header formats), else it is left as it is (false).
bool left_as_it_is(bool must, const std::string& part, const std::string& why) {
    if (must)
        damaged("the part " + part + " " + why);
    return false;
}

// The part scanned by expat from its start, `text` holding the bytes read so far. A part in an
// encoding whose characters are not one byte each where ASCII's are (UTF-16, UTF-32) is left as
// it is: what an edit writes into a part is ASCII and UTF-8.
bool scan_with_expat(EntryReader& reader, const std::string& part, SheetPlaces& places,
                     std::string& text, bool must) {
    if (!text.empty() && (text[0] == '\0' || static_cast<unsigned char>(text[0]) >= 0xFE ||
                          (text.size() > 1 && text[1] == '\0')))
        return left_as_it_is(must, part, "is in an encoding an edit cannot write");
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> owner(
        XML_ParserCreate(nullptr), XML_ParserFree);
    XML_Parser parser = owner.get();
    if (!parser)
        throw std::bad_alloc();
    ExpatPlaces expat{parser, places};
    places.tag = [&] { return expat.tag(); };
    XML_SetUserData(parser, &expat);
    XML_SetElementHandler(parser, ExpatPlaces::start, ExpatPlaces::end);
    XML_SetStartDoctypeDeclHandler(parser, ExpatPlaces::doctype_start);
    std::size_t fed = 0;
    bool failed = false;
    do {
        failed = XML_Parse(parser, text.data() + fed, static_cast<int>(text.size() - fed),
                           XML_FALSE) != XML_STATUS_OK;
        fed = text.size();
    } while (!failed && reader.read(text));
    if (expat.doctype)
        return left_as_it_is(must, part, "holds a document type declaration");
    if (failed && !places.stop)
        return left_as_it_is(must, part,
                             std::string("is not well-formed XML (") +
                                 XML_ErrorString(XML_GetErrorCode(parser)) + ")");
    return true;
}

// Scans a part through `places` as far as they ask, by the readers' XML scanner (or by expat for
// another encoding than UTF-8), appending the bytes read to `text`. A part that is not XML that
// far is damage when the edit `must` change it; else it is left as it is (false), as it is when
// it cannot be read: copied, it reads as it read.
bool scan_part(EntryReader& reader, const std::string& part, SheetPlaces& places, std::string& text,
               bool must) {
    detail::XmlScanner scanner(places);
    places.tag = [&] { return Span{scanner.tag_begin(), scanner.tag_end()}; };
    try {
        while (!places.stop) {
            const std::size_t had = text.size();
            if (!reader.read(text))
                break;
            scanner.feed(text.data() + had, text.size() - had);
        }
    } catch (const detail::XmlScanError& e) {
        if (e.kind() == detail::XmlScanError::Kind::OtherEncoding)
            return scan_with_expat(reader, part, places, text, must);
        return left_as_it_is(must, part, std::string("is not well-formed XML (") + e.what() + ")");
    } catch (const WorkbookError& e) {
        if (must)
            throw;
        return false;
    }
    return true;
}

// The start of a kept sheet's part as it is rewritten: its text up to the start tag of its
// cells, read on to the end of its first row where that row changes. Changes to the text
// before the cells are gathered and made at the end, so that the places found stay right.
class SheetStart {
public:
    // `must`: the edit changes the sheet's widths or header formats; `first_row`: the latter.
    SheetStart(zip_t* za, const std::string& part, bool must, bool first_row)
        : part_(part), reader_(za, part), places_(first_row), must_(must) {}

    // Reads up to the start tag of the cells (and past the first row when it was asked for);
    // false when the part has no cells or is left as it is (scan_part).
    bool find_cells();
    // The sheet's view is selected or not.
    void select_view(bool selected);
    // Reads the list of column widths, where there is one.
    void read_columns();
    // Columns get their own widths: a range that holds an edited column is split around it.
    void set_widths(const std::map<std::uint32_t, double>& widths);
    // The used range grows to hold the formatted cells of row 1.
    void grow_dimension(const Styled& styled);
    // The first row's cells of the styled columns get their formats, cells added where the
    // row has none (and the row where the sheet has none).
    void restyle_first_row(const Styled& styled, const Restyle& restyle);

    // The new start and where the original goes on; nullopt when nothing changed.
    std::optional<KeptSheetEdit> result() const;

private:
    bool change_tag(const std::optional<Span>& at,
                    const std::function<bool(pugi::xml_node)>& change);
    bool style_cells(pugi::xml_node row, int row_style, const Styled& styled,
                     const Restyle& restyle) const;
    int column_style(std::uint32_t column) const;
    std::string slice(const Span& at) const { return text_.substr(at.first, at.second - at.first); }
    bool data_empty() const { return text_[places_.data->second - 2] == '/'; }

    std::string part_;
    EntryReader reader_;
    SheetPlaces places_;
    bool must_;
    std::string text_; // the part as far as it was read
    std::map<std::size_t, std::pair<std::size_t, std::string>> changes_; // from -> to, new text
    std::string prefix_; // the cells' namespace prefix

    pugi::xml_document cols_doc_;
    pugi::xml_node cols_;

    std::size_t at_ = 0;     // the original goes on from here
    std::size_t row_at_ = 0; // where the first row (changed or new) goes
    std::string row_text_;
};

bool SheetStart::find_cells() {
    if (!scan_part(reader_, part_, places_, text_, must_) || !places_.data)
        return false;
    const std::string tag = slice(*places_.data);
    const std::string name = tag.substr(1, tag.find_first_of(" \t\r\n/>") - 1);
    const auto colon = name.find(':');
    prefix_ = colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
    at_ = row_at_ = places_.data->second;
    return true;
}

// Changes the start tag at `at`: `change` gets it as an element and returns whether it changed
// it. False when there is no such tag or it stays as it was.
bool SheetStart::change_tag(const std::optional<Span>& at,
                            const std::function<bool(pugi::xml_node)>& change) {
    if (!at)
        return false;
    pugi::xml_document doc;
    const std::string tag = slice(*at);
    const auto node = parse_tag(doc, tag);
    if (!change(node))
        return false;
    changes_[at->first] = {at->second, tag_text(node, tag[tag.size() - 2] == '/')};
    return true;
}

void SheetStart::select_view(bool selected) {
    change_tag(places_.view, [&](pugi::xml_node view) {
        if (view.attribute("tabSelected").as_bool() == selected)
            return false;
        view.remove_attribute("tabSelected");
        if (selected)
            view.prepend_attribute("tabSelected") = "1";
        return true;
    });
}

void SheetStart::read_columns() {
    if (!places_.cols)
        return;
    const std::string fragment = slice(*places_.cols);
    if (!cols_doc_.load_buffer(fragment.data(), fragment.size()))
        damaged("the part " + part_ + " has a column list that is no well-formed XML");
    cols_ = cols_doc_.document_element();
}

void SheetStart::set_widths(const std::map<std::uint32_t, double>& widths) {
    if (!cols_)
        cols_ = cols_doc_.append_child((prefix_ + "cols").c_str());
    for (const auto& [column, width] : widths) {
        const unsigned k = column + 1;
        pugi::xml_node col;
        pugi::xml_node after;
        for (auto c : cols_.children()) {
            if (c.attribute("min").as_uint() <= k && k <= c.attribute("max").as_uint())
                col = c;
            if (!after && c.attribute("min").as_uint() > k)
                after = c;
        }
        if (col) {
            const unsigned lo = col.attribute("min").as_uint(), hi = col.attribute("max").as_uint();
            if (lo < k)
                cols_.insert_copy_before(col, col).attribute("max") = k - 1;
            if (hi > k)
                cols_.insert_copy_after(col, col).attribute("min") = k + 1;
        } else {
            col = after ? cols_.insert_child_before((prefix_ + "col").c_str(), after)
                        : cols_.append_child((prefix_ + "col").c_str());
            col.append_attribute("min");
            col.append_attribute("max");
            col.append_attribute("width");
        }
        col.attribute("min") = k;
        col.attribute("max") = k;
        std::string w;
        append_number(w, width);
        if (!col.attribute("width"))
            col.append_attribute("width");
        col.attribute("width") = w.c_str();
        if (!col.attribute("customWidth"))
            col.append_attribute("customWidth");
        col.attribute("customWidth") = 1;
    }
    // A sheet without a column list gets one just before its cells.
    const Span at = places_.cols.value_or(Span{places_.data->first, places_.data->first});
    changes_[at.first] = {at.second, node_text(cols_)};
}

void SheetStart::grow_dimension(const Styled& styled) {
    change_tag(places_.dimension, [&](pugi::xml_node dimension) {
        const std::string ref = dimension.attribute("ref").value();
        const auto colon = ref.find(':');
        const std::string from = ref.substr(0, colon),
                          to = colon == std::string::npos ? from : ref.substr(colon + 1);
        const auto c0 = column_of(from), c1 = column_of(to);
        const std::size_t digits = to.find_first_of("0123456789");
        if (!c0 || !c1 || digits == std::string::npos)
            return false;
        const std::uint32_t first = std::min(*c0, styled.begin()->first);
        const std::uint32_t last = std::max(*c1, styled.rbegin()->first);
        const unsigned long rows = std::strtoul(to.c_str() + digits, nullptr, 10);
        std::string grown;
        append_column_name(grown, first);
        grown += "1:";
        append_column_name(grown, last);
        grown += std::to_string(std::max(rows, 1ul));
        dimension.attribute("ref") = grown.c_str();
        return true;
    });
}

// The format a column's cells have without one of their own.
int SheetStart::column_style(std::uint32_t column) const {
    for (auto c : cols_.children())
        if (c.attribute("min").as_uint() <= column + 1 &&
            column + 1 <= c.attribute("max").as_uint())
            return c.attribute("style").as_int(0);
    return 0;
}

// Gives the cells of `row` in the styled columns their formats, adding the cells it lacks
// (formatted as the row, else as their column); true when cells were added.
bool SheetStart::style_cells(pugi::xml_node row, int row_style, const Styled& styled,
                             const Restyle& restyle) const {
    auto new_cell = [&](pugi::xml_node before, std::uint32_t column) {
        const int own = row_style ? row_style : column_style(column);
        auto c = before ? row.insert_child_before((prefix_ + "c").c_str(), before)
                        : row.append_child((prefix_ + "c").c_str());
        c.append_attribute("r") = cell_ref(column).c_str();
        c.append_attribute("s") = restyle(own, styled.at(column));
    };
    std::uint32_t next = 0;
    bool added = false;
    auto pending = styled.begin();
    for (auto c = row.first_child(); c; c = c.next_sibling()) {
        if (local_name(c) != "c")
            continue;
        const std::uint32_t column = column_of(c.attribute("r").value()).value_or(next);
        next = column + 1;
        for (; pending != styled.end() && pending->first < column; ++pending, added = true)
            new_cell(c, pending->first);
        if (pending != styled.end() && pending->first == column) {
            auto s = c.attribute("s");
            const int own = s.as_int(0);
            if (!s)
                s = c.append_attribute("s");
            s = restyle(own, pending->second);
            ++pending;
        }
    }
    for (; pending != styled.end(); ++pending, added = true)
        new_cell({}, pending->first);
    return added;
}

void SheetStart::restyle_first_row(const Styled& styled, const Restyle& restyle) {
    pugi::xml_document row_doc;
    pugi::xml_node row;
    int row_style = 0;
    if (data_empty()) {
        at_ = row_at_ = places_.data->second;
    } else if (places_.first_row) {
        // Row 1 is parsed, to be written again in place of the original.
        const std::string fragment = slice(*places_.first_row);
        if (!row_doc.load_buffer(fragment.data(), fragment.size(),
                                 pugi::parse_default | pugi::parse_ws_pcdata))
            damaged("the part " + part_ + " has a first row that is no well-formed XML");
        row = row_doc.document_element();
        row_at_ = places_.first_row->first;
        at_ = places_.first_row->second;
        if (row.attribute("customFormat").as_bool())
            row_style = row.attribute("s").as_int(0);
    } else if (places_.first || places_.data_close) {
        // A new row 1 goes before any other row, or where the cells end.
        at_ = row_at_ = places_.first ? places_.first->first : *places_.data_close;
    } else {
        damaged("the part " + part_ + " ends inside its cells");
    }
    if (!row) {
        row = row_doc.append_child((prefix_ + "row").c_str());
        row.append_attribute("r") = 1;
    }
    if (style_cells(row, row_style, styled, restyle))
        row.remove_attribute("spans");
    row_text_ = node_text(row);
    if (data_empty()) {
        pugi::xml_document tag_doc;
        row_text_ = tag_text(parse_tag(tag_doc, slice(*places_.data)), false) + row_text_ + "</" +
                    prefix_ + "sheetData>";
    }
}

std::optional<KeptSheetEdit> SheetStart::result() const {
    if (changes_.empty() && row_text_.empty())
        return std::nullopt;
    KeptSheetEdit edit;
    std::size_t from = 0;
    for (const auto& [begin, change] : changes_) {
        edit.prefix.append(text_, from, begin - from);
        edit.prefix += change.second;
        from = change.first;
    }
    const Span& data = *places_.data;
    edit.prefix.append(text_, from, data.first - from);
    if (row_text_.empty() || !data_empty())
        edit.prefix += slice(data);
    edit.prefix.append(text_, data.second, row_at_ - data.second);
    edit.prefix += row_text_;
    edit.skip = at_;
    return edit;
}

} // namespace

std::optional<KeptSheetEdit> edit_kept_sheet(zip_t* za, const std::string& part,
                                             const SheetEdits* edits, bool selected,
                                             const Restyle& restyle) {
    const Styled styled = styled_columns(edits);
    SheetStart sheet(za, part, !styled.empty() || (edits && !edits->widths.empty()),
                     !styled.empty());
    if (!sheet.find_cells())
        return std::nullopt; // no cells: nothing to format
    sheet.select_view(selected);
    sheet.read_columns();
    if (edits && !edits->widths.empty())
        sheet.set_widths(edits->widths);
    if (!styled.empty()) {
        sheet.grow_dimension(styled);
        sheet.restyle_first_row(styled, restyle);
    }
    return sheet.result();
}

double kept_default_column_width(zip_t* za, const std::string& part) {
    EntryReader reader(za, part);
    SheetPlaces places(false);
    std::string text;
    if (scan_part(reader, part, places, text, false)) {
        bool ok = false;
        if (places.default_width)
            if (const double width = number_of(*places.default_width, ok); ok)
                return width;
        if (places.base_width)
            if (const double base = number_of(*places.base_width, ok); ok)
                return workbook::default_column_width(base);
    }
    return workbook::default_column_width(8);
}

} // namespace workbook::ooxml
