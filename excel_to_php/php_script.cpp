#include "excel_to_php/php_script.h"

#include "common/column_order.h"
#include "common/workbook_rec.h"
#include "excel_to_php/excel2php.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

constexpr std::string_view line_end = "\r\n";

// Puts the selected columns of sheet index into sheet order, when the
// workbook tells their positions.
void order_columns(const sheet_rec& sheet, std::int16_t index) {
    if (load_column_ordinals(sheet.source_name, index) != -1)
        return;
    try {
        reorder_columns_by_ordinal(index);
    } catch (const std::out_of_range&) {
        // An ordinal outside the sheet: the columns keep their order.
    }
}

} // namespace

void write_php_script(excel2php& generator, php_script_driver& driver) {
    php_script_file script(generator.php_file);
    script.write_piece("<?php" + std::string(line_end));
    script.write_piece(excel2php::get_compatibility_code());
    script.write_piece(generator.get_header_code());
    driver.script_started();
    generator.open_excel_connection();
    int done = 0;
    const std::size_t count =
        std::min(source_book.sheets.size(),
                 static_cast<std::size_t>(std::max<int>(source_book.sheet_count, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        sheet_rec& sheet = source_book.sheets[i];
        if (!sheet.selected)
            continue;
        driver.process_pending_messages();
        if (driver.canceled())
            break;
        driver.sheet_started(sheet);
        ++done;
        order_columns(sheet, static_cast<std::int16_t>(i));
        current_sheet = sheet;
        script.write_piece(generator.create_table(sheet.name));
        driver.process_pending_messages();
        generator.populate_tabel(sheet.name, driver,
                                 [&](std::string_view text) { script.write(text); });
        script.write(line_end);
        driver.sheet_written(sheet, done);
    }
    script.write_piece("echo '<p>Done';" + std::string(line_end));
    script.write_piece("?>" + std::string(line_end));
    script.close();
    generator.close_excel_connection();
}
