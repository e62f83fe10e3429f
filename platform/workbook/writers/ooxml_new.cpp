/*
 * Writes a new SpreadsheetML package from nothing: one worksheet part per sheet, plus the content
 * types, the package and workbook relationships, the extended properties, the styles and the
 * shared strings. The sheet streams are built first and share one Styles and one SharedStrings, so
 * building each one records its header formats in the styles. Sheets are numbered from 1 in the
 * order given, and that one number ties together the part name, the content-type override, the
 * sheetId and the relationship id. The order in which parts are added follows what each part needs
 * from the others.
 */
#include "platform/workbook/writers/ooxml_writer.h"

#include "platform/workbook/containers/package_writer.h"
#include "platform/workbook/writers/ooxml_sheet.h"
#include "platform/workbook/writers/ooxml_styles_strings.h"
#include "platform/workbook/writers/xml_text.h"

#include <list>
#include <string>

namespace workbook {
namespace fs = std::filesystem;
using namespace ooxml;

namespace {

// The comparison is exact and case-sensitive: .xlsm and .xltm are macro-enabled, .xltx is a
// template, and anything else (".XLSM", or no extension at all) is an ordinary workbook.
std::string main_content_type(const fs::path& name) {
    const std::string ext = name.extension().string();
    if (ext == ".xlsm")
        return "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    if (ext == ".xltx")
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
    if (ext == ".xltm")
        return "application/vnd.ms-excel.template.macroEnabled.main+xml";
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
}

} // namespace

// `active` is the 0-based index of the selected sheet. It becomes the workbook view's activeTab
// and sets tabSelected on that sheet's view.
void write_new_ooxml(const fs::path& file, const fs::path& name_for_type,
                     const std::vector<const NewSheet*>& sheets, std::size_t active) {
    Styles styles;
    SharedStrings sst;
    // A list keeps each stream where it was built as more are added, so the streams are never
    // moved once they hold their references to the styles and strings.
    std::list<SheetStream> streams;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        streams.emplace_back(*sheets[i], i == active, styles, sst);
    // The head is made by a function because the counts are known only after every sheet has been
    // read.
    SharedStringStream sst_stream(
        sst,
        [&] {
            // count is every text added, repeats included; uniqueCount is the entries written. For
            // example, "a", "b", "a" gives count 3 and uniqueCount 2, since the short "a" is found
            // again.
            return std::string(kXmlHead) + "<sst xmlns=\"" + kMainNs + "\" count=\"" +
                   std::to_string(sst.total()) + "\" uniqueCount=\"" +
                   std::to_string(sst.unique()) + "\">";
        },
        "</sst>");

    PackageWriter pkg(file);
    std::string types = kXmlHead;
    types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"";
    types += main_content_type(name_for_type);
    types +=
        "\"/><Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    // The overrides name sheet1.xml to sheetN.xml, using the same numbering as the workbook and
    // its relationships below.
    for (std::size_t i = 1; i <= sheets.size(); ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
                 ".xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += "</Types>";
    pkg.add_text("[Content_Types].xml", std::move(types));

    // rId1 leads to the workbook and rId2 to the extended properties.
    pkg.add_text("_rels/.rels",
                 std::string(kXmlHead) + "<Relationships xmlns=\"" + kPkgRelNs +
                     "\"><Relationship Id=\"rId1\" Type=\"" + kRelTypeBase +
                     "officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" "
                     "Type=\"" +
                     kRelTypeBase +
                     "extended-properties\" "
                     "Target=\"docProps/app.xml\"/></Relationships>");

    // HeadingPairs declares one group, "Worksheets", with as many entries as there are sheets.
    // TitlesOfParts must then list exactly that many names, so both vector sizes come from
    // sheets.size().
    std::string app = kXmlHead;
    app += "<Properties "
           "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Tabulon</Application><HeadingPairs><vt:vector size=\"2\" "
           "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
           "<vt:variant><vt:i4>" +
           std::to_string(sheets.size()) +
           "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
           std::to_string(sheets.size()) + "\" baseType=\"lpstr\">";
    for (const NewSheet* s : sheets) {
        app += "<vt:lpstr>";
        append_xml_text(app, s->name);
        app += "</vt:lpstr>";
    }
    app += "</vt:vector></TitlesOfParts></Properties>";
    pkg.add_text("docProps/app.xml", std::move(app));

    std::string book = kXmlHead;
    book += "<workbook xmlns=\"";
    book += kMainNs;
    book += "\" xmlns:r=\"";
    book += kRelNs;
    book += "\"><bookViews><workbookView activeTab=\"" + std::to_string(active) +
            "\"/></bookViews><sheets>";
    std::string rels = std::string(kXmlHead) + "<Relationships xmlns=\"" + kPkgRelNs + "\">";
    // Sheet i gets sheetId i and relationship rId i. Styles and shared strings take the next two
    // ids, so with three sheets they are rId4 and rId5 and cannot clash with a sheet.
    for (std::size_t i = 1; i <= sheets.size(); ++i) {
        book += "<sheet name=\"";
        append_xml_text(book, sheets[i - 1]->name);
        book += "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" + std::to_string(i) + "\"/>";
        rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + kRelTypeBase +
                "worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
    }
    book += "</sheets></workbook>";
    rels += "<Relationship Id=\"rId" + std::to_string(sheets.size() + 1) + "\" Type=\"" +
            kRelTypeBase + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId" +
            std::to_string(sheets.size() + 2) + "\" Type=\"" + kRelTypeBase +
            "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    pkg.add_text("xl/workbook.xml", std::move(book));
    pkg.add_text("xl/_rels/workbook.xml.rels", std::move(rels));

    // Parts are numbered in list order, which is the order used for the names above.
    std::size_t i = 1;
    for (auto& stream : streams)
        pkg.add_stream("xl/worksheets/sheet" + std::to_string(i++) + ".xml", stream);
    // Read after the sheets, which fill it.
    pkg.add_stream("xl/sharedStrings.xml", sst_stream);
    // The styles are complete once every sheet's header formats were looked up.
    pkg.add_text("xl/styles.xml", styles.xml());
    pkg.close();
}

} // namespace workbook
