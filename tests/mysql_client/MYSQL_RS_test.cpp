/*
 * Tests MYSQL_RS, the result set that MYSQL_CONNECTION::Execute returns, against a live server;
 * each test gets a fresh database from the MysqlTest fixture. exec runs a statement that must
 * succeed and hands back its result set. The tests cover cursor moves and the position codes they
 * report, field lookup by number, name or numeric text, column metadata, the tables behind a
 * result, the Find methods, and the HTML table rendering. Every value a field gives back is
 * checked as text.
 */
#include "mysql_test_server.h"

#include <functional>

namespace mysql_client::testing {
namespace {

// A result of `rows` rows holding 1 to rows.
std::string numbers_query(int rows) {
    // numbers_query(3) gives the rows 1, 2 and 3 in one column, from the server's seq_1_to_3
    // sequence table.
    return "SELECT seq FROM seq_1_to_" + std::to_string(rows);
}

// Position codes are expected to be -2 past the last row, -3 before the first and -1 once closed.
// Moves at EOF or BOF stay put, and SetAbsolutePosition with 0 or 4 on three rows leaves the
// cursor where it was.
TEST_F(MysqlTest, NavigationFollowsPositionRules) {
    auto rs = exec(numbers_query(3));
    ASSERT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->FieldCount(), 1);

    // Each step acts on the one result set and then checks the whole cursor state, so a step
    // starts where the previous one left off and reordering the list changes every later
    // expectation.
    struct step {
        const char* move;
        std::function<void(MYSQL_RS&)> act;
        bool bof;
        bool eof;
        std::int32_t position;
        mysql_value value;
    };
    const std::vector<step> steps = {
        {"fresh result", [](MYSQL_RS&) {}, false, false, 1, "1"},
        {"MoveNext", [](MYSQL_RS& r) { r.MoveNext(); }, false, false, 2, "2"},
        {"MoveNext", [](MYSQL_RS& r) { r.MoveNext(); }, false, false, 3, "3"},
        {"MoveNext past the end", [](MYSQL_RS& r) { r.MoveNext(); }, false, true, -2, {}},
        {"MoveNext at EOF", [](MYSQL_RS& r) { r.MoveNext(); }, false, true, -2, {}},
        {"MovePrevious from EOF", [](MYSQL_RS& r) { r.MovePrevious(); }, false, false, 3, "3"},
        {"MoveFirst", [](MYSQL_RS& r) { r.MoveFirst(); }, false, false, 1, "1"},
        {"MovePrevious on row 1", [](MYSQL_RS& r) { r.MovePrevious(); }, true, false, -3, {}},
        {"MovePrevious at BOF", [](MYSQL_RS& r) { r.MovePrevious(); }, true, false, -3, {}},
        {"MoveNext from BOF", [](MYSQL_RS& r) { r.MoveNext(); }, false, false, 1, "1"},
        {"MoveLast", [](MYSQL_RS& r) { r.MoveLast(); }, false, false, 3, "3"},
        {"AbsolutePosition 2", [](MYSQL_RS& r) { r.SetAbsolutePosition(2); }, false, false, 2, "2"},
        {"AbsolutePosition 0", [](MYSQL_RS& r) { r.SetAbsolutePosition(0); }, false, false, 2, "2"},
        {"AbsolutePosition 4", [](MYSQL_RS& r) { r.SetAbsolutePosition(4); }, false, false, 2, "2"},
        {"CloseRecordset", [](MYSQL_RS& r) { r.CloseRecordset(); }, true, true, -1, {}},
        {"MoveFirst when closed", [](MYSQL_RS& r) { r.MoveFirst(); }, true, true, -1, {}},
    };
    // SCOPED_TRACE labels any failure with the move's name, since several steps share the same
    // text, such as "MoveNext".
    for (const auto& s : steps) {
        SCOPED_TRACE(s.move);
        s.act(*rs);
        EXPECT_EQ(rs->BOF(), s.bof);
        EXPECT_EQ(rs->EOF_(), s.eof);
        EXPECT_EQ(rs->AbsolutePosition(), s.position);
        EXPECT_EQ(rs->Fields(0).Value(), s.value);
    }
    // These checks follow the final CloseRecordset: the closed result is expected to report state
    // 1, no records and an empty query string.
    EXPECT_EQ(rs->state(), 1);
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(rs->QueryString(), "");
}

// Walks 2000 rows backwards from the last, then jumps to scattered positions, so rows far from the
// current one can be reached in either direction.
TEST_F(MysqlTest, MovesReachEveryRowInEitherDirection) {
    const int rows = 2000;
    auto rs = exec(numbers_query(rows));
    ASSERT_EQ(rs->RecordCount(), rows);
    // expected counts down once per row, so ending at 0 shows each row was visited exactly once in
    // descending order.
    int expected = rows;
    for (rs->MoveLast(); !rs->BOF(); rs->MovePrevious())
        ASSERT_EQ(rs->Fields(0).Value(), mysql_value(std::to_string(expected--)));
    EXPECT_EQ(expected, 0);
    for (const int row : {1500, 7, 1999, 2000, 1, 1000}) {
        rs->SetAbsolutePosition(row);
        EXPECT_EQ(rs->Fields(0).Value(), mysql_value(std::to_string(row)));
        // From row 2000, MoveNext goes past the end and the field reads empty; from any other row
        // it reads row + 1.
        rs->MoveNext();
        EXPECT_EQ(rs->Fields(0).Value(),
                  row == rows ? mysql_value() : mysql_value(std::to_string(row + 1)));
    }
}

// An empty SELECT still reports its two columns, but BOF and EOF are both true, the position is
// -1, fields give no name, the HTML table is empty and Find returns -1.
TEST_F(MysqlTest, ResultsWithoutRows) {
    exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(9))");
    auto empty = exec("SELECT id, v FROM t");
    EXPECT_EQ(empty->state(), 0);
    EXPECT_EQ(empty->RecordCount(), 0);
    EXPECT_EQ(empty->FieldCount(), 2);
    EXPECT_TRUE(empty->BOF());
    EXPECT_TRUE(empty->EOF_());
    EXPECT_EQ(empty->AbsolutePosition(), -1);
    EXPECT_EQ(empty->Fields(0).Name(), "");
    EXPECT_EQ(empty->RsToHtmlTable(), "");
    EXPECT_EQ(empty->FindFirst(0, "x", 0), -1);

    std::int32_t affected = 0;
    // Execute's second argument receives the affected row count, which is expected to match
    // AffectedRecords (2 rows inserted).
    auto insert = conn->Execute("INSERT INTO t VALUES (1, 'a'), (2, 'b')", &affected);
    EXPECT_EQ(insert->state(), 1);
    EXPECT_EQ(insert->AffectedRecords(), 2);
    EXPECT_EQ(affected, 2);
    EXPECT_TRUE(insert->EOF_());
    EXPECT_EQ(insert->QueryString(), "INSERT INTO t VALUES (1, 'a'), (2, 'b')");
}

// Integer keys index columns from 0; text that reads as a number is also an index, so "2" and " 2
// " give column 2 ('c'), not the column named `2`. 2.6 is expected to pick column 3 ('d'). Names
// match in any case, Greek included, but "Third " with a trailing space does not. Keys 5, -1 and
// null give an empty value.
TEST_F(MysqlTest, FieldsByNumberNumericTextAndName) {
    auto rs = exec("SELECT 'a' AS Col, 'b' AS col, 'c' AS Third, 'd' AS `Όνομα`, 'e' AS `2`");
    const std::vector<std::pair<mysql_value, mysql_value>> cases = {
        {0, "a"},       {4, "e"},       {"COL", "a"}, {"col", "a"}, {"third", "c"},
        {"όνομα", "d"}, {"ΌΝΟΜΑ", "d"}, {"2", "c"},   {" 2 ", "c"}, {2.6, "d"},
        {"Third ", {}}, {"nope", {}},   {5, {}},      {-1, {}},     {mysql_null, {}},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(::testing::PrintToString(key));
        EXPECT_EQ(rs->Fields(key).Value(), value);
    }
    // Two columns differ only in case, and "COL" is expected to resolve to the first one, whose
    // Name keeps its declared spelling "Col".
    EXPECT_EQ(rs->Fields("COL").Name(), "Col");
    EXPECT_EQ(rs->Fields(3).Name(), "Όνομα");
}

TEST_F(MysqlTest, ColumnDescriptors) {
    exec("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL, born DATE, "
         "price DECIMAL(8,3))");
    exec("INSERT INTO t VALUES (1, 'Ann', '2001-02-03', 12.5)");
    auto rs = exec("SELECT id, name, born, price, 1 + 1 AS two FROM t");
    EXPECT_EQ(rs->Fields("id").Table(), "t");
    EXPECT_EQ(rs->Fields("id").MySqlType(), 3);
    // Flags bit 2 is expected set for the primary-key id and clear for name, which is NOT NULL but
    // not a key.
    EXPECT_EQ(rs->Fields("id").Flags() & 2, 2);
    EXPECT_EQ(rs->Fields("name").Flags() & 2, 0);
    EXPECT_EQ(rs->Fields("name").MySqlType(), 253);
    EXPECT_EQ(rs->Fields("name").Length(), 80); // 20 characters of up to 4 bytes
    // MaxLength is the longest value actually returned: 'Ann' is 3 bytes, while Length is the
    // declared width.
    EXPECT_EQ(rs->Fields("name").MaxLength(), 3);
    EXPECT_EQ(rs->Fields("born").MySqlType(), 10);
    EXPECT_EQ(rs->Fields("price").Decimals(), 3);
    // The DECIMAL(8,3) column gives 12.5 back padded to its three decimals.
    EXPECT_EQ(rs->Fields("price").Value(), mysql_value("12.500"));
    EXPECT_EQ(rs->Fields("two").Table(), "");
    // The result has one row, so this moves past the end; Fields then gives a blank field with no
    // name, table, length or flags and an empty value.
    rs->MoveNext();
    auto& unbound = rs->Fields("id");
    EXPECT_EQ(unbound.Name(), "");
    EXPECT_EQ(unbound.Table(), "");
    EXPECT_EQ(unbound.MySqlType(), 254);
    EXPECT_EQ(unbound.Length(), 0);
    EXPECT_EQ(unbound.Flags(), 0);
    EXPECT_TRUE(unbound.Value().is_empty());
}

// NULL stays distinct from '', -7e0 reads as "-7", the embedded NUL keeps all 3 bytes and
// whitespace is not trimmed.
TEST_F(MysqlTest, NullEmptyTextAndNumbersReadAsText) {
    auto rs = exec("SELECT NULL, '', 42, 1.50, -7e0, 'a\\0b', '  '");
    EXPECT_EQ(rs->Fields(0).Value(), mysql_value(mysql_null));
    EXPECT_EQ(rs->Fields(1).Value(), mysql_value(""));
    EXPECT_FALSE(rs->Fields(1).Value().is_null());
    EXPECT_EQ(rs->Fields(2).Value(), mysql_value("42"));
    EXPECT_EQ(rs->Fields(3).Value(), mysql_value("1.50"));
    EXPECT_EQ(rs->Fields(4).Value(), mysql_value("-7"));
    EXPECT_EQ(rs->Fields(5).Value(), mysql_value(std::string("a\0b", 3)));
    EXPECT_EQ(rs->Fields(6).Value(), mysql_value("  "));
}

// TableCount and Table list each distinct table once, in order of first appearance: t1.v, t2.w,
// t1.id gives "t1,t2". Expression columns add nothing. A result with no current row, whether empty
// or moved past its end, reports 0 and "".
TEST_F(MysqlTest, TablesOfTheColumns) {
    exec("CREATE TABLE t1 (id INT PRIMARY KEY, v VARCHAR(9))");
    exec("CREATE TABLE t2 (id INT PRIMARY KEY, w VARCHAR(9))");
    exec("INSERT INTO t1 VALUES (1, 'a')");
    exec("INSERT INTO t2 VALUES (1, 'b')");
    struct table_case {
        const char* sql;
        std::int32_t count;
        const char* tables;
    };
    const std::vector<table_case> cases = {
        {"SELECT id, v FROM t1", 1, "t1"},
        {"SELECT t1.v, t2.w, t1.id FROM t1 JOIN t2 ON t1.id = t2.id", 2, "t1,t2"},
        {"SELECT 1 + 1, 'x'", 0, ""},
        {"SELECT 'x', v FROM t1", 1, "t1"},
        {"SELECT id FROM t1 WHERE id = 0", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        auto rs = exec(c.sql);
        EXPECT_EQ(rs->TableCount(), c.count);
        EXPECT_EQ(rs->Table(), c.tables);
        rs->MoveNext();
        EXPECT_EQ(rs->TableCount(), 0);
        EXPECT_EQ(rs->Table(), "");
    }
}

// Find methods return the 1-based row of the match, or -1. Methods 0 and 2 move the cursor to the
// match, method 1 leaves it, and a miss never moves it. FindNext and FindPrevious skip the current
// row. Numbers compare numerically with text ("1.0" matches 1), text compares exactly ("1" misses
// "1.0"), a date matches its date text and NULL matches nothing.
TEST_F(MysqlTest, FindFamily) {
    exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(9), n VARCHAR(20))");
    exec("INSERT INTO t VALUES (1, 'x', '1.0'), (2, 'y', NULL), (3, 'x', '2'), (4, 'z', "
         "'2020-01-02')");
    auto rs = exec("SELECT id, v, n FROM t ORDER BY id");

    using finder = std::int32_t (MYSQL_RS::*)(const mysql_value&, const mysql_value&, std::int32_t);
    struct find_case {
        const char* what;
        finder find;
        std::int32_t start;
        mysql_value field;
        mysql_value data;
        std::int32_t method;
        std::int32_t result;
        std::int32_t position_after;
    };
    const std::vector<find_case> cases = {
        {"first, method 0 moves", &MYSQL_RS::FindFirst, 4, "v", "x", 0, 1, 1},
        {"first, method 1 stays", &MYSQL_RS::FindFirst, 4, "v", "x", 1, 1, 4},
        {"first, method 2 moves", &MYSQL_RS::FindFirst, 4, "v", "z", 2, 4, 4},
        {"first, miss keeps position", &MYSQL_RS::FindFirst, 2, "v", "w", 0, -1, 2},
        {"last", &MYSQL_RS::FindLast, 1, "v", "x", 0, 3, 3},
        {"next from row 1", &MYSQL_RS::FindNext, 1, "v", "x", 0, 3, 3},
        {"next on the last match", &MYSQL_RS::FindNext, 3, "v", "x", 0, -1, 3},
        {"next at the last row", &MYSQL_RS::FindNext, 4, "v", "z", 0, -1, 4},
        {"previous from row 3", &MYSQL_RS::FindPrevious, 3, "v", "x", 0, 1, 1},
        {"previous on row 1", &MYSQL_RS::FindPrevious, 1, "v", "x", 0, -1, 1},
        {"name trimmed, any case", &MYSQL_RS::FindFirst, 1, "  V ", "y", 0, 2, 2},
        {"column by number", &MYSQL_RS::FindFirst, 1, 0, "3", 0, 3, 3},
        {"column by numeric text", &MYSQL_RS::FindFirst, 1, "1", "z", 0, 4, 4},
        {"column number out of range", &MYSQL_RS::FindFirst, 1, 3, "x", 0, -1, 1},
        {"unknown column", &MYSQL_RS::FindFirst, 1, "w", "x", 0, -1, 1},
        {"null matches nothing", &MYSQL_RS::FindFirst, 1, "n", mysql_null, 0, -1, 1},
        {"number matches numeric text", &MYSQL_RS::FindFirst, 4, "n", 1, 0, 1, 1},
        {"number against text", &MYSQL_RS::FindFirst, 1, "n", 2.0, 0, 3, 3},
        {"text compares exactly", &MYSQL_RS::FindFirst, 1, "n", "1", 0, -1, 1},
        {"date matches date text", &MYSQL_RS::FindFirst, 1, "n",
         mysql_datetime{2020, 1, 2, 0, 0, 0}, 0, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rs->SetAbsolutePosition(c.start);
        // The finder is called through a member pointer, so one loop covers all four Find methods.
        EXPECT_EQ(((*rs).*c.find)(c.field, c.data, c.method), c.result);
        EXPECT_EQ(rs->AbsolutePosition(), c.position_after);
    }
    rs->MoveLast();
    // From EOF, FindPrevious searches from the last row, so it finds 'z' on row 4.
    rs->MoveNext();
    EXPECT_EQ(rs->FindPrevious("v", "z", 0), 4);
    rs->CloseRecordset();
    EXPECT_EQ(rs->FindFirst("v", "x", 0), -1);
}

// RsToHtmlTable renders every row from the first, whatever the current row, and leaves the
// position as it was (2, then 1). NULL, empty and all-space cells become &nbsp;, other text is not
// escaped, and each row ends in CRLF.
TEST_F(MysqlTest, HtmlTableOfTheRows) {
    auto rs = exec("SELECT 'a' AS c UNION ALL SELECT NULL");
    rs->MoveNext();
    EXPECT_EQ(rs->RsToHtmlTable(), "<table border=1><tr><td>a</td></tr>\r\n"
                                   "<tr><td>&nbsp;</td></tr>\r\n</table>\r\n");
    EXPECT_EQ(rs->AbsolutePosition(), 2);
    EXPECT_TRUE(rs->Fields(0).Value().is_null());

    auto wide = exec("SELECT '<b>&', '  ', 1 UNION ALL SELECT 'x y', '', NULL");
    EXPECT_EQ(wide->RsToHtmlTable(),
              "<table border=1><tr><td><b>&</td><td>&nbsp;</td><td>1</td></tr>\r\n"
              "<tr><td>x y</td><td>&nbsp;</td><td>&nbsp;</td></tr>\r\n</table>\r\n");
    EXPECT_EQ(wide->AbsolutePosition(), 1);
}

} // namespace
} // namespace mysql_client::testing
