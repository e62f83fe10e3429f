#include "excel_to_php/excel2php.h"

#include "common/workbook_rec.h"
#include "tests/excel_to_php/php_fixture.h"
#include "tests/mysql_client/mysql_test_server.h"
#include "tests/platform/oledb/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using mysql_client::testing::MysqlTest;

namespace {

const std::string nl = "\r\n";

// Writes the script of the named sheets of php.xlsx in the callers' order.
void write_script(excel2php& engine, const std::vector<std::string>& sheets) {
    php_script_file file(engine.php_file);
    file.write_piece("<?php" + nl);
    file.write_piece(excel2php::get_compatibility_code());
    file.write_piece(engine.get_header_code());
    engine.open_excel_connection();
    for (const std::string& name : sheets) {
        for (const sheet_rec& sheet : source_book.sheets)
            if (sheet.name == name)
                current_sheet = sheet;
        file.write_piece(engine.create_table(name));
        file.write_piece(engine.populate_tabel(name));
    }
    file.write_piece("echo '<p>Done';" + nl);
    file.write_piece("?>" + nl);
    file.close();
    engine.close_excel_connection();
}

// Runs the script with Debian's PHP; returns what it printed.
std::string run_php(const std::string& script, const std::string& folder) {
    const std::string out = folder + "/out.txt";
    const std::string command = "/usr/bin/php -f '" + script + "' > '" + out + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(out);
    return read_file(out);
}

class PhpRunTest : public MysqlTest {
protected:
    void SetUp() override {
        MysqlTest::SetUp();
        load_source_book(php_fixture_dir() + "/php.xlsx");
        engine.db = db;
        engine.host_name = server.host + ":" + std::to_string(server.port);
        engine.user_name = server.user;
        engine.Password = server.password;
        engine.php_file = dir.path() + "/import.php";
    }

    std::vector<std::string> texts(const std::string& sql) {
        std::vector<std::string> out;
        for (const auto& value : column(sql))
            out.push_back(value.is_null() ? "(null)" : value.to_text());
        return out;
    }

    TempDir dir;
    excel2php engine;
};

} // namespace

TEST_F(PhpRunTest, ScriptRunByPhpCreatesTablesWithTheWorkbookValues) {
    write_script(engine, {"Data", "Empty", "Times"});
    const std::string printed = run_php(engine.php_file, dir.path());
    EXPECT_NE(printed.find("<p>Done"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;

    EXPECT_EQ(texts("SELECT name FROM Data ORDER BY id"),
              (std::vector<std::string>{"O'Brien \\ \"q\" $x", "(null)", "Ελληνικά 日本"}));
    EXPECT_EQ(texts("SELECT CAST(`when` AS CHAR) FROM Data ORDER BY id"),
              (std::vector<std::string>{"2024-03-05 00:00:00", "1899-12-30 13:05:09",
                                        "2024-03-05 13:05:09"}));
    EXPECT_EQ(texts("SELECT LENGTH(notes) FROM Data ORDER BY id"),
              (std::vector<std::string>{"5", "300", "(null)"}));
    EXPECT_EQ(texts("SELECT `a,)b` FROM Data ORDER BY id"),
              (std::vector<std::string>{"x,)y", "line  break", "{$y}"}));
    EXPECT_EQ(texts("SELECT COUNT(*) FROM Empty"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(texts("SELECT CAST(t AS CHAR) FROM Times ORDER BY t"),
              (std::vector<std::string>{"08:30:00", "23:59:59"}));
    EXPECT_EQ(texts("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + db +
                    "' AND TABLE_NAME = 'Times'"),
              (std::vector<std::string>{"time"}));
}

TEST_F(PhpRunTest, AppendingKeepsRowsAndAFailedConnectStopsWithTheServerText) {
    write_script(engine, {"Times"});
    run_php(engine.php_file, dir.path());
    engine.is_append_db = true;
    engine.is_append_tbl = true;
    write_script(engine, {"Times"});
    run_php(engine.php_file, dir.path());
    EXPECT_EQ(texts("SELECT COUNT(*) FROM Times"), (std::vector<std::string>{"4"}));

    engine.Password = server.password + "-wrong";
    write_script(engine, {"Times"});
    const std::string printed = run_php(engine.php_file, dir.path());
    EXPECT_EQ(printed.rfind("<p>Connectiong to MySQL server <br><p>Error while trying to connect "
                            "to MySQL",
                            0),
              0u)
        << printed;
    EXPECT_NE(printed.find("Access denied"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("<p>Done"), std::string::npos) << printed;
}
