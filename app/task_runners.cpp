#include "app/task_runners.h"

#include "app/task_dispatch.h"
#include "platform/forms/FileSystem.h"

// The conversions of the runners come with their engines; until then a runner
// closes the task file and the run ends without its end record (a failed run).
// cmd_tabulon, the Excel-to-MySQL runner, is in cmd_tabulon.cpp; cmd_excel2php,
// the PHP runner, in cmd_excel2php.cpp.

void cmd_mysql2excel() {
    forms::Close(task_file_number);
}
