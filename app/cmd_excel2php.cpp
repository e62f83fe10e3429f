#include "app/run_records.h"
#include "app/task_run.h"
#include "app/task_runners.h"
#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/excel2sql.h"
#include "excel_to_php/excel2php.h"
#include "excel_to_php/php_script.h"

namespace {

// A "php" run writes the script without a window: nothing to catch up with,
// no Cancel, every sheet written is converted. The script replaces the
// previous one only when the run has recorded no failure: a script made of a
// workbook that could not be read whole would empty tables on the server.
class run_script_driver final : public php_script_driver {
public:
    run_script_driver(const excel2sql& engine, const excel2php& generator)
        : engine_(engine), generator_(generator) {}

    void script_started() override {}
    void process_pending_messages() override {}
    bool canceled() override { return false; }
    void row_progress(double) override {}
    void rows_unreadable(std::string_view) override {}
    void sheet_started(const sheet_rec&) override {}
    void sheet_written(sheet_rec& sheet, int) override { sheet.converted = true; }
    bool replaces_script() override { return engine_.failures() + generator_.failures() == 0; }

private:
    const excel2sql& engine_;
    const excel2php& generator_;
};

// Writes the script; returns the failures recorded here (one when the writing
// failed; the engines count their own). Whether it was put in place goes to
// placed.
int write_task_script(excel2sql& engine, excel2php& generator, const std::string& log,
                      bool& placed) {
    run_script_driver driver(engine, generator);
    try {
        placed = write_php_script(generator, driver);
        return 0;
    } catch (const std::exception& e) {
        engine.regester_tskinfo(e.what(), log);
        return 1;
    }
}

// The steps of a "php" task after its run header: the workbook is looked for
// and its column types read before the "start" record, then the script is
// written. The excel2sql engine keeps the log and reads the types. A run that
// does not put its script in place records what it left there.
int convert_php_task(excel2sql& engine, excel2php& generator, const excel_task& task,
                     const std::function<void()>& start) {
    const std::string& log = task.log_path;
    int failures = 0;
    bool placed = false;
    if (!engine.chk_file_exists(source_book.file_path)) {
        engine.regester_tskinfo(workbook_missing_record(source_book.file_path), log);
        failures = 1;
    } else if (!names_a_sheet(task)) {
        start();
        engine.regester_tskinfo(no_sheet_record(), log);
        failures = 1;
    } else {
        for (std::size_t i = 0; i < source_book.sheets.size(); ++i)
            if (!source_book.sheets[i].name.empty())
                engine.get_columns_datatype(source_book.sheets[i].name,
                                            static_cast<std::int16_t>(i), log);
        start();
        failures = write_task_script(engine, generator, log, placed);
    }
    if (!placed)
        engine.regester_tskinfo(script_kept_record(script_left_text(generator.php_file)), log);
    return failures + engine.failures() + generator.failures();
}

} // namespace

void cmd_excel2php() {
    excel2sql engine;
    excel2php generator;
    excel_task task;
    run_task({
        .kind = "php",
        .record = [&](std::string_view mycase,
                      const std::string& path) { engine.regester_tskinfo(mycase, path); },
        .log_error = [&] { return engine.log_error(); },
        .prepare =
            [&](const task_file& read) {
                task = read.excel;
                fill_source_book(task);
                generator.host_name = task.host;
                generator.user_name = task.user;
                generator.Password = task.password;
                generator.db = task.database;
                generator.log_file = task.log_path;
                generator.php_file = task.php_file;
                generator.excel_file_path = source_book.file_path;
                generator.is_append_db = task.append_database;
                generator.is_append_tbl = task.append_tables;
                engine.is_drop_db = !task.append_database;
                engine.is_drop_tbl = !task.append_tables;
            },
        .write_header = [&](const std::string& path) { engine.recreate_logfile(path); },
        .convert =
            [&](const std::function<void()>& start) {
                return convert_php_task(engine, generator, task, start);
            },
    });
}
