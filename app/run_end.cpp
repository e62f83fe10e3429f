/*
 * Writes the final record of an unattended run: "end" when no failure was counted, otherwise the
 * dated errors record. It returns whether the run succeeded.
 */
#include "app/run_end.h"

#include "common/date_text.h"

std::string errors_end_record() {
    return "task finished with errors  at:" + general_date_text(now_date());
}

bool record_run_end(int failures, const std::function<void(std::string_view mycase)>& record) {
    if (failures > 0) {
        record(errors_end_record());
        return false;
    }
    record("end");
    return true;
}
