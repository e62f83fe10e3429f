/*
 * Turns a table's row count into a plan of worksheets of at most 65000 rows each, and builds the
 * texts the export sends or logs: the MySQL row count and the SELECT of each sheet, the provider's
 * CREATE TABLE of a sheet, the printable form of a binary value, and the task-log records.
 * sheet_count fixes nsheets. sheet_name, sheet_rows and sheet_select_text take that nsheets and a
 * 1-based k, and with sheet_offset they agree on which rows land on which sheet. None of the
 * functions keeps any state.
 */
#include "mysql_to_excel/export_plan.h"

#include "mysql_client/MYSQL_RS.h"
#include "platform/workbook/Encoding.h"

using mysql_client::MYSQL_RS;

std::int32_t sheet_count(std::int64_t rows) {
    // Example: 130000 rows give 130000 / 65000 + 1 = 3 sheets, the third holding 0 rows. 0 rows
    // still give one sheet, so the table's header row is written.
    return static_cast<std::int32_t>(rows / rows_per_sheet + 1);
}

std::string sheet_name(std::string_view table, std::int32_t nsheets, std::int32_t k) {
    if (nsheets == 1)
        return std::string(table);
    return std::string(table) + std::to_string(k);
}

std::int64_t sheet_offset(std::int32_t k) {
    // k - 1 is widened to 64 bits before the multiply, so the product is computed in 64 bits; k =
    // 3 gives 130000.
    return std::int64_t{k - 1} * rows_per_sheet;
}

std::int64_t sheet_rows(std::int64_t rows, std::int32_t nsheets, std::int32_t k) {
    // The last sheet takes what remains: 150000 rows in 3 sheets give 150000 - 130000 = 20000 rows
    // for k = 3.
    if (k == nsheets)
        return rows - sheet_offset(k);
    return rows_per_sheet;
}

std::string row_count_text(std::string_view table) {
    return "select count(*) from " + MYSQL_RS::Identifier(table);
}

std::string sheet_select_text(const table_rec& table, std::int32_t nsheets, std::int32_t k,
                              std::int64_t count) {
    std::string columns;
    for (std::int16_t j = 0; j < table.sel_field_count; ++j) {
        if (j > 0)
            columns += ",";
        // Each column name goes through the same MYSQL_RS::Identifier quoting as the table name.
        columns += MYSQL_RS::Identifier(table.sel_fields[static_cast<std::size_t>(j)].name);
    }
    const std::string source = MYSQL_RS::Identifier(table.name);
    if (nsheets == 1)
        return "select " + columns + " from " + source;
    // The offset and count close the text as "limit offset,count"; k = 2 with count 5000 gives
    // "limit 65000,5000".
    return "select " + columns + "from " + source + "limit " + std::to_string(sheet_offset(k)) +
           "," + std::to_string(count);
}

std::string create_sheet_text(std::string_view sheet, const table_rec& table) {
    std::string text = "create table [" + std::string(sheet) + "](";
    for (std::int16_t j = 0; j < table.sel_field_count; ++j) {
        const field_rec& field = table.sel_fields[static_cast<std::size_t>(j)];
        if (j > 0)
            text += ",";
        // Brackets keep each sheet and column name whole for the provider; type and size are
        // appended directly, as the field record holds them.
        text += "[" + field.name + "] " + field.data_type + field.size;
    }
    return text + ");";
}

std::string binary_value_text(std::string_view bytes) {
    // Valid UTF-8 passes through unchanged. Otherwise each byte becomes two digits, high nibble
    // first, so bytes 0x0A 0xFF give "0x0AFF".
    if (workbook::detail::is_valid_utf8(bytes))
        return std::string(bytes);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    text.reserve(2 + 2 * bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

std::string split_notice(std::string_view table) {
    return "table ' " + std::string(table) +
           " ' Exceeds 65000 therefore it will be divided into multiple spreadsheets";
}

std::string cut_texts_notice(std::string_view sheet, std::string_view column, std::size_t count) {
    // A count of 1 picks the singular wording.
    return "sheet ' " + std::string(sheet) + " ', column ' " + std::string(column) +
           " ': " + std::to_string(count) + (count == 1 ? " text was" : " texts were") +
           " longer than the 32767 characters a cell holds and cut to that length";
}

std::string file_in_use_record(std::string_view workbook) {
    return "Cant use  '" + std::string(workbook) + " '   File is already in Use ";
}

std::string invalid_sheet_name_record(std::string_view sheet) {
    return "' " + std::string(sheet) +
           " ' is not a valid name, make sure it Doesn't include Invalid character or "
           "punctuation ";
}

std::string missing_folder_record(std::string_view folder) {
    return "The folder ' " + std::string(folder) + " ' of the target workbook does not exist";
}

std::string workbook_kept_record(std::string_view workbook, bool existed) {
    // existed chooses between the record saying the file at the target is untouched and the record
    // saying no workbook exists there.
    if (existed)
        return "The export stopped before its end: ' " + std::string(workbook) +
               " ' was not replaced and is as it was before the run";
    return "The export stopped before its end: no workbook was written to ' " +
           std::string(workbook) + " '";
}
