// Measures an unattended Excel-to-MySQL run of the real program on a workbook
// of 100,000 rows and 8 columns, against
//   (a) the same INSERT statements replayed through the bare C API on one
//       connection in this run: the limit that one statement per row allows;
//   (b) the mariadb command-line client reading the same statements from a file.
// Prints rows per second of each and the ratios run / (a) and run / (b) in
// throughput (above 1: the run is faster). It also prints how long reading the
// workbook and building the statements takes in this process, the part of a
// run that the replays do not repeat. The server is the one the tests use:
// TABULON_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD.
//
//   excel_to_mysql_bench [rows]

#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_sql.h"
#include "excel_to_mysql/conversion_steps.h"
#include "excel_to_mysql/sheet_reading.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/Recordset.h"

#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct server_params {
    std::string host;
    std::string user;
    std::string password;
    std::string port;
};

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with extra environment entries; an input file becomes its
// standard input when given. Returns its exit status.
int run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
        const std::string& input = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
            env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* workbook_script = R"(
import sys, datetime, xlsxwriter
rows = int(sys.argv[2])
wb = xlsxwriter.Workbook(sys.argv[1], {"constant_memory": True})
ws = wb.add_worksheet("Orders")
day = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
ws.write_row(0, 0, ["ID", "Customer", "Price", "Quantity", "Ordered", "Paid", "Code", "Note"])
base = datetime.datetime(2020, 1, 1)
for r in range(1, rows + 1):
    ws.write_number(r, 0, r)
    ws.write_string(r, 1, "Customer %d O'Neil" % (r % 977))
    ws.write_number(r, 2, (r % 10007) * 0.25)
    ws.write_number(r, 3, r % 13)
    ws.write_datetime(r, 4, base + datetime.timedelta(minutes=r), day)
    ws.write_boolean(r, 5, r % 2 == 0)
    ws.write_string(r, 6, "C%05d" % (r % 50000))
    ws.write_string(r, 7, 'row %d says "hello" \\ back' % r)
wb.close()
)";

// The statements the conversion sends for the sheet, built by the same
// routines from the same workbook: CREATE TABLE, then one INSERT per row.
std::vector<std::string> conversion_statements(const std::string& workbook) {
    oledb::Connection connection;
    const workbook_connection settings =
        workbook_connection_for(workbook_site::run_connection, workbook);
    connection.Provider(settings.provider);
    connection.Properties("Extended Properties").Value = settings.extended_properties;
    connection.ConnectionString(settings.connection_text);
    connection.Open("", "", "", -1);
    const std::vector<std::string> names{"ID",      "Customer", "Price", "Quantity",
                                         "Ordered", "Paid",     "Code",  "Note"};
    oledb::Recordset rows;
    rows.Open(select_sheet_sql(names, "Orders$"), connection, 1, 3, -1);
    std::vector<table_column> definitions;
    for (std::size_t k = 0; k < names.size(); ++k)
        definitions.push_back(
            {names[k], convert_datatype_to_mysql(std::to_string(rows.Fields(k).Type()))});
    std::vector<std::string> statements{create_table_sql("Orders", definitions)};
    std::vector<column_progress> progress(names.size());
    std::vector<std::string> values(names.size());
    for (; !rows.Eof(); rows.MoveNext()) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            const oledb::Field field = rows.Fields(k);
            values[k] = value_text(cell_of(field.Value()), field.Type(), definitions[k].mysql_type,
                                   progress[k])
                            .text;
        }
        statements.push_back(insert_sql("Orders", names, values));
    }
    return statements;
}

bool replay_raw(const server_params& s, const std::string& db,
                const std::vector<std::string>& statements) {
    MYSQL* handle = mysql_init(nullptr);
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (mysql_real_connect(handle, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr,
                           static_cast<unsigned>(std::stoi(s.port)), nullptr, 0) == nullptr) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(handle));
        mysql_close(handle);
        return false;
    }
    const std::string create = "CREATE DATABASE `" + db + "`";
    const std::string use = "USE `" + db + "`";
    bool ok = mysql_real_query(handle, create.data(), create.size()) == 0 &&
              mysql_real_query(handle, use.data(), use.size()) == 0;
    for (const std::string& sql : statements) {
        if (!ok)
            break;
        ok = mysql_real_query(handle, sql.data(), sql.size()) == 0;
        if (MYSQL_RES* result = mysql_store_result(handle))
            mysql_free_result(result);
    }
    if (!ok)
        std::fprintf(stderr, "replay: %s\n", mysql_error(handle));
    mysql_close(handle);
    return ok;
}

void drop_database(const server_params& s, const std::string& db) {
    MYSQL* handle = mysql_init(nullptr);
    if (mysql_real_connect(handle, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr,
                           static_cast<unsigned>(std::stoi(s.port)), nullptr, 0) != nullptr) {
        const std::string drop = "DROP DATABASE IF EXISTS `" + db + "`";
        mysql_real_query(handle, drop.data(), drop.size());
    }
    mysql_close(handle);
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const char* host = std::getenv("TABULON_TEST_MYSQL_HOST");
    const char* port = std::getenv("TABULON_TEST_MYSQL_PORT");
    const char* user = std::getenv("TABULON_TEST_MYSQL_USER");
    const char* password = std::getenv("TABULON_TEST_MYSQL_PASSWORD");
    if (!host || !port || !user || !password || rows <= 0) {
        std::fprintf(stderr, "usage: TABULON_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD set; "
                             "excel_to_mysql_bench [rows]\n");
        return 2;
    }
    const server_params server{host, user, password, port};
    std::string folder_pattern = "/tmp/tabulon-bench.XXXXXX";
    if (mkdtemp(folder_pattern.data()) == nullptr)
        return 1;
    const std::filesystem::path folder = folder_pattern;
    const std::string workbook = (folder / "orders.xlsx").string();
    const std::string pid = std::to_string(getpid());
    const std::string run_db = "tabulon_bench_run_" + pid;
    const std::string raw_db = "tabulon_bench_raw_" + pid;
    const std::string cli_db = "tabulon_bench_cli_" + pid;

    std::printf("workbook: %d rows x 8 columns\n", rows);
    if (run({"/usr/bin/python3", "-c", workbook_script, workbook, std::to_string(rows)}, {}) != 0)
        return 1;

    excel_task task;
    task.log_path = (folder / "bench log.txt").string();
    task.append_database = false;
    task.append_tables = false;
    task.source_workbook = workbook;
    task.host = server.host;
    task.user = server.user;
    task.password = server.password;
    task.port = server.port;
    task.database = run_db;
    task.sheets = {
        {"Orders", {"ID", "Customer", "Price", "Quantity", "Ordered", "Paid", "Code", "Note"}}};
    std::string error;
    if (!write_excel_task((folder / task_file_name("bench")).string(), task, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int status = 0;
    const double run_time = seconds([&] {
        status = run({TABULON_EXE, "bench"}, {"TABULON_HOME=" + folder.string()});
    });
    if (status != 0) {
        std::fprintf(stderr, "the run failed (%d); its log is in %s\n", status,
                     task.log_path.c_str());
        return 1;
    }

    std::vector<std::string> statements;
    const double build_time = seconds([&] { statements = conversion_statements(workbook); });
    bool raw_ok = false;
    const double raw_time = seconds([&] { raw_ok = replay_raw(server, raw_db, statements); });

    const std::string script = (folder / "statements.sql").string();
    {
        std::ofstream out(script, std::ios::binary);
        out << "CREATE DATABASE `" << cli_db << "`;\nUSE `" << cli_db << "`;\n"
            << statements.front() << ";\n";
        for (std::size_t i = 1; i < statements.size(); ++i)
            out << statements[i] << "\n";
    }
    const double cli_time = seconds([&] {
        status = run({"mariadb", "--no-defaults", "-h", server.host, "-P", server.port, "-u",
                      server.user, "-p" + server.password},
                     {}, script);
    });

    drop_database(server, run_db);
    drop_database(server, raw_db);
    drop_database(server, cli_db);
    std::filesystem::remove_all(folder);
    if (!raw_ok || status != 0) {
        std::fprintf(stderr, "a comparison run failed\n");
        return 1;
    }

    const double n = rows;
    std::printf("run of the program  %8.2f s  %9.0f rows/s\n", run_time, n / run_time);
    std::printf("(a) C API replay    %8.2f s  %9.0f rows/s\n", raw_time, n / raw_time);
    std::printf("(b) mariadb client  %8.2f s  %9.0f rows/s\n", cli_time, n / cli_time);
    std::printf("reading the workbook and building the statements in this process: %.2f s\n",
                build_time);
    std::printf("ratio run / (a)     %8.3f\n", raw_time / run_time);
    std::printf("ratio run / (b)     %8.3f\n", cli_time / run_time);
    return 0;
}
