#include "excel_to_php/php_script.h"

#include "common/column_order.h"
#include "common/workbook_rec.h"
#include "excel_to_php/excel2php.h"
#include "platform/workbook/WriteError.h"
#include "platform/workbook/safe_save.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// The script was written to its end, but the driver keeps the old file.
struct script_withheld {};

// While it lives, files are created without any permission for group and
// others: a new script, which holds the password, takes mode 0600 when it is
// put in place (safe_save.h gives a new file 0666 less the mask).
class private_files_mask {
public:
    private_files_mask() : previous_(::umask(0)) { ::umask(previous_ | 077); }
    ~private_files_mask() { ::umask(previous_); }
    private_files_mask(const private_files_mask&) = delete;
    private_files_mask& operator=(const private_files_mask&) = delete;

private:
    mode_t previous_;
};

// What would refuse the script at once, a folder in its place or a folder it
// cannot be written into, is said before the workbook is read.
void check_target(const std::string& target) {
    const std::filesystem::path path(target);
    std::error_code ec;
    int refused = 0;
    if (std::filesystem::is_directory(path, ec))
        refused = EISDIR;
    else if (::access(path.has_parent_path() ? path.parent_path().c_str() : ".", W_OK | X_OK) != 0)
        refused = errno;
    if (refused != 0)
        throw std::runtime_error("cannot open PHP script '" + target +
                                 "': " + std::strerror(refused));
}

void write_pieces(excel2php& generator, php_script_driver& driver, php_script_file& script) {
    script.write_piece("<?php" + std::string(line_end));
    script.write_piece(excel2php::get_compatibility_code());
    script.write_piece(excel2php::get_row_report_code());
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
    script.write_piece(excel2php::get_closing_code());
    script.write_piece("?>" + std::string(line_end));
    script.close();
}

} // namespace

bool write_php_script(excel2php& generator, php_script_driver& driver) {
    const std::string& target = generator.php_file;
    bool placed = false;
    check_target(target);
    try {
        std::error_code ec;
        std::optional<private_files_mask> mask;
        if (!std::filesystem::exists(target, ec))
            mask.emplace();
        workbook::atomic_replace(target, [&](const std::filesystem::path& temp) {
            mask.reset();
            php_script_file script(temp.string(), target);
            write_pieces(generator, driver, script);
            if (!driver.replaces_script())
                throw script_withheld{};
        });
        placed = true;
    } catch (const script_withheld&) {
    } catch (const workbook::WriteError& e) {
        generator.close_excel_connection();
        throw std::runtime_error("cannot write PHP script '" + target + "': " + e.what());
    } catch (...) {
        generator.close_excel_connection();
        throw;
    }
    generator.close_excel_connection();
    return placed;
}

std::string script_left_text(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec))
        return "the previous PHP script '" + path + "' is left as it was";
    return "no PHP script was written to '" + path + "'";
}
