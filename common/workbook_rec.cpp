/*
 * Holds the Excel side's program-wide state (the source workbook record, the target database name
 * and the current sheet) and builds the settings for opening a workbook. uses_ace_provider chooses
 * the provider by searching the path text. workbook_connection_for combines that choice with the
 * calling site to give the provider, the extended properties and the connection text that the site
 * sets. every_selected_sheet_converted checks the in-use part of the sheet list.
 */
#include "common/workbook_rec.h"

#include <algorithm>

workbook_rec source_book;
std::string target_db_name;
sheet_rec current_sheet;

namespace {

constexpr std::string_view kJet = "Microsoft.Jet.OLEDB.4.0";
constexpr std::string_view kAce = "Microsoft.ACE.OLEDB.12.0";

// Spaces around the path ("Data Source= " and " ;") are kept exactly as written. For example,
// a.xlsx with "Excel 12.0;HDR=YES" gives Data Source= a.xlsx ;Extended Properties="Excel
// 12.0;HDR=YES";.
std::string ace_text(std::string_view path, std::string_view extended) {
    return "Provider=Microsoft.ACE.OLEDB.12.0; Data Source= " + std::string(path) +
           " ;Extended Properties=\"" + std::string(extended) + "\";";
}

} // namespace

bool every_selected_sheet_converted(const workbook_rec& book) {
    // Bounded by both the vector size and sheet_count, so a sheet_count larger than the list never
    // indexes past it. A zero or negative sheet_count checks nothing and returns true.
    const std::size_t count =
        std::min(book.sheets.size(), static_cast<std::size_t>(std::max<int>(book.sheet_count, 0)));
    for (std::size_t i = 0; i < count; ++i)
        if (book.sheets[i].selected && !book.sheets[i].converted)
            return false;
    return true;
}

// Plain substring match, case-sensitive and anywhere in the path. C:\xlsx\a.xls therefore takes
// ACE, while A.XLSX takes Jet.
bool uses_ace_provider(std::string_view path) {
    for (std::string_view part : {"xlsx", "xlsb", "xlsm", "xltx", "xltm"})
        if (path.find(part) != std::string_view::npos)
            return true;
    return false;
}

std::string workbook_provider(std::string_view path) {
    return std::string(uses_ace_provider(path) ? kAce : kJet);
}

workbook_connection workbook_connection_for(workbook_site site, std::string_view path) {
    const std::string p(path);
    const std::string jet_text =
        "Data Source=" + p + ";" + "Extended Properties=\"Excel 8.0;IMEX=1\"";
    // Jet sites: the catalog sites carry the provider inside the text. The column-order site opens
    // the bare path. The others set the provider separately and open jet_text without it.
    if (!uses_ace_provider(path)) {
        switch (site) {
        case workbook_site::worksheet_catalog:
        case workbook_site::run_catalog:
            return {"", "", "Provider=Microsoft.Jet.OLEDB.4.0;" + jet_text};
        case workbook_site::column_order:
            return {std::string(kJet), "Excel 8.0", p};
        default:
            return {std::string(kJet), "Excel 8.0", jet_text};
        }
    }
    // The ACE sites differ only in their extended properties. The run sites open with "Excel
    // 12.0;HDR=YES", while the worksheet catalog and the PHP connection open with "Excel 12.0
    // XML;HDR=YES".
    switch (site) {
    case workbook_site::worksheet_catalog:
        return {"", "", ace_text(path, "Excel 12.0 XML;HDR=YES")};
    case workbook_site::run_catalog:
        return {"", "", ace_text(path, "Excel 12.0;HDR=YES")};
    case workbook_site::screen_connection:
        return {std::string(kAce), "Excel 12.0 XML;HDR=YES;",
                ace_text(path, "Excel 12.0 XML;HDR=YES;")};
    case workbook_site::run_connection:
        return {std::string(kAce), "Excel 12.0 XML", ace_text(path, "Excel 12.0;HDR=YES")};
    case workbook_site::php_connection:
        return {std::string(kAce), "Excel 12.0 XML", ace_text(path, "Excel 12.0 XML;HDR=YES")};
    case workbook_site::column_order:
        return {std::string(kAce), "Excel 12.0 XML;HDR=YES;", p};
    }
    // Reached only for a site value outside the enumerators, which gets three empty strings.
    return {};
}
