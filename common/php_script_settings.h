#pragma once

#include <string>

// What a PHP import script is written by: the server it connects to, the
// workbook it is made of, the database it fills and the file it goes to. The
// generator (excel_to_php/excel2php.h) is made of these settings; on the
// desktop the Excel side's screens gather them (common/excel_side.h:
// php_settings) and the finish screen schedules them as a "php" task, and a
// "php" task run reads them from its task file.
struct php_script_settings {
    std::string host_name; // MySQL host written into the script, ":port" or ":/socket" allowed
    std::string excel_file_path; // source workbook as chosen; the workbook read is source_book's
    std::string user_name;
    std::string Password; // written into the script in clear: it must connect on the server
    std::string db;
    std::string php_file;
    bool is_append_db = false;  // keep an existing database: no database drop
    bool is_append_tbl = false; // keep existing tables: no table drops
};
