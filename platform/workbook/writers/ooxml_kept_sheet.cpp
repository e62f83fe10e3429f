#include "platform/workbook/writers/ooxml_kept_sheet.h"

#include "platform/workbook/writers/xml_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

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

// The start of a kept sheet's part as it is rewritten: its text up to the start tag of its
// cells (`head`), read on to the end of its first row where that row changes.
class SheetStart {
public:
    SheetStart(zip_t* za, const std::string& part) : part_(part), reader_(za, part) {}

    // Reads up to the start tag of the cells; false when the part has none.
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
    bool change_tag(std::string_view local, const std::function<bool(pugi::xml_node)>& change);
    pugi::xml_node take_first_row(pugi::xml_document& doc);
    bool style_cells(pugi::xml_node row, int row_style, const Styled& styled,
                     const Restyle& restyle) const;
    int column_style(std::uint32_t column) const;

    std::string part_;
    EntryReader reader_;
    std::string text_;                         // the part as far as it was read
    std::pair<std::size_t, std::size_t> data_; // the start tag of the cells in text_
    std::string head_;                         // the part before the cells, as it is rewritten
    std::string data_tag_, prefix_;            // the cells' start tag and its namespace prefix
    bool changed_ = false;

    pugi::xml_document cols_doc_;
    pugi::xml_node cols_;
    std::optional<std::pair<std::size_t, std::size_t>> cols_at_; // the column list in head_

    std::size_t at_ = 0;     // the original goes on from here
    std::size_t row_at_ = 0; // where the first row (changed or new) goes
    std::string row_text_;
};

bool SheetStart::find_cells() {
    std::optional<std::pair<std::size_t, std::size_t>> data;
    while (!(data = find_element(text_, "sheetData")))
        if (!reader_.read(text_))
            return false;
    data_ = *data;
    head_ = text_.substr(0, data_.first);
    data_tag_ = text_.substr(data_.first, data_.second - data_.first);
    std::string name = data_tag_.substr(1, data_tag_.find_first_of(" \t\r\n/>") - 1);
    const auto colon = name.find(':');
    prefix_ = colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
    at_ = row_at_ = data_.second;
    return true;
}

// Changes the start tag of the first element of local name `local` in head_: `change` gets it
// as an element and returns whether it changed it. False when head_ has no such element or it
// stays as it was.
bool SheetStart::change_tag(std::string_view local,
                            const std::function<bool(pugi::xml_node)>& change) {
    const auto at = find_element(head_, local);
    if (!at)
        return false;
    pugi::xml_document doc;
    const std::string tag = head_.substr(at->first, at->second - at->first);
    const auto node = parse_tag(doc, tag);
    if (!change(node))
        return false;
    head_.replace(at->first, tag.size(), tag_text(node, tag[tag.size() - 2] == '/'));
    return true;
}

void SheetStart::select_view(bool selected) {
    const bool changed = change_tag("sheetView", [&](pugi::xml_node view) {
        if (view.attribute("tabSelected").as_bool() == selected)
            return false;
        view.remove_attribute("tabSelected");
        if (selected)
            view.prepend_attribute("tabSelected") = "1";
        return true;
    });
    changed_ = changed_ || changed;
}

void SheetStart::read_columns() {
    const auto start = find_element(head_, "cols");
    if (!start)
        return;
    const std::string close = "</" + prefix_ + "cols>";
    const bool empty = head_[start->second - 2] == '/';
    const std::size_t end = empty ? start->second : head_.find(close, start->second);
    if (end == std::string::npos)
        unreadable("the part " + part_ + " has an unclosed column list");
    cols_at_.emplace(start->first, empty ? end : end + close.size());
    const std::string fragment = head_.substr(cols_at_->first, cols_at_->second - cols_at_->first);
    if (!cols_doc_.load_buffer(fragment.data(), fragment.size()))
        unreadable("the part " + part_ + " has a column list that is no well-formed XML");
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
    const std::string list = node_text(cols_);
    if (cols_at_)
        head_.replace(cols_at_->first, cols_at_->second - cols_at_->first, list);
    else
        head_ += list;
    changed_ = true;
}

void SheetStart::grow_dimension(const Styled& styled) {
    change_tag("dimension", [&](pugi::xml_node dimension) {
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

// Finds the element after the start tag of the cells. Row 1 is parsed into `doc` and returned,
// to be written again in place of the original; before any other row (or the end of the cells)
// a new row 1 goes, and an empty node is returned.
pugi::xml_node SheetStart::take_first_row(pugi::xml_document& doc) {
    std::optional<std::pair<std::size_t, std::size_t>> first_row;
    for (;;) {
        const std::size_t lt = text_.find('<', at_);
        if (lt != std::string::npos) {
            const std::size_t gt = text_.find('>', lt);
            if (gt != std::string::npos) {
                if (text_.compare(lt, 1 + prefix_.size() + 4, "<" + prefix_ + "row ") == 0 ||
                    text_.compare(lt, 1 + prefix_.size() + 4, "<" + prefix_ + "row>") == 0)
                    first_row.emplace(lt, gt + 1);
                break;
            }
        }
        if (!reader_.read(text_))
            unreadable("the part " + part_ + " ends inside its cells");
    }
    if (!first_row) {
        at_ = row_at_ = text_.find('<', data_.second);
        return {};
    }
    pugi::xml_document tag_doc;
    const auto tag =
        parse_tag(tag_doc, text_.substr(first_row->first, first_row->second - first_row->first));
    if (tag.attribute("r").as_uint(1) != 1) {
        at_ = row_at_ = first_row->first;
        return {};
    }
    std::size_t end = first_row->second;
    if (text_[end - 2] != '/') {
        const std::string close = "</" + prefix_ + "row>";
        while ((end = text_.find(close, first_row->second)) == std::string::npos)
            if (!reader_.read(text_))
                unreadable("the part " + part_ + " ends inside its first row");
        end += close.size();
    }
    const std::string fragment = text_.substr(first_row->first, end - first_row->first);
    if (!doc.load_buffer(fragment.data(), fragment.size(),
                         pugi::parse_default | pugi::parse_ws_pcdata))
        unreadable("the part " + part_ + " has a first row that is no well-formed XML");
    row_at_ = first_row->first;
    at_ = end;
    return doc.document_element();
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
    const bool data_empty = data_tag_[data_tag_.size() - 2] == '/';
    pugi::xml_document row_doc;
    pugi::xml_node row = data_empty ? pugi::xml_node() : take_first_row(row_doc);
    const bool had_row = static_cast<bool>(row);
    int row_style = 0;
    if (!row) {
        row = row_doc.append_child((prefix_ + "row").c_str());
        row.append_attribute("r") = 1;
    } else if (row.attribute("customFormat").as_bool()) {
        row_style = row.attribute("s").as_int(0);
    }
    if (style_cells(row, row_style, styled, restyle))
        row.remove_attribute("spans");
    row_text_ = node_text(row);
    if (data_empty) {
        row_text_ = tag_text(parse_tag(row_doc, data_tag_), false) + row_text_ + "</" + prefix_ +
                    "sheetData>";
    } else if (!had_row && at_ == std::string::npos) {
        unreadable("the part " + part_ + " ends inside its cells");
    }
    changed_ = true;
}

std::optional<KeptSheetEdit> SheetStart::result() const {
    if (!changed_)
        return std::nullopt;
    KeptSheetEdit edit;
    edit.prefix = head_ +
                  (row_text_.empty() || data_tag_[data_tag_.size() - 2] != '/' ? data_tag_ : "") +
                  text_.substr(data_.second, row_at_ - data_.second) + row_text_;
    edit.skip = at_;
    return edit;
}

} // namespace

std::optional<KeptSheetEdit> edit_kept_sheet(zip_t* za, const std::string& part,
                                             const SheetEdits* edits, bool selected,
                                             const Restyle& restyle) {
    SheetStart sheet(za, part);
    if (!sheet.find_cells())
        return std::nullopt; // no cells: nothing to format
    sheet.select_view(selected);
    sheet.read_columns();
    if (edits && !edits->widths.empty())
        sheet.set_widths(edits->widths);
    const Styled styled = styled_columns(edits);
    if (!styled.empty()) {
        sheet.grow_dimension(styled);
        sheet.restyle_first_row(styled, restyle);
    }
    return sheet.result();
}

} // namespace workbook::ooxml
