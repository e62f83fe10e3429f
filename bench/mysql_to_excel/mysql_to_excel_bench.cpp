// Measures unattended "mysql" runs of the real program that export a table of
// 200,000 rows and 10 columns (five numbers, five texts) to .xls (four sheets of
// at most 65,000 rows) and to .xlsx, against the same rows fetched through the
// MySQL C API (Python's MySQLdb, streaming) and written by
//   (a) xlsxwriter with constant_memory, and
//   (b) openpyxl in write-only mode,
// each into one .xlsx sheet. Every writer runs as a child process, so its wall
// time and peak resident memory are its own. Prints rows per second, the ratios
// of the program's throughput to each baseline (above 1: the program is
// faster), and the peak memory of each.
//
// Memory: the program also exports the first 65,000 rows alone (one sheet), and
// a child process holds one 65,000-row result through the MySQL C API. The
// program's peak for the whole table should not grow beyond its peak for one
// sheet, which in turn should stay within the start-up of the program plus about
// one such result.
//
// The server is the one the tests use: TABULON_TEST_MYSQL_HOST, _PORT, _USER,
// _PASSWORD.
//
// Each measurement is taken `rounds` times, the sides taking turns; the median time
// and the highest peak count.
//
//   mysql_to_excel_bench [rows] [rounds]

#include "common/task_file.h"
#include "tests/support/TestServer.h"

#include <mysql.h>
#include <optional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct result {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Runs a program in a child process with extra environment entries (and no
// display); returns its wall time and peak resident memory.
result measure(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        for (const std::string& entry : extra_env) {
            const std::size_t eq = entry.find('=');
            ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    result r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_kib = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The memory one stored result of `sql` takes, in KiB: the peak resident size of
// a child process after mysql_store_result less its peak before.
long result_kib(const TestServer& server, const std::string& db, const std::string& sql) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        long kib = -1;
        MYSQL* conn = mysql_init(nullptr);
        if (mysql_real_connect(conn, server.host.c_str(), server.user.c_str(),
                               server.password.c_str(), db.c_str(),
                               static_cast<unsigned>(server.port), nullptr, 0) &&
            mysql_set_character_set(conn, "utf8mb4") == 0 &&
            mysql_real_query(conn, sql.data(), sql.size()) == 0) {
            struct rusage before {};
            ::getrusage(RUSAGE_SELF, &before);
            if (MYSQL_RES* res = mysql_store_result(conn)) {
                struct rusage after {};
                ::getrusage(RUSAGE_SELF, &after);
                kib = after.ru_maxrss - before.ru_maxrss;
                mysql_free_result(res);
            }
        }
        mysql_close(conn);
        const ssize_t written = ::write(pipe_ends[1], &kib, sizeof kib);
        ::_exit(written == sizeof kib ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    long kib = -1;
    if (::read(pipe_ends[0], &kib, sizeof kib) != sizeof kib)
        kib = -1;
    ::close(pipe_ends[0]);
    ::waitpid(pid, nullptr, 0);
    return kib;
}

bool query(MYSQL* conn, const std::string& sql) {
    if (mysql_real_query(conn, sql.data(), sql.size()) == 0)
        return true;
    std::fprintf(stderr, "%s\n  in: %.200s\n", mysql_error(conn), sql.c_str());
    return false;
}

const char* python_writers = R"(
import sys
import MySQLdb
import MySQLdb.cursors
kind, path, host, port, user, password, db = sys.argv[1:8]
conn = MySQLdb.connect(host=host, port=int(port), user=user, passwd=password, db=db,
                       charset='utf8mb4', cursorclass=MySQLdb.cursors.SSCursor)
cur = conn.cursor()
cur.execute('SELECT * FROM data')
header = [d[0] for d in cur.description]
if kind == 'xlsxwriter':
    import xlsxwriter
    wb = xlsxwriter.Workbook(path, {'constant_memory': True})
    ws = wb.add_worksheet('data')
    ws.write_row(0, 0, header)
    r = 1
    for row in cur:
        ws.write_row(r, 0, row)
        r += 1
    wb.close()
else:
    import openpyxl
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet('data')
    ws.append(header)
    for row in cur:
        ws.append(row)
    wb.save(path)
conn.close()
)";

// The median wall time and the highest peak of several runs of one measurement.
result summary(std::vector<result> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const result& a, const result& b) { return a.seconds < b.seconds; });
    result r = runs[runs.size() / 2];
    for (const result& run : runs) {
        r.peak_kib = std::max(r.peak_kib, run.peak_kib);
        r.ok = r.ok && run.ok;
    }
    return r;
}

void report(const char* what, long rows, const result& r) {
    std::printf("%-44s %8.2f s %10.0f rows/s  peak %7.1f MiB%s\n", what, r.seconds,
                rows / r.seconds, r.peak_kib / 1024.0, r.ok ? "" : "  FAILED");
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
    const std::string db = "tabulon_export_bench_" + std::to_string(::getpid());

    MYSQL* conn = mysql_init(nullptr);
    if (!mysql_real_connect(conn, server.host.c_str(), server.user.c_str(), server.password.c_str(),
                            nullptr, static_cast<unsigned>(server.port), nullptr, 0)) {
        std::fprintf(stderr, "%s\n", mysql_error(conn));
        return 1;
    }
    mysql_set_character_set(conn, "utf8mb4");
    std::string columns, values;
    for (int c = 0; c < 10; ++c) {
        columns += std::string(c ? "," : "") + "c" + std::to_string(c) +
                   (c % 2 == 0 ? " DOUBLE" : " VARCHAR(40)");
        values += std::string(c ? "," : "") +
                  (c % 2 == 0 ? "seq * " + std::to_string(c + 1) + " + 0.25"
                              : "CONCAT('text ', seq % 1000, ' col " + std::to_string(c) + "')");
    }
    const bool made = query(conn, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4") &&
                      query(conn, "USE `" + db + "`") &&
                      query(conn, "CREATE TABLE data (" + columns + ")") &&
                      query(conn, "INSERT INTO data SELECT " + values + " FROM seq_1_to_" +
                                      std::to_string(rows)) &&
                      query(conn, "CREATE TABLE one_sheet AS SELECT * FROM data LIMIT 65000");
    if (!made)
        return 1;

    char pattern[] = "/tmp/mysql_to_excel_bench.XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    const fs::path script = dir / "writers.py";
    std::ofstream(script) << python_writers;

    const auto run_task = [&](const std::string& workbook, const char* table) {
        mysql_task task;
        task.log_path = (dir / "log.txt").string();
        task.target_workbook = (dir / workbook).string();
        task.host = server.host;
        task.user = server.user;
        task.password = server.password;
        task.port = std::to_string(server.port);
        task.database = db;
        task.format_workbook = true;
        task.tables = {table};
        std::string error;
        if (!write_mysql_task((dir / "bench.mdc").string(), task, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return result{};
        }
        return measure({TABULON_EXE, "bench"}, {"TABULON_HOME=" + dir.string()});
    };
    const auto run_python = [&](const char* kind, const char* workbook) {
        return measure({"/usr/bin/python3", script.string(), kind, (dir / workbook).string(),
                        server.host, std::to_string(server.port), server.user, server.password, db},
                       {});
    };

    std::vector<std::function<result()>> sides = {
        [&] { return run_task("ours.xls", "data"); },
        [&] { return run_task("ours.xlsx", "data"); },
        [&] { return run_task("one.xls", "one_sheet"); },
        [&] { return run_task("one.xlsx", "one_sheet"); },
        [&] { return run_python("xlsxwriter", "xw.xlsx"); },
        [&] { return run_python("openpyxl", "op.xlsx"); },
    };
    std::vector<std::vector<result>> runs(sides.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t side = 0; side < sides.size(); ++side)
            runs[side].push_back(sides[side]());
    const result xls = summary(runs[0]);
    const result xlsx = summary(runs[1]);
    const result xls_one = summary(runs[2]);
    const result xlsx_one = summary(runs[3]);
    const result xw = summary(runs[4]);
    const result op = summary(runs[5]);
    const long one_result = result_kib(server, db, "SELECT * FROM data LIMIT 0, 65000");

    std::printf("%ld rows x 10 columns, median of %d rounds\n", rows, rounds);
    report("program, .xls (sheets of 65,000 rows)", rows, xls);
    report("program, .xlsx", rows, xlsx);
    report("C API + xlsxwriter constant_memory, .xlsx", rows, xw);
    report("C API + openpyxl write-only, .xlsx", rows, op);
    std::printf("\nthroughput ratio, program .xlsx / xlsxwriter: %.2f (goal >= 5)\n",
                xw.seconds / xlsx.seconds);
    std::printf("throughput ratio, program .xls  / xlsxwriter: %.2f\n", xw.seconds / xls.seconds);
    std::printf("throughput ratio, program .xlsx / openpyxl:   %.2f\n", op.seconds / xlsx.seconds);
    std::printf("peak memory, program .xlsx / xlsxwriter: %.2f\n",
                static_cast<double>(xlsx.peak_kib) / static_cast<double>(xw.peak_kib));
    std::printf("\none 65,000-row result (C API, stored): %.1f MiB\n", one_result / 1024.0);
    report("program, .xls, 65,000 rows (one sheet)", 65000, xls_one);
    report("program, .xlsx, 65,000 rows (one sheet)", 65000, xlsx_one);
    std::printf("peak memory growth from one sheet to %ld rows: .xls %+.1f MiB, .xlsx %+.1f MiB "
                "(goal: about 0)\n",
                rows, (xls.peak_kib - xls_one.peak_kib) / 1024.0,
                (xlsx.peak_kib - xlsx_one.peak_kib) / 1024.0);

    query(conn, "DROP DATABASE `" + db + "`");
    mysql_close(conn);
    fs::remove_all(dir);
    return xls.ok && xlsx.ok && xls_one.ok && xlsx_one.ok && xw.ok && op.ok && one_result >= 0 ? 0
                                                                                               : 1;
}
