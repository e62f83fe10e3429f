// Measures the MySQL client classes against the bare C API on the same server
// and in the same run, and prints the ratio (classes / C API) of each, in elapsed
// time and in the time the client process spent on the processor:
//   - single-row INSERTs run one by one (as the Excel-to-MySQL conversion does);
//   - a 100,000-row SELECT read whole, every value of every row, through
//     Fields(i).Value() on one side and mysql_fetch_row on the other.
// The server is the one the tests use: TABULON_TEST_MYSQL_HOST, _PORT, _USER,
// _PASSWORD. The sides take turns within each round, in an order that changes
// from round to round, after one warm-up round; each side's median counts.
//
//   mysql_client_bench [inserts-per-round] [rounds]

#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "tests/support/TestServer.h"

#include <mysql.h>
#include <optional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using mysql_client::MYSQL_CONNECTION;

constexpr int select_rows = 100000;

// Elapsed time and the time this process spent on the processor.
struct timing {
    double wall = 0;
    double cpu = 0;
};

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

timing seconds(const std::function<void()>& work) {
    const auto start = clock_type::now();
    const double cpu_start = cpu_seconds();
    work();
    return {std::chrono::duration<double>(clock_type::now() - start).count(),
            cpu_seconds() - cpu_start};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs every side once to warm up, then `rounds` times each, the sides taking
// turns in an order rotated every round; returns each side's median times.
std::vector<timing> measure(int rounds, const std::vector<std::function<void()>>& sides) {
    for (const auto& side : sides)
        side();
    std::vector<std::vector<double>> wall(sides.size());
    std::vector<std::vector<double>> cpu(sides.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t side = (k + static_cast<std::size_t>(round)) % sides.size();
            const timing t = seconds(sides[side]);
            wall[side].push_back(t.wall);
            cpu[side].push_back(t.cpu);
        }
    }
    std::vector<timing> medians;
    for (std::size_t side = 0; side < sides.size(); ++side)
        medians.push_back({median(wall[side]), median(cpu[side])});
    return medians;
}

void die(const std::string& what) {
    std::fprintf(stderr, "mysql_client_bench: %s\n", what.c_str());
    std::exit(1);
}

void raw_run(MYSQL* handle, const std::string& sql) {
    if (mysql_real_query(handle, sql.data(), sql.size()) != 0)
        die(sql + ": " + mysql_error(handle));
    if (MYSQL_RES* result = mysql_store_result(handle))
        mysql_free_result(result);
}

std::string insert_statement(int i) {
    return "INSERT INTO t (name, amount, price, at) VALUES ('row " + std::to_string(i) +
           " with some text', " + std::to_string(i % 1000) + ", " + std::to_string(i) +
           ".25, '2024-01-02 03:04:05')";
}

void report(const char* what, const timing& ours, const timing& raw) {
    std::printf("%-48s elapsed %8.4f / %8.4f s = %.3f   client CPU %8.4f / %8.4f s = %.3f\n", what,
                ours.wall, raw.wall, ours.wall / raw.wall, ours.cpu, raw.cpu, ours.cpu / raw.cpu);
}

} // namespace

int main(int argc, char** argv) {
    const int inserts = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const std::optional<TestServer> found = TestServer::from_environment();
    if (!found)
        die(test_server_missing);
    const TestServer& server = *found;
    const std::string db = "tabulon_bench_" + std::to_string(getpid());

    auto conn = MYSQL_CONNECTION::create();
    if (conn->OpenConnection(server.host, server.user, server.password, "", server.port, 0) != 0)
        die(conn->Error().Description());
    conn->Execute("CREATE DATABASE `" + db + "`");
    if (conn->Error().Number() != 0 || !conn->SelectDb(db))
        die(conn->Error().Description());

    MYSQL* handle = mysql_init(nullptr);
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(handle, server.host.c_str(), server.user.c_str(),
                            server.password.c_str(), db.c_str(), static_cast<unsigned>(server.port),
                            nullptr, 0))
        die(mysql_error(handle));

    raw_run(handle, "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(60), "
                    "amount INT, price DOUBLE, at DATETIME)");

    // Single-row INSERTs, on the shared result set as the conversion runs them.
    conn->SetResultSetRule([] { return mysql_client::result_set_mode::shared; });
    int next = 0;
    const auto inserted =
        measure(rounds, {[&] {
                             for (int i = 0; i < inserts; ++i) {
                                 conn->Execute(insert_statement(next++));
                                 if (conn->Error().Number() != 0)
                                     die(conn->Error().Description());
                             }
                         },
                         [&] {
                             for (int i = 0; i < inserts; ++i) {
                                 const std::string sql = insert_statement(next++);
                                 if (mysql_real_query(handle, sql.data(), sql.size()) != 0)
                                     die(mysql_error(handle));
                                 if (MYSQL_RES* result = mysql_store_result(handle))
                                     mysql_free_result(result);
                                 if (mysql_affected_rows(handle) != 1)
                                     die("insert affected no row");
                             }
                         }});

    // The SELECT: fill the table up to its size first.
    raw_run(handle, "DELETE FROM t");
    for (int start = 0; start < select_rows; start += 1000) {
        std::string sql = "INSERT INTO t (name, amount, price, at) VALUES ";
        for (int i = start; i < start + 1000; ++i) {
            sql += i > start ? ",(" : "(";
            sql += "'row " + std::to_string(i) + " with some text', " + std::to_string(i % 1000) +
                   ", " + (i % 7 == 0 ? std::string("NULL") : std::to_string(i) + ".25") +
                   ", '2024-01-02 03:04:05')";
        }
        raw_run(handle, sql);
    }
    const std::string select = "SELECT id, name, amount, price, at FROM t";

    // Read as an export reads: a result set of its own.
    conn->SetResultSetRule(nullptr);
    std::size_t ours_bytes = 0;
    std::size_t raw_bytes = 0;
    std::size_t bare_bytes = 0;
    const auto selected =
        measure(rounds, {[&] {
                             auto rs = conn->Execute(select);
                             const int fields = rs->FieldCount();
                             for (; !rs->EOF_(); rs->MoveNext()) {
                                 for (int i = 0; i < fields; ++i) {
                                     const mysql_client::mysql_value value = rs->Fields(i).Value();
                                     ours_bytes += value.text().size();
                                 }
                             }
                             if (rs->RecordCount() != select_rows)
                                 die("wrong row count");
                         },
                         // The same work: every value taken as text (or null) for the caller.
                         [&] {
                             if (mysql_real_query(handle, select.data(), select.size()) != 0)
                                 die(mysql_error(handle));
                             MYSQL_RES* result = mysql_store_result(handle);
                             const unsigned int fields = mysql_num_fields(result);
                             while (MYSQL_ROW row = mysql_fetch_row(result)) {
                                 const unsigned long* lengths = mysql_fetch_lengths(result);
                                 for (unsigned int i = 0; i < fields; ++i) {
                                     const std::string value =
                                         row[i] ? std::string(row[i], lengths[i]) : std::string();
                                     raw_bytes += value.size();
                                 }
                             }
                             mysql_free_result(result);
                         },
                         // The least the C API can do: only look at the lengths.
                         [&] {
                             if (mysql_real_query(handle, select.data(), select.size()) != 0)
                                 die(mysql_error(handle));
                             MYSQL_RES* result = mysql_store_result(handle);
                             const unsigned int fields = mysql_num_fields(result);
                             while (MYSQL_ROW row = mysql_fetch_row(result)) {
                                 const unsigned long* lengths = mysql_fetch_lengths(result);
                                 for (unsigned int i = 0; i < fields; ++i)
                                     bare_bytes += row[i] ? lengths[i] : 0;
                             }
                             mysql_free_result(result);
                         }});
    if (ours_bytes != raw_bytes || raw_bytes != bare_bytes)
        die("the two sides read different data");

    std::printf("%d rounds; medians, classes / C API\n", rounds);
    report(("INSERT, " + std::to_string(inserts) + " single rows").c_str(), inserted[0],
           inserted[1]);
    report("SELECT 100000 rows x 5 columns, values as text", selected[0], selected[1]);
    report("  (C API reading lengths only, no copies)", selected[0], selected[2]);

    raw_run(handle, "DROP DATABASE `" + db + "`");
    mysql_close(handle);
    conn->CloseConnection();
    return 0;
}
