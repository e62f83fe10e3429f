// Measures an unattended Excel-to-MySQL run of the real program on a workbook
// of 100,000 rows and 8 columns, on two servers:
//   - the tests' server (TABULON_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD),
//     which does not flush its log at each commit;
//   - a durable server that this program starts on a private data folder with
//     the server's default durability (the log flushed at every commit, the
//     doublewrite buffer on, no binary log), as a user's server runs. Its
//     folder lies under $TABULON_BENCH_DIR, else /var/tmp (a disk, where /tmp
//     may be memory); the file system's kind is printed.
// On each it compares the run with the same rows, from the same value texts,
// sent through the MySQL C API on one connection:
//   (a) one INSERT per row with autocommit: the statements of one INSERT per row;
//   (b) multi-row INSERTs of the run's batch size (rows and bytes), autocommit;
//   (c) LOAD DATA LOCAL INFILE of a CSV file of the same values.
// Prints rows per second of each and the ratios run / (a), run / (b) and
// run / (c) in throughput (above 1: the run is faster), and checks that the
// four tables hold the same rows. It also prints how long opening the sheet
// (its column types need every row read once), reading its values and
// building the value texts take in this process: the part of a run that the
// C API sides do not repeat, and the run's time beyond (b) next to it.
//
// Each measurement is taken `rounds` times, the sides taking turns, and the
// median counts; (a), which takes minutes on the durable server, runs once. With "sweep" it also
// prints (b) for batch sizes from 10 to 10,000 rows on both servers, the figures the run's batch
// size was chosen from.
//
//   excel_to_mysql_bench [rows] [rounds] [sweep]

#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_sql.h"
#include "excel_to_mysql/conversion_steps.h"
#include "excel_to_mysql/insert_batcher.h"
#include "excel_to_mysql/sheet_reading.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/Recordset.h"
#include "tests/support/TestServer.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/magic.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

double seconds(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with extra environment entries, without a window system.
// Returns its exit status; cpu_seconds, when given, receives the processor
// time (user and system) the program took.
int run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
        double* cpu_seconds = nullptr) {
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
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (cpu_seconds != nullptr)
        *cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

const std::vector<std::string> column_names{"ID",      "Customer", "Price", "Quantity",
                                            "Ordered", "Paid",     "Code",  "Note"};

// What the conversion sends for the sheet, built by the same routines from the
// same workbook: its CREATE TABLE, the INSERT head and each row's value texts.
// The times of the steps that build them: opening the sheet (the workbook
// read and every row looked at once for the column types), reading every
// value of every row from the recordset, building the value texts.
struct sheet_statements {
    std::string create;
    std::string head;
    std::vector<std::vector<std::string>> values;
    double open_seconds = 0;
    double read_seconds = 0;
    double text_seconds = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

sheet_statements conversion_statements(const std::string& workbook) {
    auto start = std::chrono::steady_clock::now();
    oledb::Connection connection;
    const workbook_connection settings =
        workbook_connection_for(workbook_site::run_connection, workbook);
    connection.Provider(settings.provider);
    connection.Properties("Extended Properties").Value = settings.extended_properties;
    connection.ConnectionString(settings.connection_text);
    connection.Open("", "", "", -1);
    oledb::Recordset rows;
    rows.Open(select_sheet_sql(column_names, "Orders$"), connection, 1, 3, -1);
    std::vector<table_column> definitions;
    std::vector<int> types;
    for (std::size_t k = 0; k < column_names.size(); ++k) {
        types.push_back(rows.Fields(k).Type());
        definitions.push_back(
            {column_names[k], convert_datatype_to_mysql(std::to_string(types[k]))});
    }
    sheet_statements sheet{
        create_table_sql("Orders", definitions), insert_head_sql("Orders", column_names), {}};
    sheet.open_seconds = seconds_since(start);

    start = std::chrono::steady_clock::now();
    std::vector<std::vector<cell_value>> cells;
    for (; !rows.Eof(); rows.MoveNext()) {
        std::vector<cell_value> row(column_names.size());
        for (std::size_t k = 0; k < column_names.size(); ++k)
            row[k] = cell_of(rows.Fields(k).Value());
        cells.push_back(std::move(row));
    }
    sheet.read_seconds = seconds_since(start);

    start = std::chrono::steady_clock::now();
    std::vector<column_progress> progress(column_names.size());
    for (const auto& row : cells) {
        std::vector<std::string> values(column_names.size());
        for (std::size_t k = 0; k < column_names.size(); ++k)
            values[k] = value_text(row[k], types[k], definitions[k].mysql_type, progress[k]).text;
        sheet.values.push_back(std::move(values));
    }
    sheet.text_seconds = seconds_since(start);
    return sheet;
}

// One INSERT per row.
std::vector<std::string> per_row_statements(const sheet_statements& sheet) {
    std::vector<std::string> statements;
    for (const auto& values : sheet.values)
        statements.push_back(insert_sql("Orders", column_names, values));
    return statements;
}

// Multi-row INSERTs of at most limits.rows rows and limits.bytes bytes each.
std::vector<std::string> batch_statements(const sheet_statements& sheet,
                                          insert_batch_limits limits) {
    std::vector<std::string> statements;
    std::string sql = sheet.head;
    std::size_t held = 0;
    const auto send = [&] {
        if (held > 0)
            statements.push_back(sql + ";");
        sql = sheet.head;
        held = 0;
    };
    for (const auto& values : sheet.values) {
        const std::string row = insert_row_sql(values);
        if (held > 0 && sql.size() + 1 + row.size() + 1 > limits.bytes)
            send();
        if (held > 0)
            sql += ',';
        sql += row;
        if (++held >= limits.rows)
            send();
    }
    send();
    return statements;
}

// A value text as the value it stands for: NULL, or the text between the
// quotes with the escapes undone.
std::optional<std::string> value_of(const std::string& text) {
    if (text == "NULL")
        return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size())
            ++i;
        value += text[i];
    }
    return value;
}

// The values as a CSV file for LOAD DATA: every field between double quotes,
// "\" and the quote escaped by a backslash, NULL as \N.
void write_csv(const sheet_statements& sheet, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& values : sheet.values) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (k > 0)
                out << ',';
            const auto value = value_of(values[k]);
            if (!value) {
                out << "\\N";
                continue;
            }
            out << '"';
            for (char c : *value) {
                if (c == '\r' || c == '\n')
                    c = ' ';
                if (c == '\\' || c == '"')
                    out << '\\';
                out << c;
            }
            out << '"';
        }
        out << '\n';
    }
}

MYSQL* connect(const TestServer& s, bool local_infile = false) {
    MYSQL* handle = mysql_init(nullptr);
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (local_infile) {
        const unsigned int on = 1;
        mysql_options(handle, MYSQL_OPT_LOCAL_INFILE, &on);
    }
    if (mysql_real_connect(handle, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr,
                           static_cast<unsigned>(s.port), nullptr, 0) == nullptr) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(handle));
        mysql_close(handle);
        return nullptr;
    }
    return handle;
}

bool query(MYSQL* handle, const std::string& sql) {
    const bool ok = mysql_real_query(handle, sql.data(), sql.size()) == 0;
    if (MYSQL_RES* result = mysql_store_result(handle))
        mysql_free_result(result);
    if (!ok)
        std::fprintf(stderr, "%s\n  in: %.120s\n", mysql_error(handle), sql.c_str());
    return ok;
}

// Creates the database and the table and runs the statements on one
// connection.
bool replay(const TestServer& s, const std::string& db, const std::string& create,
            const std::vector<std::string>& statements, bool local_infile = false) {
    MYSQL* handle = connect(s, local_infile);
    if (handle == nullptr)
        return false;
    bool ok = query(handle, "CREATE DATABASE `" + db + "`") && query(handle, "USE `" + db + "`") &&
              query(handle, create);
    for (std::size_t i = 0; ok && i < statements.size(); ++i)
        ok = query(handle, statements[i]);
    mysql_close(handle);
    return ok;
}

// The first value of the first row of a query, or empty.
std::string single_value(const TestServer& s, const std::string& sql) {
    MYSQL* handle = connect(s);
    if (handle == nullptr)
        return {};
    std::string value;
    if (mysql_real_query(handle, sql.data(), sql.size()) == 0)
        if (MYSQL_RES* result = mysql_store_result(handle)) {
            MYSQL_ROW row = mysql_fetch_row(result);
            if (row != nullptr && mysql_num_fields(result) > 0 && row[mysql_num_fields(result) - 1])
                value = row[mysql_num_fields(result) - 1];
            mysql_free_result(result);
        }
    mysql_close(handle);
    return value;
}

void drop_database(const TestServer& s, const std::string& db) {
    if (MYSQL* handle = connect(s)) {
        query(handle, "DROP DATABASE IF EXISTS `" + db + "`");
        mysql_close(handle);
    }
}

// The durable server: started by test-mariadb.sh in a folder of its own,
// stopped and removed at the end.
class durable_server {
public:
    explicit durable_server(const fs::path& base) {
        std::string pattern = (base / "tabulon-durable.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        folder_ = pattern;
        if (run({"bash", TABULON_SCRIPTS_DIR "/test-mariadb.sh", "start", folder_.string(),
                 "durable"},
                {}) != 0)
            return;
        std::ifstream env(folder_ / "env");
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(env, line);) {
            const auto eq = line.find('=');
            if (line.rfind("export ", 0) == 0 && eq != std::string::npos)
                values[line.substr(7, eq - 7)] = line.substr(eq + 1);
        }
        params_ = TestServer{values["TABULON_TEST_MYSQL_HOST"], values["TABULON_TEST_MYSQL_USER"],
                             values["TABULON_TEST_MYSQL_PASSWORD"],
                             std::atoi(values["TABULON_TEST_MYSQL_PORT"].c_str())};
    }
    ~durable_server() {
        if (!folder_.empty())
            run({"bash", TABULON_SCRIPTS_DIR "/test-mariadb.sh", "stop", folder_.string()}, {});
    }
    durable_server(const durable_server&) = delete;
    durable_server& operator=(const durable_server&) = delete;

    const std::optional<TestServer>& params() const { return params_; }
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
    std::optional<TestServer> params_;
};

std::string file_system_kind(const fs::path& path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (info.f_type) {
    case TMPFS_MAGIC:
        return "tmpfs (memory: commits cost no disk flush)";
    case EXT4_SUPER_MAGIC:
        return "ext2/3/4";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    default:
        return "other";
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct bench_input {
    fs::path folder;
    std::string workbook;
    std::string csv;
    std::string create;
    std::vector<std::string> per_row;
    std::vector<std::string> batches;
    int rows = 0;
    int rounds = 0;
    // In this process, medians: opening the sheet, reading its values.
    double open_seconds = 0;
    double read_seconds = 0;
};

// The four sides on one server, `rounds` times, taking turns; prints the
// medians. False when a side failed or the tables differ.
bool measure(const std::string& title, const TestServer& server, const bench_input& in) {
    const std::string pid = std::to_string(getpid());
    const std::string names[] = {"run", "a", "b", "c"};
    std::vector<double> times[4];
    std::vector<double> run_cpu;
    const std::string load = "LOAD DATA LOCAL INFILE '" + in.csv +
                             "' INTO TABLE `Orders` CHARACTER SET utf8mb4 FIELDS TERMINATED BY "
                             "',' ENCLOSED BY '\"' ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' "
                             "(`ID`,`Customer`,`Price`,`Quantity`,`Ordered`,`Paid`,`Code`,`Note`)";
    std::vector<std::string> checksums;
    for (int round = 0; round < in.rounds; ++round) {
        for (int side = 0; side < 4; ++side) {
            if (side == 1 && round > 0)
                continue;
            const std::string db = "tabulon_bench_" + names[side] + "_" + pid;
            drop_database(server, db);
            bool ok = false;
            double t = 0;
            if (side == 0) {
                excel_task task;
                task.log_path = (in.folder / "bench log.txt").string();
                task.append_database = false;
                task.append_tables = false;
                task.source_workbook = in.workbook;
                task.host = server.host;
                task.user = server.user;
                task.password = server.password;
                task.port = std::to_string(server.port);
                task.database = db;
                task.sheets = {{"Orders", column_names}};
                std::string error;
                if (!write_excel_task((in.folder / task_file_name("bench")).string(), task,
                                      error)) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    return false;
                }
                double cpu = 0;
                t = seconds(
                    [&] {
                        return run({TABULON_EXE, "bench"}, {"TABULON_HOME=" + in.folder.string()},
                                   &cpu) == 0;
                    },
                    ok);
                run_cpu.push_back(cpu);
                if (!ok)
                    std::fprintf(stderr, "the run failed; its log is %s\n", task.log_path.c_str());
            } else if (side == 1) {
                t = seconds([&] { return replay(server, db, in.create, in.per_row); }, ok);
            } else if (side == 2) {
                t = seconds([&] { return replay(server, db, in.create, in.batches); }, ok);
            } else {
                t = seconds([&] { return replay(server, db, in.create, {load}, true); }, ok);
            }
            const std::string count =
                single_value(server, "SELECT COUNT(*) FROM `" + db + "`.`Orders`");
            checksums.push_back(single_value(server, "CHECKSUM TABLE `" + db + "`.`Orders`"));
            drop_database(server, db);
            if (!ok || count != std::to_string(in.rows)) {
                std::fprintf(stderr, "%s: side %s failed (%s rows)\n", title.c_str(),
                             names[side].c_str(), count.c_str());
                return false;
            }
            times[side].push_back(t);
        }
    }
    const bool same = std::all_of(checksums.begin(), checksums.end(),
                                  [&](const std::string& c) { return c == checksums[0]; });
    const double run_time = median(times[0]);
    const char* labels[] = {"run of the program          ", "(a) one INSERT per row, once",
                            "(b) multi-row INSERTs       ", "(c) LOAD DATA LOCAL INFILE  "};
    std::printf("\n%s\n", title.c_str());
    for (int side = 0; side < 4; ++side)
        std::printf("  %s %8.2f s  %9.0f rows/s\n", labels[side], median(times[side]),
                    in.rows / median(times[side]));
    std::printf("  processor time of the run itself: %.2f s\n", median(run_cpu));
    std::printf("  ratio run / (a)  %7.2f\n", median(times[1]) / run_time);
    std::printf("  ratio run / (b)  %7.2f\n", median(times[2]) / run_time);
    std::printf("  ratio run / (c)  %7.2f\n", median(times[3]) / run_time);
    std::printf("  the run takes %.2f s more than (b); opening the sheet, before any INSERT, takes "
                "%.2f s, reading its values %.2f s more\n",
                run_time - median(times[2]), in.open_seconds, in.read_seconds);
    std::printf("  the four tables hold the same rows: %s\n", same ? "yes" : "NO");
    return same;
}

// (b) at batch sizes from 10 to 10,000 rows.
void sweep(const std::string& title, const TestServer& server, const bench_input& in,
           const sheet_statements& sheet) {
    std::printf("\n%s: multi-row INSERTs by rows per statement\n", title.c_str());
    for (const std::size_t size : {10, 50, 100, 250, 500, 1000, 2000, 5000, 10000}) {
        const auto statements = batch_statements(sheet, {size, std::size_t{64} << 20});
        const std::string db = "tabulon_bench_sweep_" + std::to_string(getpid());
        std::vector<double> times;
        for (int round = 0; round < in.rounds; ++round) {
            drop_database(server, db);
            bool ok = false;
            times.push_back(seconds([&] { return replay(server, db, in.create, statements); }, ok));
            if (!ok)
                return;
        }
        drop_database(server, db);
        std::printf("  %6zu rows  %9.0f rows/s\n", size, in.rows / median(times));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool with_sweep = argc > 3 && std::string(argv[3]) == "sweep";
    const std::optional<TestServer> found = TestServer::from_environment();
    if (!found || rows <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: TABULON_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD set; "
                             "excel_to_mysql_bench [rows] [rounds] [sweep]\n");
        return 2;
    }
    const TestServer& test_server = *found;
    std::string folder_pattern = "/tmp/tabulon-bench.XXXXXX";
    if (mkdtemp(folder_pattern.data()) == nullptr)
        return 1;
    bench_input in;
    in.folder = folder_pattern;
    in.workbook = (in.folder / "orders.xlsx").string();
    in.csv = (in.folder / "orders.csv").string();
    in.rows = rows;
    in.rounds = rounds;

    std::printf("workbook: %d rows x 8 columns; median of %d rounds\n", rows, rounds);
    std::printf("batch: %zu rows or %zu bytes per INSERT\n", default_insert_batch_limits.rows,
                default_insert_batch_limits.bytes);
    if (run({"/usr/bin/python3", "-c", workbook_script, in.workbook, std::to_string(rows)}, {}) !=
        0)
        return 1;
    sheet_statements sheet;
    std::vector<double> open_times, read_times, text_times;
    for (int round = 0; round < rounds; ++round) {
        sheet = conversion_statements(in.workbook);
        open_times.push_back(sheet.open_seconds);
        read_times.push_back(sheet.read_seconds);
        text_times.push_back(sheet.text_seconds);
    }
    in.create = sheet.create;
    in.per_row = per_row_statements(sheet);
    in.batches = batch_statements(sheet, default_insert_batch_limits);
    write_csv(sheet, in.csv);
    in.open_seconds = median(open_times);
    in.read_seconds = median(read_times);
    std::printf("in this process: opening the sheet (column types) %.2f s, reading its values "
                "%.2f s, building the value texts %.2f s\n",
                in.open_seconds, in.read_seconds, median(text_times));

    const char* base = std::getenv("TABULON_BENCH_DIR");
    const fs::path durable_base = base && *base ? base : "/var/tmp";
    durable_server durable(durable_base);
    if (!durable.params()) {
        std::fprintf(stderr, "the durable server did not start in %s\n", durable_base.c_str());
        fs::remove_all(in.folder);
        return 1;
    }
    std::printf("durable server: data in %s, file system %s\n", durable.folder().c_str(),
                file_system_kind(durable.folder()).c_str());
    std::printf("tests' server: innodb_flush_log_at_trx_commit %s; durable server: %s\n",
                single_value(test_server, "SELECT @@innodb_flush_log_at_trx_commit").c_str(),
                single_value(*durable.params(), "SELECT @@innodb_flush_log_at_trx_commit").c_str());

    const bool ok = measure("tests' server (no flush at commit)", test_server, in) &&
                    measure("durable server (flush at every commit)", *durable.params(), in);
    if (ok && with_sweep) {
        sweep("tests' server", test_server, in, sheet);
        sweep("durable server", *durable.params(), in, sheet);
    }
    fs::remove_all(in.folder);
    return ok ? 0 : 1;
}
