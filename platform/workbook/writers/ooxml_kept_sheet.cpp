#include "platform/workbook/writers/ooxml_kept_sheet.h"

#include "platform/workbook/writers/xml_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace workbook::ooxml {
namespace {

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

} // namespace

// The change a kept sheet needs: the selection of its view, its column widths, and the
// formats of its first row's cells (`restyle` gives the format for a cell's own format and a
// header style). nullopt when the part stays as it is.
std::optional<KeptSheetEdit>
edit_kept_sheet(zip_t* za, const std::string& part, const SheetEdits* edits, bool selected,
                const std::function<int(int, const HeaderStyle&)>& restyle) {
    EntryReader reader(za, part);
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> data;
    while (!(data = find_element(text, "sheetData")))
        if (!reader.read(text))
            return std::nullopt; // no cells: nothing to format
    std::string head = text.substr(0, data->first);
    bool changed = false;

    if (const auto view = find_element(head, "sheetView")) {
        pugi::xml_document doc;
        const std::string tag = head.substr(view->first, view->second - view->first);
        auto node = parse_tag(doc, tag);
        if (node.attribute("tabSelected").as_bool() != selected) {
            node.remove_attribute("tabSelected");
            if (selected)
                node.prepend_attribute("tabSelected") = "1";
            head.replace(view->first, tag.size(), tag_text(node, tag[tag.size() - 2] == '/'));
            changed = true;
        }
    }

    const std::string data_tag = text.substr(data->first, data->second - data->first);
    const std::string prefix = [&] {
        std::string name = data_tag.substr(1, data_tag.find_first_of(" \t\r\n/>") - 1);
        const auto colon = name.find(':');
        return colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
    }();

    // Column widths: a range that holds an edited column is split around it.
    pugi::xml_document cols_doc;
    pugi::xml_node cols;
    std::optional<std::pair<std::size_t, std::size_t>> cols_at;
    if (const auto start = find_element(head, "cols")) {
        const std::string close = "</" + prefix + "cols>";
        const bool empty = head[start->second - 2] == '/';
        const std::size_t end = empty ? start->second : head.find(close, start->second);
        if (end == std::string::npos)
            unreadable("the part " + part + " has an unclosed column list");
        cols_at.emplace(start->first, empty ? end : end + close.size());
        const std::string fragment = head.substr(cols_at->first, cols_at->second - cols_at->first);
        if (!cols_doc.load_buffer(fragment.data(), fragment.size()))
            unreadable("the part " + part + " has a column list that is no well-formed XML");
        cols = cols_doc.document_element();
    }
    if (edits && !edits->widths.empty()) {
        if (!cols)
            cols = cols_doc.append_child((prefix + "cols").c_str());
        for (const auto& [column, width] : edits->widths) {
            const unsigned k = column + 1;
            pugi::xml_node col;
            pugi::xml_node after;
            for (auto c : cols.children()) {
                if (c.attribute("min").as_uint() <= k && k <= c.attribute("max").as_uint())
                    col = c;
                if (!after && c.attribute("min").as_uint() > k)
                    after = c;
            }
            if (col) {
                const unsigned lo = col.attribute("min").as_uint(),
                               hi = col.attribute("max").as_uint();
                if (lo < k)
                    cols.insert_copy_before(col, col).attribute("max") = k - 1;
                if (hi > k)
                    cols.insert_copy_after(col, col).attribute("min") = k + 1;
            } else {
                col = after ? cols.insert_child_before((prefix + "col").c_str(), after)
                            : cols.append_child((prefix + "col").c_str());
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
        const std::string list = node_text(cols);
        if (cols_at)
            head.replace(cols_at->first, cols_at->second - cols_at->first, list);
        else
            head += list;
        changed = true;
    }

    // The formats of the first row's cells, for the columns given a fill or a border.
    std::map<std::uint32_t, HeaderStyle> styled;
    if (edits)
        for (const auto& [column, style] : edits->header_style)
            if (style.fill_rgb >= 0 || style.thin_border)
                styled.emplace(column, style);
    auto column_style = [&](std::uint32_t column) {
        for (auto c : cols.children())
            if (c.attribute("min").as_uint() <= column + 1 &&
                column + 1 <= c.attribute("max").as_uint())
                return c.attribute("style").as_int(0);
        return 0;
    };
    auto new_cell = [&](pugi::xml_node row, pugi::xml_node before, std::uint32_t column, int own) {
        auto c = before ? row.insert_child_before((prefix + "c").c_str(), before)
                        : row.append_child((prefix + "c").c_str());
        c.append_attribute("r") = cell_ref(column).c_str();
        c.append_attribute("s") = restyle(own, styled.at(column));
    };

    // The used range grows to hold the formatted cells of row 1.
    if (const auto dim = find_element(head, "dimension"); dim && !styled.empty()) {
        pugi::xml_document doc;
        const std::string tag = head.substr(dim->first, dim->second - dim->first);
        auto node = parse_tag(doc, tag);
        const std::string ref = node.attribute("ref").value();
        const auto colon = ref.find(':');
        const std::string from = ref.substr(0, colon),
                          to = colon == std::string::npos ? from : ref.substr(colon + 1);
        const auto c0 = column_of(from), c1 = column_of(to);
        const std::size_t digits = to.find_first_of("0123456789");
        if (c0 && c1 && digits != std::string::npos) {
            const std::uint32_t first = std::min(*c0, styled.begin()->first);
            const std::uint32_t last = std::max(*c1, styled.rbegin()->first);
            const unsigned long rows = std::strtoul(to.c_str() + digits, nullptr, 10);
            std::string grown;
            append_column_name(grown, first);
            grown += "1:";
            append_column_name(grown, last);
            grown += std::to_string(std::max(rows, 1ul));
            node.attribute("ref") = grown.c_str();
            head.replace(dim->first, tag.size(), tag_text(node, tag[tag.size() - 2] == '/'));
        }
    }

    KeptSheetEdit edit;
    std::size_t at = data->second; // the original goes on from here
    std::size_t row_at = at;       // where the first row (changed or new) goes
    std::string row_text;
    if (!styled.empty()) {
        const bool data_empty = data_tag[data_tag.size() - 2] == '/';
        std::optional<std::pair<std::size_t, std::size_t>> first_row;
        if (!data_empty) {
            // The element after the start tag of the cells: the first row or their end.
            for (;;) {
                const std::size_t lt = text.find('<', at);
                if (lt != std::string::npos) {
                    const std::size_t gt = text.find('>', lt);
                    if (gt != std::string::npos) {
                        if (text.compare(lt, 1 + prefix.size() + 4, "<" + prefix + "row ") == 0 ||
                            text.compare(lt, 1 + prefix.size() + 4, "<" + prefix + "row>") == 0)
                            first_row.emplace(lt, gt + 1);
                        break;
                    }
                }
                if (!reader.read(text))
                    unreadable("the part " + part + " ends inside its cells");
            }
        }
        pugi::xml_document row_doc;
        pugi::xml_node row;
        if (first_row) {
            pugi::xml_document tag_doc;
            const auto tag = parse_tag(
                tag_doc, text.substr(first_row->first, first_row->second - first_row->first));
            if (tag.attribute("r").as_uint(1) == 1) {
                std::size_t end = first_row->second;
                if (text[end - 2] != '/') {
                    const std::string close = "</" + prefix + "row>";
                    while ((end = text.find(close, first_row->second)) == std::string::npos)
                        if (!reader.read(text))
                            unreadable("the part " + part + " ends inside its first row");
                    end += close.size();
                }
                const std::string fragment = text.substr(first_row->first, end - first_row->first);
                if (!row_doc.load_buffer(fragment.data(), fragment.size(),
                                         pugi::parse_default | pugi::parse_ws_pcdata))
                    unreadable("the part " + part + " has a first row that is no well-formed XML");
                row = row_doc.document_element();
                row_at = first_row->first;
                at = end;
            } else {
                at = row_at = first_row->first;
            }
        } else if (!data_empty) {
            at = row_at = text.find('<', data->second);
        }
        const bool had_row = static_cast<bool>(row);
        int row_style = 0;
        if (!row) {
            row = row_doc.append_child((prefix + "row").c_str());
            row.append_attribute("r") = 1;
        } else if (row.attribute("customFormat").as_bool()) {
            row_style = row.attribute("s").as_int(0);
        }
        std::uint32_t next = 0;
        bool added = false;
        auto pending = styled.begin();
        for (auto c = row.first_child(); c; c = c.next_sibling()) {
            if (local_name(c) != "c")
                continue;
            const std::uint32_t column = column_of(c.attribute("r").value()).value_or(next);
            next = column + 1;
            for (; pending != styled.end() && pending->first < column; ++pending, added = true)
                new_cell(row, c, pending->first,
                         row_style ? row_style : column_style(pending->first));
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
            new_cell(row, {}, pending->first, row_style ? row_style : column_style(pending->first));
        if (added)
            row.remove_attribute("spans");
        row_text = node_text(row);
        if (data_empty) {
            row_text = tag_text(parse_tag(row_doc, data_tag), false) + row_text + "</" + prefix +
                       "sheetData>";
        } else if (!had_row && at == std::string::npos) {
            unreadable("the part " + part + " ends inside its cells");
        }
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    edit.prefix = head +
                  (row_text.empty() || data_tag[data_tag.size() - 2] != '/' ? data_tag : "") +
                  text.substr(data->second, row_at - data->second) + row_text;
    edit.skip = at;
    return edit;
}

} // namespace workbook::ooxml
