/*
 * Writes the styles part, either whole for a new package (xml) or by adding to an existing styles
 * document (added_to). Both add three number formats for dates, date-times and durations, one
 * solid fill per distinct header colour and a thin border. The cell formats come next: first the
 * three date formats, then one per entry of `added` in order, matching the numbers Styles::styled
 * handed out. fill_index turns a colour into its position among the new fills, counted from the
 * first fill those take.
 */
#include "platform/workbook/writers/ooxml_styles_strings.h"

#include "platform/workbook/writers/ooxml_dom.h"

namespace workbook::ooxml {

std::string Styles::xml() const {
    std::string out = kXmlHead;
    out += "<styleSheet xmlns=\"";
    out += kMainNs;
    // Custom number format ids start at 164 in SpreadsheetML, and these three follow it.
    out += "\"><numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
           "<numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\\ hh:mm:ss\"/>"
           "<numFmt numFmtId=\"166\" formatCode=\"[hh]:mm:ss\"/></numFmts>"
           "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family "
           "val=\"2\"/></font></fonts>";
    // Fills 0 and 1 are the none and gray125 fills that the format reserves, so new fills start at
    // 2.
    out += "<fills count=\"" + std::to_string(2 + fills.size()) +
           "\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill>";
    for (const auto rgb : fills) {
        char argb[9];
        // The colour is written as opaque ARGB: 0x4472C4 gives FF4472C4.
        std::snprintf(argb, sizeof argb, "FF%06X", static_cast<unsigned>(rgb));
        out += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"";
        out += argb;
        out += "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    }
    out += "</fills><borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/>"
           "</border><border><left style=\"thin\"><color auto=\"1\"/></left><right "
           "style=\"thin\"><color auto=\"1\"/></right><top style=\"thin\"><color "
           "auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/></bottom><diagonal/>"
           "</border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>";
    // There are 4 fixed formats: 0 is the default and 1 to 3 are the date formats that base 1
    // gives. The added formats follow from 4.
    out += "<cellXfs count=\"" + std::to_string(4 + added.size()) +
           "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/><xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/><xf numFmtId=\"166\" fontId=\"0\" "
           "fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    for (const Added& a : added) {
        // A negative fill_rgb means no fill, so the cell keeps fill 0.
        const unsigned fill = a.fill_rgb < 0 ? 0 : fill_index(a.fill_rgb, 2);
        out += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"" + std::to_string(fill) +
               "\" borderId=\"" + (a.border ? "1" : "0") + "\" xfId=\"0\"";
        if (a.fill_rgb >= 0)
            out += " applyFill=\"1\"";
        if (a.border)
            out += " applyBorder=\"1\"";
        out += "/>";
    }
    out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
           "builtinId=\"0\"/></cellStyles></styleSheet>";
    return out;
}

// New elements take the root's prefix so they stay in the part's namespace. ensure finds a child
// or creates it in front of the given sibling, which keeps the schema's order: numFmts first,
// fills before borders, borders before cellStyleXfs.
std::string Styles::added_to(pugi::xml_document& doc) const {
    auto root = doc.document_element();
    const std::string sp = prefix_of(root);
    auto ensure = [&](const char* local, pugi::xml_node before) {
        auto n = child_named(root, local);
        if (!n)
            n = before ? root.insert_child_before((sp + local).c_str(), before)
                       : root.append_child((sp + local).c_str());
        return n;
    };
    auto count_children = [](pugi::xml_node n) {
        return static_cast<unsigned>(std::distance(n.children().begin(), n.children().end()));
    };
    auto num_fmts = ensure("numFmts", root.first_child());
    // New number formats are numbered after every one the part defines, wherever it stands.
    struct LastFormat : pugi::xml_tree_walker {
        // The search starts at 163, so with no numFmt the new ids are 164 to 166. If the highest
        // id is 170, they are 171 to 173. The whole tree is walked.
        unsigned id = 163;
        bool for_each(pugi::xml_node& n) override {
            if (n.type() == pugi::node_element && local_name(n) == "numFmt")
                id = std::max(id, attribute_named(n, "numFmtId").as_uint());
            return true;
        }
    } last;
    root.traverse(last);
    unsigned max_fmt = last.id;
    for (const char* code : {"yyyy\\-mm\\-dd", "yyyy\\-mm\\-dd\\ hh:mm:ss", "[hh]:mm:ss"}) {
        auto f = num_fmts.append_child((sp + "numFmt").c_str());
        f.append_attribute("numFmtId") = ++max_fmt;
        f.append_attribute("formatCode") = code;
    }
    // count is removed and written again so it matches the children, whether or not it was there
    // before.
    num_fmts.remove_attribute("count");
    num_fmts.append_attribute("count") = count_children(num_fmts);
    auto fill_list = ensure("fills", child_named(root, "borders"));
    // New fills follow the existing ones: with 2 fills already, the first new fill is id 2.
    const unsigned first_fill = count_children(fill_list);
    for (const auto rgb : fills) {
        char argb[9];
        std::snprintf(argb, sizeof argb, "FF%06X", static_cast<unsigned>(rgb));
        auto pattern = fill_list.append_child((sp + "fill").c_str())
                           .append_child((sp + "patternFill").c_str());
        pattern.append_attribute("patternType") = "solid";
        pattern.append_child((sp + "fgColor").c_str()).append_attribute("rgb") = argb;
        pattern.append_child((sp + "bgColor").c_str()).append_attribute("indexed") = 64;
    }
    fill_list.remove_attribute("count");
    fill_list.append_attribute("count") = count_children(fill_list);
    auto borders = ensure("borders", child_named(root, "cellStyleXfs"));
    // thin is the index the appended border gets.
    const unsigned thin = count_children(borders);
    auto border = borders.append_child((sp + "border").c_str());
    for (const char* edge : {"left", "right", "top", "bottom"}) {
        auto e = border.append_child((sp + edge).c_str());
        e.append_attribute("style") = "thin";
        e.append_child((sp + "color").c_str()).append_attribute("auto") = 1;
    }
    border.append_child((sp + "diagonal").c_str());
    borders.remove_attribute("count");
    borders.append_attribute("count") = count_children(borders);
    auto xfs = child_named(root, "cellXfs");
    auto add_xf = [&](unsigned fmt, unsigned fill, unsigned border_id) {
        auto x = xfs.append_child((sp + "xf").c_str());
        x.append_attribute("numFmtId") = fmt;
        x.append_attribute("fontId") = 0;
        x.append_attribute("fillId") = fill;
        x.append_attribute("borderId") = border_id;
        x.append_attribute("xfId") = 0;
        if (fmt != 0)
            x.append_attribute("applyNumberFormat") = 1;
        if (fill != 0)
            x.append_attribute("applyFill") = 1;
        if (border_id != 0)
            x.append_attribute("applyBorder") = 1;
    };
    // The three date formats go right after the part's own formats, so `base` is expected to be
    // the number of those.
    add_xf(max_fmt - 2, 0, 0);
    add_xf(max_fmt - 1, 0, 0);
    add_xf(max_fmt, 0, 0);
    // The list is taken before any copies are appended, so copying does not walk nodes that are
    // being added. copy_of indexes this list, and at throws for an index past its end.
    std::vector<pugi::xml_node> old_xfs;
    for (auto x : xfs.children())
        old_xfs.push_back(x);
    for (const Added& a : added) {
        const unsigned fill = a.fill_rgb < 0 ? 0 : fill_index(a.fill_rgb, first_fill);
        // copy_of -1 means the default look with only the header fill and border.
        if (a.copy_of < 0) {
            add_xf(0, fill, a.border ? thin : 0);
            continue;
        }
        // The cell's own format with the fill and border replaced: font, number format,
        // alignment and protection stay.
        auto x = xfs.append_copy(old_xfs.at(static_cast<std::size_t>(a.copy_of)));
        // set replaces the attribute and turns on its apply flag, whatever the copied format had.
        auto set = [&](const char* name, unsigned value, const char* apply) {
            x.remove_attribute(name);
            x.append_attribute(name) = value;
            x.remove_attribute(apply);
            x.append_attribute(apply) = 1;
        };
        if (a.fill_rgb >= 0)
            set("fillId", fill, "applyFill");
        if (a.border)
            set("borderId", thin, "applyBorder");
    }
    xfs.remove_attribute("count");
    xfs.append_attribute("count") = count_children(xfs);
    // The whole edited document is serialized to give the part's text.
    return serialize(doc);
}

} // namespace workbook::ooxml
