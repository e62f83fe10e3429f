/*
 * Reads the workbook's sheet and column lists through the OLE DB catalog into the shared
 * source_book. It also maps catalog column types to MySQL types and words the messages for
 * unreadable workbooks and partly written sheets. read_sheets fills the sheet names and
 * get_columns_array fills one sheet's columns; each opens a catalog with the worksheet-catalog
 * connection text for the current file_path. set_selected_sheet_list only stores a pointer, and
 * is_sheet_selected reads through it.
 */
#include "excel_to_mysql/sheet_reading.h"

#include "common/workbook_rec.h"
#include "platform/oledb/Catalog.h"
#include "platform/oledb/OledbError.h"

namespace {

// While null, is_sheet_selected answers false for every name.
const selected_sheet_list* selected_list = nullptr;

std::string trimmed(std::string_view text) {
    // Only spaces are trimmed; an all-space text gives an empty string.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string without(std::string_view text, char c) {
    std::string out;
    for (char ch : text)
        if (ch != c)
            out += ch;
    return out;
}

std::string catalog_text() {
    return workbook_connection_for(workbook_site::worksheet_catalog, source_book.file_path)
        .connection_text;
}

// Reads the columns of a catalog table into a sheet record, every column selected.
void read_columns(oledb::CatalogTable& table, sheet_rec& entry) {
    std::int16_t k = 0;
    for (const oledb::CatalogColumn& column : table.Columns()) {
        // The column vector grows but never shrinks, so column_count, not its size, marks how many
        // entries belong to this read.
        if (entry.columns.size() <= static_cast<std::size_t>(k))
            entry.columns.resize(static_cast<std::size_t>(k) + 1);
        column_rec& rec = entry.columns[static_cast<std::size_t>(k)];
        rec.name = column.Name();
        rec.mysql_type = convert_datatype_to_mysql(std::to_string(column.Type()));
        rec.selected = true;
        ++k;
    }
    entry.column_count = k;
}

} // namespace

void set_selected_sheet_list(const selected_sheet_list* list) {
    selected_list = list;
}

void read_sheets() {
    oledb::Catalog catalog;
    catalog.ActiveConnection(catalog_text());
    oledb::CatalogTables& tables = catalog.Tables();
    std::int16_t counter = 0;
    for (int i = 0; i < tables.Count(); ++i) {
        const std::string raw = tables.Item(i).Name();
        const std::string t = trimmed(without(raw, '\''));
        // Only names ending in '$' after quotes are removed and spaces trimmed count as sheets;
        // for example 'My Sheet$' is kept and named My Sheet.
        if (t.empty() || t.back() != '$')
            continue;
        ++counter;
        // As with columns, the sheet vector only grows and sheet_count marks the valid entries.
        if (source_book.sheets.size() < static_cast<std::size_t>(counter))
            source_book.sheets.resize(static_cast<std::size_t>(counter));
        sheet_rec& entry = source_book.sheets[static_cast<std::size_t>(counter - 1)];
        entry.name = trimmed(without(t, '$'));
        // The raw name keeps its quotes because later catalog lookups and select_source start from
        // it.
        entry.source_name = raw;
    }
    source_book.sheet_count = counter;
}

void get_columns_array(std::string sheet, short sheet_index) {
    // A bad index throws std::out_of_range from at.
    sheet_rec& entry = source_book.sheets.at(static_cast<std::size_t>(sheet_index));
    oledb::Catalog catalog;
    try {
        catalog.ActiveConnection(catalog_text());
    } catch (const oledb::OledbError&) {
        // The connecting step is skipped; with no table to enumerate the sheet has no columns.
        entry.column_count = 0;
        return;
    }
    oledb::CatalogTable* table = nullptr;
    try {
        table = &catalog.Tables().Item(sheet);
    } catch (const oledb::OledbError& e) {
        // Only item-not-found is retried, with quotes added; for example My Sheet$ becomes 'My
        // Sheet$'. A name already quoted returns with the entry unchanged, and a failed second
        // lookup propagates to the caller.
        if (e.number() != oledb::kItemNotFound) {
            entry.column_count = 0;
            return;
        }
        if (sheet.find('\'') != std::string::npos)
            return;
        sheet = "'" + sheet + "'";
        table = &catalog.Tables().Item(sheet);
    }
    try {
        read_columns(*table, entry);
    } catch (const oledb::OledbError&) {
        // The enumeration step is skipped: the sheet is left without columns.
        entry.column_count = 0;
    }
}

workbook_hold::workbook_hold() : catalog_(std::make_unique<oledb::Catalog>()) {
    catalog_->ActiveConnection(catalog_text());
}

workbook_hold::~workbook_hold() = default;

std::string unreadable_workbook_message(const std::string& path, const std::exception& failure) {
    const auto* error = dynamic_cast<const oledb::OledbError*>(&failure);
    // An encrypted workbook gets the fixed password message; any other failure names the path and
    // the exception text.
    if (error && error->cause() == workbook::ErrorKind::Encrypted)
        return password_protected_message;
    return "The Excel file '" + path + "' cannot be read: " + failure.what();
}

std::string rows_not_written_message(const std::string& sheet, int rows, bool unreadable,
                                     const std::string& reason, int rows_changed) {
    // For example, rows 2 and rows_changed 1 give "2 rows were not written and 1 row was not
    // written whole".
    const auto rows_were = [](int count) {
        return std::to_string(count) + (count == 1 ? " row was" : " rows were");
    };
    std::string text = "The sheet '" + sheet + "' was not converted whole: ";
    if (unreadable)
        text += "its rows could not all be read";
    else if (rows_changed == 0)
        text += rows_were(rows) + " not written";
    else if (rows == 0)
        text += rows_were(rows_changed) + " not written whole";
    else
        text +=
            rows_were(rows) + " not written and " + rows_were(rows_changed) + " not written whole";
    return text + ". The first reason: " + reason;
}

std::optional<std::string> read_sheets_reported() {
    try {
        read_sheets();
        return std::nullopt;
    } catch (const std::exception& e) {
        // Entries already read remain but fall outside sheet_count, so callers see no sheets.
        source_book.sheet_count = 0;
        return unreadable_workbook_message(source_book.file_path, e);
    }
}

std::string convert_datatype_to_mysql(std::string_view type_text) {
    if (type_text == "5" || type_text == "6")
        return "double";
    if (type_text == "7")
        return "datetime";
    if (type_text == "134")
        return "time";
    if (type_text == "203")
        return "mediumtext";
    // Any code not listed, including empty text, maps to varchar(255).
    return "varchar(255)";
}

bool is_sheet_selected(std::string_view name) {
    if (!selected_list)
        return false;
    const int count = selected_list->entry_count();
    for (int i = 0; i < count; ++i)
        if (selected_list->entry(i) == name)
            return true;
    return false;
}
