#include "platform/workbook/writers/ooxml_styles_strings.h"

namespace workbook::ooxml {

std::string Styles::xml() const {
    std::string out = kXmlHead;
    out += "<styleSheet xmlns=\"";
    out += kMainNs;
    out += "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
           "<numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\\ hh:mm:ss\"/></numFmts>"
           "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family "
           "val=\"2\"/></font></fonts>";
    out += "<fills count=\"" + std::to_string(2 + fills.size()) +
           "\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill>";
    for (const auto rgb : fills) {
        char argb[9];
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
    out += "<cellXfs count=\"" + std::to_string(3 + added.size()) +
           "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/><xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    for (const Added& a : added) {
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

} // namespace workbook::ooxml
