/*
 * Exercises the MySQL-to-Excel engine's listing calls against a test server. It connects from the
 * global source_db, lists a database's tables into source_db.all_tables, reads a table's columns
 * into the global table_fields, and maps MySQL column types to worksheet types and sizes. Columns
 * are read with show_fields_count first, then get_filds_array into a table_fields list the caller
 * has sized. A failed listing goes to desktop_notice when the program has no command-line
 * arguments; otherwise it is written to the run log and ends with run_ended. For that reason the
 * fixture restores a bare command line around each test.
 */
#include "common/globals.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/mysql2excel.h"
#include "platform/forms/Application.h"
#include "tests/common/test_files.h"
#include "tests/mysql_client/mysql_test_server.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mysql_client::testing::MysqlTest;

// The program as started at the desktop (no command line) or by a task.
void set_command_line(const std::vector<const char*>& args) {
    forms::set_arguments(static_cast<int>(args.size()), args.data());
}

class ListingTest : public MysqlTest {
protected:
    void SetUp() override {
        MysqlTest::SetUp();
        set_command_line({"tabulon"});
        // source_db is reset and filled before connect_to_mysqldb, which takes host, user,
        // password, port and database from it.
        source_db = database_rec{};
        source_db.host = server.host;
        source_db.user = server.user;
        source_db.password = server.password;
        source_db.port = server.port;
        source_db.db_name = db;
        engine.connect_to_mysqldb();
        ASSERT_TRUE(engine.check_mysql_connection()) << mysql_conn()->Error().Description();
    }
    void TearDown() override {
        engine.CloseCn();
        set_command_line({"tabulon"});
        MysqlTest::TearDown();
    }

    // The columns of a table as the runner reads them: count, size, list.
    std::vector<field_rec> list_fields(const std::string& table) {
        // table_fields is sized one entry past the count, as the runner does. get_filds_array
        // throws std::out_of_range when the list is too small for the table's columns.
        const std::int16_t n = engine.show_fields_count(table);
        table_fields.assign(static_cast<std::size_t>(n) + 1, field_rec{});
        engine.get_filds_array(table);
        // Only the first n entries are real columns, so the spare entry is dropped here.
        return {table_fields.begin(), table_fields.begin() + n};
    }

    mysql2excel engine;
};

TEST_F(ListingTest, ColumnTypesGiveTheWorksheetTypeAndSize) {
    exec("create table t ("
         "id int not null auto_increment primary key,"
         "c_varchar varchar(255), c_char char(10), c_int int(11) default 7, c_bigint bigint(20),"
         "c_zerofill int(10) unsigned zerofill, c_decimal decimal(10,2), c_datetime datetime,"
         "c_date date, c_timestamp timestamp null, c_time time, c_year year(4),"
         "c_tinytext tinytext, c_text text, c_mediumblob mediumblob, c_enum enum('a','b'),"
         "c_set set('char','x'), c_varbinary varbinary(16), c_bit bit(1),"
         "c_long varchar(40000) character set latin1, c_mediumint mediumint, c_float float,"
         "c_double double, c_longtext longtext)");

    struct expected {
        const char* name;
        const char* data_type;
        const char* size;
    };
    const std::vector<expected> table = {
        {"id", "identity", ""},
        {"c_varchar", "varchar", "(255)"},
        {"c_char", "char", "(10)"},
        {"c_int", "integer", ""},
        {"c_bigint", "integer", ""},
        {"c_zerofill", "integer", ""},
        {"c_decimal", "number", ""},
        {"c_datetime", "char(255)", ""},
        {"c_date", "date", ""},
        {"c_timestamp", "number", ""},
        {"c_time", "time", ""},
        {"c_year", "number", ""},
        {"c_tinytext", "char(255)", ""},
        {"c_text", "memo", ""},
        {"c_mediumblob", "memo", ""},
        {"c_enum", "char(20)", ""},
        // The table is tried in order: "char" inside the member list matches
        // before "set", and the text before the first "," is not a number.
        {"c_set", "char", "(0)"},
        {"c_varbinary", "", ""},
        {"c_bit", "", ""},
        {"c_long", "varchar", "(40000)"},
        {"c_mediumint", "integer", ""},
        {"c_float", "double", ""},
        {"c_double", "double", ""},
        {"c_longtext", "memo", ""},
    };

    const std::vector<field_rec> fields = list_fields("t");
    ASSERT_EQ(fields.size(), table.size());
    // The scratch list keeps its n plus one entries after the read.
    ASSERT_EQ(table_fields.size(), table.size() + 1);
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(fields[i].name, table[i].name);
        EXPECT_EQ(fields[i].data_type, table[i].data_type);
        EXPECT_EQ(fields[i].size, table[i].size);
    }
    // Column 5 is the unsigned zerofill int. The flags are the characters '1' and '0', not
    // booleans.
    EXPECT_EQ(fields[5].is_unsigned, '1');
    EXPECT_EQ(fields[5].zerofill, '1');
    EXPECT_EQ(fields[4].is_unsigned, '0');
    EXPECT_EQ(fields[4].zerofill, '0');
    EXPECT_EQ(fields[3].default_value, "7");
    EXPECT_EQ(fields[1].default_value, "");
    // The server says "NO" and "YES"; only "No" or "N" count as not null.
    EXPECT_EQ(fields[0].not_null, '0');
    // The primary key id is not marked unique in the listing.
    EXPECT_EQ(fields[0].is_unique, '0');
}

TEST_F(ListingTest, TablesAreListedInServerOrderAndBackquotesInNamesAreDoubled) {
    exec("create table `we``ird` (a int, `b``c` char(3))");
    exec("create table plain (x int)");

    engine.Show_tables(db);
    // The two tables come in the order the server returns them, followed by one empty entry.
    ASSERT_EQ(source_db.table_count, 2);
    ASSERT_EQ(source_db.all_tables.size(), 3u);
    EXPECT_EQ(source_db.all_tables[0].name, "plain");
    EXPECT_EQ(source_db.all_tables[1].name, "we`ird");
    EXPECT_EQ(source_db.all_tables[2].name, "");

    const std::vector<field_rec> fields = list_fields("we`ird");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1].name, "b`c");
    EXPECT_EQ(fields[1].size, "(3)");
    // The query text starts with a blank, and the name's backquote is doubled inside the quoting
    // backquotes.
    EXPECT_EQ(mysql_conn()->QueryString(), " show columns from `we``ird`");
}

TEST_F(ListingTest, MissingOrEmptyDatabaseListsNoTable) {
    table_rec old;
    old.name = "old";
    // Five stale entries show that a missing database replaces the list with one empty entry
    // instead of leaving old names behind.
    source_db.all_tables.assign(5, old);
    engine.Show_tables(db + "_missing");
    EXPECT_EQ(source_db.table_count, 0);
    ASSERT_EQ(source_db.all_tables.size(), 1u);
    EXPECT_EQ(source_db.all_tables[0].name, "");

    // With no table created in this test, the real database lists the same way.
    engine.Show_tables(db);
    EXPECT_EQ(source_db.table_count, 0);
    EXPECT_EQ(source_db.all_tables.size(), 1u);
}

TEST_F(ListingTest, FailedColumnListingAtTheDesktopIsShownAndCountsNoColumn) {
    std::vector<std::string> shown;
    // Under the fixture's bare command line, the failure goes to desktop_notice and the count
    // falls back to zero.
    engine.desktop_notice = [&](const std::string& text) { shown.push_back(text); };
    EXPECT_EQ(engine.show_fields_count("no_such_table"), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("no_such_table"), std::string::npos) << shown[0];
}

TEST_F(ListingTest, FailedColumnListingInARunIsLoggedAndEndsTheRun) {
    TempDir dir;
    // Extra arguments mark a task run. The failure must reach the log and throw run_ended, and the
    // notice hook fails the test if it is called.
    set_command_line({"tabulon", "nightly", "export"});
    engine.set_mypath(dir.file("task.log"));
    engine.desktop_notice = [](const std::string& text) { FAIL() << "shown: " << text; };
    EXPECT_THROW(engine.show_fields_count("no_such_table"), run_ended);
    const std::string log = read_file(dir.file("task.log"));
    EXPECT_NE(log.find("no_such_table"), std::string::npos) << log;
    // log_failed stays false, so writing the failure to the log itself succeeded.
    EXPECT_FALSE(engine.log_failed());
}

TEST_F(ListingTest, ColumnListingKeepsTheScratchListOnFailureAndRefusesOverflow) {
    exec("create table three (a int, b int, c int)");
    field_rec kept;
    kept.name = "kept";
    // Two entries are too few for the three-column table. A missing table, by contrast, leaves the
    // list untouched.
    table_fields.assign(2, kept);
    engine.get_filds_array("missing");
    EXPECT_EQ(table_fields[0].name, "kept");
    EXPECT_THROW(engine.get_filds_array("three"), std::out_of_range);
}

TEST_F(ListingTest, ColumnCountMakesTheSourceDatabaseCurrent) {
    exec("create table t (a int)");
    // Switching away first shows that the count itself makes the source database current again.
    mysql_conn()->Execute("use mysql");
    EXPECT_EQ(engine.show_fields_count("t"), 1);
    const auto rs = mysql_conn()->Execute("select database()");
    EXPECT_EQ(rs->Fields(0).Value().to_text(), db);
}

TEST_F(ListingTest, ClosingReleasesTheConnectionAndBadCredentialsFail) {
    const auto before = mysql_conn();
    engine.CloseCn();
    // CloseCn replaces the connection object instead of reusing it, and CloseRs after it does not
    // throw.
    EXPECT_NE(mysql_conn(), before);
    EXPECT_FALSE(engine.check_mysql_connection());
    engine.CloseRs();

    // A wrong password does not throw from connect_to_mysqldb; only check_mysql_connection and the
    // error number reveal it.
    source_db.password = server.password + "x";
    engine.connect_to_mysqldb();
    EXPECT_FALSE(engine.check_mysql_connection());
    EXPECT_NE(mysql_conn()->Error().Number(), 0);
}

TEST(FieldTypes, TypeTableIsCaseSensitiveAndOrdered) {
    const mysql2excel engine;
    // Matching is case-sensitive and ordered. "bigInt" reaches an entry giving "long " with its
    // trailing blank, "BIGINT" matches nothing, and "set('a')" gives "char(20)", unlike a set
    // whose members contain "char".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"bigInt(20)", "long "},
        {"bigint(20)", "integer"},
        {"BIGINT", ""},
        {"mediumbLOB", "memo"},
        {"tinyblob", "char(255)"},
        {"longblob", "memo"},
        {"mediumtext", "memo"},
        {"real", "number"},
        {"numeric(5)", "number"},
        {"datetime(6)", "char(255)"},
        {"set('a')", "char(20)"},
        {"geometry", ""},
        {"smallint(6) unsigned", "integer"},
        {"", ""},
    };
    for (const auto& [type, result] : cases)
        EXPECT_EQ(engine.field_data_type(type), result) << type;
}

TEST(FieldTypes, SizeRuleReadsTheLeadingNumberOfCharacterTypes) {
    // Only character types get a size, read as the integer at the start of the parentheses.
    // "char(2.5)" gives "(2)", and a type with no number there, or no parentheses at all, gives
    // "(0)".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"varchar(255)", "(255)"},
        {"char(1)", "(1)"},
        {"int(11)", ""},
        {"set('char','x')", "(0)"},
        {"varchar(65532)", "(65532)"},
        {"char(2.5)", "(2)"},
        {"char", "(0)"},
        {"decimal(10,2)", ""},
    };
    for (const auto& [type, size] : cases)
        EXPECT_EQ(field_size(type), size) << type;
}

} // namespace
