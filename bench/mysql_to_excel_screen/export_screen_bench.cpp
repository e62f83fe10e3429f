// Measures the export screen (Form3, offscreen) against the unattended export
// (mysql2excel) on the same 200,000-row, 10-column table that
// mysql_to_excel_bench uses, in one process, the two taking turns: each exports
// the table to a new .xls workbook (four sheets, formatted). Prints the median
// of each and the ratio screen / unattended (goal: at most 1.10).
//
// Then how soon Cancel takes hold: the longest stretch in which the screen
// processes no window messages while it writes a sheet's rows (a Cancel click
// waits at most that long), while it reads a sheet's rows from the server (no
// row is written then), and of any kind (a click that arrives during a save of
// the workbook waits for the save); and three exports canceled by a click
// queued at 25, 50 and 75 % of the median run: from the click to the last row
// written (goal in the row copy: at most 0.2 s).
//
// The server is the one the tests use: TABULON_TEST_MYSQL_HOST, _PORT, _USER,
// _PASSWORD.
//
//   mysql_to_excel_screen_bench [rows] [rounds]

#include "common/globals.h"
#include "common/screens/frmMessage.h"
#include "controls/buttons/kxButtons_H.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/mysql2excel.h"
#include "mysql_to_excel/screens/Form3.h"
#include "mysql_to_excel/screens/Form4.h"
#include "platform/forms/Application.h"
#include "platform/forms/Runtime.h"
#include "platform/forms/hosting/ComponentControls.h"
#include "platform/forms/hosting/ControlHosting.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <optional>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The rows bar draws 100 % (its Value rounded): a sheet's rows are all
// written, and what follows before the next pass is the save of the workbook.
bool rows_all_written(double rows_bar) {
    return std::nearbyint(rows_bar) >= 100;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool run_sql(const std::string& sql) {
    mysql_conn()->Execute(sql);
    if (mysql_conn()->Error().Number() == 0)
        return true;
    std::fprintf(stderr, "%s\n  in: %.200s\n", mysql_conn()->Error().Description().c_str(),
                 sql.c_str());
    return false;
}

// source_db's one selected table, every column, listed as the wizard lists it.
void select_table(mysql2excel& engine, const std::string& name) {
    table_rec table;
    table.name = name;
    table.field_count = engine.show_fields_count(name);
    table_fields.assign(static_cast<std::size_t>(table.field_count) + 1, field_rec{});
    engine.get_filds_array(name);
    table.all_fields = table_fields;
    table.sel_fields = table_fields;
    table.sel_field_count = table.field_count;
    source_db.sel_tables = {table, table_rec{}};
    source_db.sel_table_count = 1;
}

// Brings the export screen back to where Convert can run again, with the
// finish screen unloaded (an export runs once per program; the benchmark runs
// several).
void ready_for_another_export(Form3& screen) {
    forms::set_end_hook([](int) {});
    if (Form4_instance().IsLoaded())
        Form4_instance().Unload();
    forms::set_end_hook([](int) {});
    screen.is_conversion_canceled = false;
    screen.is_conversion_stopped = false;
    screen.cmdnext->SetEnabled(true);
    screen.cmdback->SetEnabled(true);
    screen.Show();
}

} // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::optional<TestServer> found = TestServer::from_environment();
    if (!found) {
        std::fprintf(stderr, "%s\n", test_server_missing);
        return 2;
    }
    const TestServer& server = *found;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* program[] = {"mysql_to_excel_screen_bench"};
    forms::set_arguments(1, program);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    buttons::RegisterControl();

    // A program folder and a component registry of the benchmark's own, with
    // the progress bar registered.
    QTemporaryDir dir;
    const fs::path home = dir.path().toStdString();
    qputenv("TABULON_HOME", dir.path().toLocal8Bit());
    qputenv("TABULON_COMPONENTS", (dir.path() + "/components").toLocal8Bit());
    void* library = dlopen(FILLMETER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    const auto register_server = library ? reinterpret_cast<hosting::RegisterServerFn>(
                                               dlsym(library, hosting::kRegisterServerName))
                                         : nullptr;
    if (!register_server || register_server() != hosting::Status::Ok) {
        std::fprintf(stderr, "cannot register %s\n", FILLMETER_LIBRARY);
        return 1;
    }
    hosting::install_component_controls();
    fs::copy_file(TABULON_EMPTY_WORKBOOK, home / "emptyexcelsheet.xls");

    // The table of mysql_to_excel_bench.
    const std::string db = "tabulon_screen_bench_" + std::to_string(::getpid());
    if (mysql_conn()->OpenConnection(server.host, server.user, server.password, "", server.port,
                                     0) != 0) {
        std::fprintf(stderr, "%s\n", mysql_conn()->Error().Description().c_str());
        return 1;
    }
    std::string columns, values;
    for (int c = 0; c < 10; ++c) {
        columns += std::string(c ? "," : "") + "c" + std::to_string(c) +
                   (c % 2 == 0 ? " DOUBLE" : " VARCHAR(40)");
        values += std::string(c ? "," : "") +
                  (c % 2 == 0 ? "seq * " + std::to_string(c + 1) + " + 0.25"
                              : "CONCAT('text ', seq % 1000, ' col " + std::to_string(c) + "')");
    }
    if (!run_sql("CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4") ||
        !run_sql("USE `" + db + "`") || !run_sql("CREATE TABLE data (" + columns + ")") ||
        !run_sql("INSERT INTO data SELECT " + values + " FROM seq_1_to_" + std::to_string(rows)))
        return 1;
    source_db.host = server.host;
    source_db.user = server.user;
    source_db.password = server.password;
    source_db.port = server.port;
    source_db.db_name = db;
    export_engine = std::make_unique<mysql2excel>();
    select_table(*export_engine, "data");

    // Message boxes: notices answered OK, the stop question Yes; the finish
    // screen shown modally over a canceled export is closed at once.
    forms::set_end_hook([](int) {});
    forms::set_modal_hook([](forms::Form& form) {
        if (form.Name() == "Form4") {
            form.Hide();
            return;
        }
        auto& box = dynamic_cast<frmMessage&>(form);
        forms::click(box.cmdyes->Visible() ? *box.cmdyes : *box.cmdok);
    });

    Form3& screen = Form3_instance();
    screen.Show();
    int serial = 0;
    const auto screen_export = [&] {
        ready_for_another_export(screen);
        const fs::path workbook = home / ("screen" + std::to_string(++serial) + ".xls");
        screen.Text1->SetText(workbook.string());
        const auto start = clock_type::now();
        forms::click(*screen.cmdnext);
        const double elapsed = seconds_since(start);
        fs::remove(workbook);
        return elapsed;
    };
    const auto unattended_export = [&] {
        const fs::path workbook = home / ("run" + std::to_string(++serial) + ".xls");
        mysql2excel engine;
        engine.set_cls_excel_file(workbook.string());
        engine.set_cls_is_formating(true);
        engine.set_mypath((home / "log.txt").string());
        const auto start = clock_type::now();
        engine.create_my_new_excel_file();
        const double elapsed = seconds_since(start);
        fs::remove(workbook);
        return elapsed;
    };

    std::vector<double> screen_times, unattended_times;
    for (int round = 0; round < rounds; ++round) {
        screen_times.push_back(screen_export());
        unattended_times.push_back(unattended_export());
    }
    const double screen_median = median(screen_times);
    const double unattended_median = median(unattended_times);
    const double ratio = screen_median / unattended_median;
    std::printf("%ld rows x 10 columns to .xls (4 sheets of at most 65,000 rows, formatted), "
                "median of %d rounds\n",
                rows, rounds);
    std::printf("export screen (Form3, offscreen)   %8.2f s\n", screen_median);
    std::printf("unattended export (mysql2excel)    %8.2f s\n", unattended_median);
    std::printf("time ratio screen / unattended: %.3f (goal <= 1.10)%s\n", ratio,
                ratio <= 1.10 ? "" : "  MISSED");

    // The stretches without window messages of one export: each pass that
    // processes messages delivers one posted call, which posts the next and
    // notes the time and the rows bar's value.
    struct tick {
        clock_type::time_point at;
        double rows_bar;
        bool copying;
    };
    std::vector<tick> ticks;
    bool watching = true;
    std::function<void()> watch = [&] {
        const bool copying = screen.fields_prog->Visible() &&
                             screen.lblStatus->Caption().rfind("Converting Table: ", 0) == 0;
        ticks.push_back(
            {clock_type::now(), forms::to_double(screen.fields_prog->Get("Value")), copying});
        if (watching)
            QMetaObject::invokeMethod(&app, watch, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&app, watch, Qt::QueuedConnection);
    screen_export();
    watching = false;
    QApplication::processEvents();
    double copy_gap = 0, read_gap = 0, any_gap = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const double gap = std::chrono::duration<double>(ticks[i].at - ticks[i - 1].at).count();
        any_gap = std::max(any_gap, gap);

        if (!ticks[i - 1].copying || !ticks[i].copying)
            continue;
        // Rows were written in between and the sheet's rows go on; a stretch
        // that ends with them all written holds the save of the workbook.
        if (ticks[i].rows_bar > ticks[i - 1].rows_bar && !rows_all_written(ticks[i].rows_bar))
            copy_gap = std::max(copy_gap, gap);
        else if (ticks[i].rows_bar == 0)
            read_gap = std::max(read_gap, gap); // a sheet's rows read from the server
    }
    std::printf("\nlongest stretch without window messages while rows are written: %.3f s "
                "(goal <= 0.2)%s\n",
                copy_gap, copy_gap <= 0.2 ? "" : "  MISSED");
    std::printf("longest stretch reading a sheet's rows from the server:         %.3f s "
                "(no row is written then)\n",
                read_gap);
    std::printf("longest stretch of any kind (a save of the workbook):           %.3f s\n",
                any_gap);

    // Three canceled exports: a click queued from another thread at a share of
    // the median run, handled when the export next processes messages. The
    // time to the last row written: rows were written up to the handling when
    // the rows bar rose since the messages were processed before, else none
    // after that earlier pass (a new sheet's bar starts at 0 again).
    struct pass {
        clock_type::time_point at;
        double rows_bar = 0;
    };
    pass last_pass;
    bool beating = false;
    std::function<void()> heartbeat = [&] {
        last_pass = {clock_type::now(), forms::to_double(screen.fields_prog->Get("Value"))};
        if (beating)
            QMetaObject::invokeMethod(&app, heartbeat, Qt::QueuedConnection);
    };
    bool all_met = copy_gap <= 0.2 && ratio <= 1.10;
    for (const double share : {0.25, 0.50, 0.75}) {
        ready_for_another_export(screen);
        const fs::path workbook = home / ("canceled" + std::to_string(++serial) + ".xls");
        screen.Text1->SetText(workbook.string());
        clock_type::time_point queued, handled, last_row;
        bool in_row_copy = false;
        std::string status;
        last_pass = {clock_type::now(), 0};
        beating = true;
        QMetaObject::invokeMethod(&app, heartbeat, Qt::QueuedConnection);
        std::thread clicker([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(share * screen_median));
            queued = clock_type::now();
            QMetaObject::invokeMethod(
                &app,
                [&] {
                    handled = clock_type::now();
                    // A sheet's rows under way (neither all written nor a new
                    // sheet's started afresh): rows were written up to now
                    // when the bar rose since the pass before, else up to it.
                    const double bar = forms::to_double(screen.fields_prog->Get("Value"));
                    in_row_copy = bar >= last_pass.rows_bar && bar > 0 && !rows_all_written(bar);
                    last_row = bar > last_pass.rows_bar ? handled : last_pass.at;
                    status = screen.lblStatus->Caption();
                    forms::click(*screen.cmdcancel);
                },
                Qt::QueuedConnection);
        });
        forms::click(*screen.cmdnext);
        clicker.join();
        beating = false;
        QApplication::processEvents();
        const auto after = [&](clock_type::time_point t) {
            return std::max(0.0, std::chrono::duration<double>(t - queued).count());
        };
        if (in_row_copy) {
            const bool met = after(last_row) <= 0.2;
            all_met = all_met && met;
            std::printf("Cancel queued at %2.0f %% (in the row copy): last row written %.3f s "
                        "later, at \"%s\"%s\n",
                        share * 100, after(last_row), status.c_str(), met ? "" : "  MISSED");
        } else {
            // The click came as a sheet's rows ended or were read: it waits
            // for the save of the workbook or the read, which write no row.
            std::printf("Cancel queued at %2.0f %% (during a save or a read): taken %.3f s later, "
                        "at \"%s\"\n",
                        share * 100, after(handled), status.c_str());
        }
        fs::remove(workbook);
    }

    run_sql("DROP DATABASE `" + db + "`");
    mysql_conn()->CloseConnection();
    return all_met ? 0 : 1;
}
