#pragma once

// A database of every column type MariaDB has, for the export's tests: the
// table every_type (its rows: typical values, NULL in each column, the least
// and the greatest values, texts of four-byte characters longer than a cell
// holds, blobs of bytes that are not UTF-8 and of UTF-8 text); the table
// doubles of the extreme doubles and random ones of every magnitude, 70,000 in
// all; and one table per type that has no worksheet type text (BIT, BINARY,
// VARBINARY, GEOMETRY, INET6 and UUID where the server has them), whose sheet
// the workbook provider refuses. (POINT holds "int": its column is an integer
// one, which takes its bytes as a text.) check_every_type.py reads an exported workbook against it.

#include "tests/excel_to_mysql/e2e_support.h"

#include <string>
#include <vector>

namespace every_type {

inline const std::string checker = TABULON_TEST_SOURCE_DIR "/check_every_type.py";

// A 1x1 PNG picture.
inline const std::string png =
    "0x89504E470D0A1A0A0000000D49484452000000010000000108060000001F15C4890000000D4944415478DA63F8"
    "FFFF3F0005FE02FEA7D6A7E10000000049454E44AE426082";

// The tables of types without a worksheet type text that this server has.
inline std::vector<std::string> refused_tables(const TestServer& server) {
    std::vector<std::string> tables{"t_bit", "t_binary", "t_varbinary", "t_geometry"};
    for (const auto& row :
         e2e::query(server, "SELECT LOWER(PLUGIN_NAME) FROM information_schema.PLUGINS "
                            "WHERE PLUGIN_TYPE = 'DATA TYPE' AND PLUGIN_NAME IN ('inet6', 'uuid')"))
        tables.push_back("t_" + row[0]);
    return tables;
}

// Creates the tables in the database db (which exists).
inline void create(const TestServer& server, const std::string& db, bool with_doubles) {
    const std::string emojis = "REPEAT('\xF0\x9F\x98\x80', 20000)";
    std::vector<std::string> statements{
        "USE `" + db + "`",
        "CREATE TABLE every_type (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
        "ti TINYINT, tiu TINYINT UNSIGNED, tiz TINYINT(3) UNSIGNED ZEROFILL, si SMALLINT, "
        "mi MEDIUMINT UNSIGNED, i INT, iz INT(10) UNSIGNED ZEROFILL, bi BIGINT, "
        "biu BIGINT UNSIGNED, de DECIMAL(65,30), de4 DECIMAL(20,4), fl FLOAT, db DOUBLE, "
        "d DATE, dt DATETIME(6), ts TIMESTAMP NULL, t TIME(6), y YEAR, c CHAR(10), "
        "vc VARCHAR(300), tt TINYTEXT, tx TEXT, mt MEDIUMTEXT, lt LONGTEXT, tb TINYBLOB, "
        "bl BLOB, mb MEDIUMBLOB, lb LONGBLOB, e ENUM('a','b','\xC3\xBC'), s SET('x','y','z'), "
        "j JSON, pt POINT) CHARACTER SET utf8mb4",
        "INSERT INTO every_type VALUES "
        "(NULL, 1, 2, 7, 300, 70000, 42, 42, 9007199254740992, 9007199254740993, "
        "'0.500000000000000000000000000000', '0.1000', 3.14159, 0.1 + 0.2, '2024-02-29', "
        "'2024-02-29 13:45:07.123456', '2024-02-29 13:45:07', '13:45:07.000001', 2024, "
        "'\xC3\x84\xC3\x96\xC3\x9C\xF0\x9F\x98\x80', 'emoji \xF0\x9F\x98\x80 at both ends "
        "\xF0\x9F\x98\x80', 'tiny \"quoted\", comma', 'a\\tb\\nc', " +
            emojis + ", REPEAT('x', 40000), 0x00FF, " + png +
            ", 'blob text \xC3\xBC"
            "n\xC3\xAF"
            "c\xC3\xB6"
            "d\xC3\xA9 \xF0\x9F\x98\x80', "
            "REPEAT(0xFF, 20000), '\xC3\xBC', 'x,z', '{\"k\": [1, \"\xF0\x9F\x98\x80\"]}', "
            "ST_GeomFromText('POINT(1 2)')),"
            "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL),"
            "(NULL, -128, 0, 0, -32768, 0, -2147483648, 0, -9223372036854775808, 0, "
            "'-99999999999999999999999999999999999.999999999999999999999999999999', "
            "'-1234567890123456.7891', -3.40282e38, 2.2250738585072014e-308, '1000-01-01', "
            "'1000-01-01 00:00:00.000000', '1970-01-01 00:00:01', '-838:59:59.000000', 1901, "
            "'', '', '', '', '', '', '', '', '', '', 'a', '', '[]', ST_GeomFromText('POINT(0 0)')),"
            "(NULL, 127, 255, 255, 32767, 16777215, 2147483647, 4294967295, "
            "9223372036854775807, 18446744073709551615, "
            "'12345678901234567890123456789012345.123456789012345678901234567890', "
            "'1234567890123456.7891', 1.17549e-38, 1.2345678901234567e300, '9999-12-31', "
            "'9999-12-31 23:59:59.999999', '2038-01-19 03:14:07', '838:59:59.000000', 2155, "
            "'tab\\there', 'zero \\0 byte', 'line\\r\\nend', '_x0041_', 'ctrl \\Z', "
            "'\xEF\xBF\xBF', 'text', 0xC328, 0x0A, 0xF09F9880, 'b', 'x,y,z', "
            "'\"\xF0\x9F\x98\x80\"', "
            "ST_GeomFromText('POINT(-1.5 1e300)')),"
            "(NULL, 0, 0, 1, 0, 0, 0, 1, -9007199254740993, 12345678901234567, "
            "'0.000000000000000000000000000001', '-0.0001', 0.1, 5e-324, NULL, NULL, NULL, "
            "'100:00:00.500000', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL)",
        "CREATE TABLE t_bit (v BIT(8))",
        "INSERT INTO t_bit VALUES (b'101'), (NULL)",
        "CREATE TABLE t_binary (v BINARY(4))",
        "INSERT INTO t_binary VALUES (0x00FF0102), ('abcd'), (NULL)",
        "CREATE TABLE t_varbinary (v VARBINARY(16))",
        "INSERT INTO t_varbinary VALUES (0xFF00), ('text'), (NULL)",
        "CREATE TABLE t_geometry (n INT, g GEOMETRY, b VARCHAR(10))",
        "INSERT INTO t_geometry VALUES (1, ST_GeomFromText('POINT(1 2)'), 'b'), (2, NULL, NULL)",
    };
    for (const std::string& table : refused_tables(server)) {
        if (table == "t_inet6") {
            statements.push_back("CREATE TABLE t_inet6 (v INET6)");
            statements.push_back("INSERT INTO t_inet6 VALUES ('2001:db8::1'), (NULL)");
        } else if (table == "t_uuid") {
            statements.push_back("CREATE TABLE t_uuid (v UUID)");
            statements.push_back(
                "INSERT INTO t_uuid VALUES ('123e4567-e89b-12d3-a456-426655440000'), (NULL)");
        }
    }
    if (with_doubles) {
        statements.push_back("CREATE TABLE doubles (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                             "v DOUBLE)");
        // The extremes, then random doubles of up to 17 significant digits from
        // 1e-20 to 1e20, of both signs.
        statements.push_back("INSERT INTO doubles (v) VALUES (1.7976931348623157e308), "
                             "(-1.7976931348623157e308), (2.2250738585072014e-308), (5e-324), "
                             "(-4.9406564584124654e-324)");
        statements.push_back(
            "INSERT INTO doubles (v) SELECT (RAND(7) - 0.5) * POW(10, FLOOR(RAND(11) * 41) - 20) "
            "FROM seq_6_to_70000");
    }
    e2e::execute(server, statements);
}

// check_every_type.py on a workbook exported from db (and the table imported
// back into imported_db, when given).
inline void expect_workbook(const std::string& db, const std::string& workbook,
                            const std::string& imported_db = "") {
    int status = 0;
    const std::string problems =
        e2e::output_of("/usr/bin/python3 " + e2e::shell_quoted(checker) + " " +
                           e2e::shell_quoted(db) + " " + e2e::shell_quoted(workbook) +
                           (imported_db.empty() ? "" : " " + e2e::shell_quoted(imported_db)),
                       status);
    EXPECT_EQ(status, 0) << workbook << ":\n" << problems;
}

// LibreOffice reads every workbook (in one call) with the rows of every_type.
inline void expect_libreoffice_reads(const std::string& db, const std::string& scratch,
                                     const std::vector<std::string>& workbooks) {
    std::string command = "/usr/bin/python3 " + e2e::shell_quoted(checker) + " lo " +
                          e2e::shell_quoted(db) + " " + e2e::shell_quoted(scratch);
    for (const std::string& workbook : workbooks)
        command += " " + e2e::shell_quoted(workbook);
    int status = 0;
    const std::string problems = e2e::output_of(command, status);
    EXPECT_EQ(status, 0) << problems;
}

} // namespace every_type
