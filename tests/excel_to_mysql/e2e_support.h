#pragma once

// Support for the end-to-end runs of the program: a temporary program folder,
// workbooks written by Debian's Python modules, the real `tabulon` executable
// started with a task name and no window system, and reads of the private
// MariaDB server (tests/support/TestServer.h).

#include "common/task_file.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace e2e {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts program with args and the environment changed by set (name=value)
// and unset (names); returns its exit status (-1 when it did not exit).
inline int run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& set, const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : unset)
            drop = drop || name == u;
        for (const std::string& s : set)
            drop = drop || name == s.substr(0, s.find('='));
        if (!drop)
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs the program unattended on the task name: its folder is home, and it gets no display.
inline int run_task(const std::string& program, const TempDir& home, const std::string& name) {
    return run_program(program, {name}, {"TABULON_HOME=" + home.path()},
                       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
}

// Runs a shell command line and returns its standard output; status gets its
// exit status (-1 when it did not exit).
inline std::string output_of(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// A text as one word of a shell command line.
inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a Python script with Debian's interpreter; the arguments follow it.
inline void run_python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_EQ(run_program("/usr/bin/python3", all, {}, {}), 0) << script;
}

// The lines a Python script run by Debian's interpreter prints, the arguments
// after it; fails the test when the script fails.
inline std::vector<std::string> python_lines(const std::string& script,
                                             const std::vector<std::string>& args) {
    std::string command = "/usr/bin/python3 -c " + shell_quoted(script);
    for (const std::string& a : args)
        command += " " + shell_quoted(a);
    int status = 0;
    const std::string out = output_of(command, status);
    EXPECT_EQ(status, 0) << command;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

// The lines of a file with CR LF line ends; a last line without line end is
// returned too. Fails the test on a bare LF.
inline std::vector<std::string> crlf_lines(const std::string& contents) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < contents.size()) {
        const std::size_t end = contents.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(contents.substr(start));
            break;
        }
        lines.push_back(contents.substr(start, end - start));
        start = end + 2;
    }
    for (const std::string& line : lines)
        EXPECT_EQ(line.find('\n'), std::string::npos) << "bare line feed in: " << line;
    return lines;
}

// Compares log lines with expectations; an expectation beginning with "~"
// is a regular expression for the rest.
inline void expect_lines(const std::vector<std::string>& lines,
                         const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        const std::string line = i < lines.size() ? lines[i] : "<missing>";
        const std::string want = i < expected.size() ? expected[i] : "<none>";
        if (!want.empty() && want[0] == '~')
            EXPECT_TRUE(std::regex_match(line, std::regex(want.substr(1))))
                << "line " << i + 1 << ": " << line << "\n  does not match " << want.substr(1);
        else
            EXPECT_EQ(line, want) << "line " << i + 1;
    }
}

// A date and time as the log writes them.
inline const std::string stamp = R"(\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2})?)";

// Rows of a query on a connection of its own: each value as text, NULL as
// "<NULL>".
inline std::vector<std::vector<std::string>> query(const TestServer& s, const std::string& sql) {
    auto conn = mysql_client::MYSQL_CONNECTION::create();
    EXPECT_EQ(conn->OpenConnection(s.host, s.user, s.password, "", s.port, 0), 0)
        << conn->Error().Description();
    auto rs = conn->Execute(sql);
    EXPECT_EQ(conn->Error().Number(), 0) << conn->Error().Description() << "\nin: " << sql;
    std::vector<std::vector<std::string>> rows;
    for (; rs->state() == 0 && !rs->EOF_(); rs->MoveNext()) {
        std::vector<std::string> row;
        for (std::int32_t i = 0; i < rs->FieldCount(); ++i) {
            const auto value = rs->Fields(i).Value();
            row.push_back(value.is_null() ? "<NULL>" : value.to_text());
        }
        rows.push_back(std::move(row));
    }
    conn->CloseConnection();
    return rows;
}

// Runs statements that must succeed.
inline void execute(const TestServer& s, const std::vector<std::string>& statements) {
    auto conn = mysql_client::MYSQL_CONNECTION::create();
    ASSERT_EQ(conn->OpenConnection(s.host, s.user, s.password, "", s.port, 0), 0)
        << conn->Error().Description();
    for (const std::string& sql : statements) {
        conn->Execute(sql);
        EXPECT_EQ(conn->Error().Number(), 0) << conn->Error().Description() << "\nin: " << sql;
    }
    conn->CloseConnection();
}

// A test against the private server with databases of its own: each name holds
// a prefix, the process id and a counter, and the databases are dropped when
// named and again after the test. Fixtures call SetUp first and stop when it
// failed (HasFatalFailure).
class server_test : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = TestServer::from_environment();
        ASSERT_TRUE(found) << test_server_missing;
        mysql = *found;
    }
    void TearDown() override {
        for (const std::string& name : databases_)
            execute(mysql, {"DROP DATABASE IF EXISTS `" + name + "`"});
    }

    // The name of a database of this test that does not exist yet.
    std::string fresh_database(const std::string& prefix) {
        static int serial = 0;
        databases_.push_back(prefix + "_" + std::to_string(getpid()) + "_" +
                             std::to_string(++serial));
        execute(mysql, {"DROP DATABASE IF EXISTS `" + databases_.back() + "`"});
        return databases_.back();
    }

    TestServer mysql;

private:
    std::vector<std::string> databases_;
};

// What a table must hold by Python's readers of its workbook
// (tests/platform/workbook/table_oracle.py): the column names and MySQL types,
// and per row each value as the server gives it as text, escaped as the
// oracle escapes texts (see escaped_text).
struct oracle_table {
    std::vector<std::string> names;
    std::vector<std::string> types;
    std::vector<std::vector<std::string>> rows;
};

inline std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The oracle's tables of the sheets of workbook, run by Debian's Python from
// the script at oracle; sheets it cannot read fail the test.
inline std::vector<oracle_table> oracle_tables(const std::string& oracle,
                                               const std::string& workbook,
                                               const std::vector<std::string>& sheets) {
    std::string command = "/usr/bin/python3 " + shell_quoted(oracle) + " " + shell_quoted(workbook);
    for (const std::string& sheet : sheets)
        command += " " + shell_quoted(sheet);
    int status = 0;
    const std::string out = output_of(command, status);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    std::vector<oracle_table> tables;
    std::size_t line_in_table = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        if (line.rfind("sheet\t", 0) == 0) {
            tables.emplace_back();
            line_in_table = 0;
        } else if (tables.empty()) {
            ADD_FAILURE() << "oracle output before a sheet: " << line;
        } else if (++line_in_table == 1) {
            tables.back().names = tab_fields(line);
        } else if (line_in_table == 2) {
            tables.back().types = tab_fields(line);
        } else {
            tables.back().rows.push_back(tab_fields(line));
        }
    }
    EXPECT_EQ(tables.size(), sheets.size()) << out;
    return tables;
}

// A text as the oracle writes one: backslashes, tabs and line breaks escaped.
inline std::string escaped_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '\t' || c == '\r' || c == '\n')
            out += '\\';
        out += c == '\t' ? 't' : c == '\r' ? 'r' : c == '\n' ? 'n' : c;
    }
    return out;
}

// The oracle's value and a stored one are the same: the same text, or, when
// both are numbers, the same double.
inline bool same_value(const std::string& oracle, const std::string& stored) {
    if (oracle == escaped_text(stored))
        return true;
    char* end_a = nullptr;
    char* end_b = nullptr;
    const double a = std::strtod(oracle.c_str(), &end_a);
    const double b = std::strtod(stored.c_str(), &end_b);
    return end_a != oracle.c_str() && *end_a == '\0' && end_b != stored.c_str() && *end_b == '\0' &&
           a == b;
}

// The table of db on the server holds what the oracle read, in columns of its
// names and types, in the order its rows were written.
inline void expect_table_holds(const TestServer& server, const std::string& db,
                               const std::string& table, const oracle_table& want) {
    SCOPED_TRACE(db + "." + table);
    const auto columns =
        query(server, "SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE "
                      "TABLE_SCHEMA = '" +
                          db + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
    std::vector<std::string> names, types;
    std::string select;
    for (const auto& column : columns) {
        names.push_back(escaped_text(column[0]));
        types.push_back(column[1]);
        select += (select.empty() ? "CAST(`" : ", CAST(`") + column[0] + "` AS CHAR)";
    }
    EXPECT_EQ(names, want.names);
    EXPECT_EQ(types, want.types);
    if (select.empty())
        return;
    const auto stored = query(server, "SELECT " + select + " FROM `" + db + "`.`" + table + "`");
    ASSERT_EQ(stored.size(), want.rows.size());
    for (std::size_t r = 0; r < stored.size(); ++r) {
        ASSERT_EQ(stored[r].size(), want.rows[r].size()) << "row " << r + 1;
        for (std::size_t c = 0; c < stored[r].size(); ++c)
            EXPECT_TRUE(same_value(want.rows[r][c], stored[r][c]))
                << names[c] << " of row " << r + 1 << ": " << want.rows[r][c] << " / "
                << escaped_text(stored[r][c]);
    }
}

// An "Excel" task (a "php" one with php) on a server: the sheets of workbook
// into database, its log at log. It appends to neither the database nor its
// tables unless the caller sets that.
inline excel_task excel_task_on(const TestServer& server, const std::string& log,
                                const std::string& workbook, const std::string& database,
                                std::vector<task_sheet> sheets, bool php = false) {
    excel_task t;
    t.php = php;
    t.log_path = log;
    t.source_workbook = workbook;
    t.host = server.host;
    t.user = server.user;
    t.password = server.password;
    t.port = std::to_string(server.port);
    t.database = database;
    t.sheets = std::move(sheets);
    return t;
}

// A "mysql" task on a server: tables of database into workbook, its log at log.
inline mysql_task mysql_task_on(const TestServer& server, const std::string& log,
                                const std::string& database, std::vector<std::string> tables,
                                const std::string& workbook) {
    mysql_task m;
    m.log_path = log;
    m.target_workbook = workbook;
    m.host = server.host;
    m.user = server.user;
    m.password = server.password;
    m.port = std::to_string(server.port);
    m.database = database;
    m.tables = std::move(tables);
    return m;
}

} // namespace e2e
