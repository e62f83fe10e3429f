#include "app/run_records.h"

#include "common/date_text.h"

std::string errors_end_record() {
    return "task finished with errors  at:" + general_date_text(now_date());
}

std::string workbook_missing_record(std::string_view workbook) {
    return "Conversion was Canceled because Source Excel file '" + std::string(workbook) +
           "'  was not found";
}

std::string no_connection_record() {
    return "connection to mysql is not available";
}
