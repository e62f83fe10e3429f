/*
 * Builds the text of the records the task runners write into a task log, plus the one-line notice
 * for standard error. Dated records take the current date through general_date_text. A workbook
 * name passes through log_excerpt before it enters a record.
 */
#include "app/run_records.h"

#include "common/date_text.h"
#include "common/task_log.h"

std::string errors_end_record() {
    return "task finished with errors  at:" + general_date_text(now_date());
}

std::string failed_run_notice(std::string_view task, std::string_view record,
                              std::string_view log_path) {
    return "task '" + std::string(task) + "': " + std::string(record) + "; the log is " +
           std::string(log_path);
}

std::string workbook_missing_record(std::string_view workbook) {
    return "Conversion was Canceled because Source Excel file '" + log_excerpt(workbook) +
           "'  was not found";
}

std::string no_connection_record(std::string_view reason) {
    std::string record = "connection to mysql is not available";
    // An empty reason leaves the bare text, with no trailing ": ".
    if (!reason.empty())
        record += ": " + std::string(reason);
    return record;
}

std::string task_running_record() {
    return "Conversion was Canceled because another run of this task is still under way at:" +
           general_date_text(now_date());
}

std::string no_sheet_record() {
    return "Nothing was converted because the task names no sheet";
}

std::string script_kept_record(std::string_view left) {
    return "The run had errors, so " + std::string(left);
}
