/*
 * Tests row editing through MYSQL_RS on a live server. Field writes collect in a pending edit, and
 * Update, AddNew and Delete turn that edit into UPDATE, INSERT and DELETE statements keyed by the
 * source table's primary key; the tests read each statement back through conn->QueryString. The
 * RowEditing fixture creates a three-row people table with NULLs and empty text across date, time
 * and datetime columns, and opens rs over it ordered by id. The stored helper reads the server's
 * copy separately from what rs shows. Update and Delete return 1 when a row was written, 0 when
 * none was, and -1 when refused; AddNew returns 0 when it starts and -1 when refused.
 */
#include "mysql_test_server.h"

namespace mysql_client::testing {
namespace {

class RowEditing : public MysqlTest {
protected:
    void SetUp() override {
        MysqlTest::SetUp();
        // When the base SetUp fails there is no usable connection, so table creation is skipped.
        if (HasFatalFailure())
            return;
        exec("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40) UNIQUE, born DATE, "
             "at TIME, stamp DATETIME, note TEXT)");
        exec("INSERT INTO people VALUES (1, 'Ann', '1980-01-02', '08:00:00', "
             "'2020-01-01 10:00:00', NULL), (2, 'Bob', NULL, NULL, NULL, 'b'), "
             "(3, 'Cy', '1990-03-04', '09:30:00', '2021-06-07 08:09:10', '')");
        // The rows mix NULL and empty values in date, time, datetime and text columns, so later
        // checks can tell NULL and '' apart.
        rs = exec("SELECT id, name, born, at, stamp, note FROM people ORDER BY id");
    }

    // The table's rows as the server holds them, one text per row.
    std::vector<mysql_value> stored(const std::string& column_name) {
        // The column name is pasted into the query as text, so an expression such as COUNT(*)
        // works too.
        return column("SELECT " + column_name + " FROM people ORDER BY id");
    }

    std::shared_ptr<MYSQL_RS> rs;
};

// Repeated writes to a field keep only the last value, and field names match case-insensitively
// ("NAME"). The SET list follows the order of each column's latest write, so born comes before
// name. A date-time written to a DATE column is sent as its date only.
TEST_F(RowEditing, UpdateSendsTheSetListKeyedByPrimaryKey) {
    rs->MoveNext();
    rs->Fields("name").SetValue("First");
    // The first field write alone puts the row into EditMode 1; no separate edit call is needed.
    EXPECT_EQ(rs->EditMode(), 1);
    rs->Fields("born").SetValue(mysql_datetime{2001, 2, 3, 4, 5, 6});
    rs->Fields("NAME").SetValue("Bea");
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(),
              "UPDATE `people` SET `born`='2001-02-03',`name`='Bea' WHERE `id`='2'");
    EXPECT_EQ(rs->EditMode(), 0);
    EXPECT_EQ(stored("name"), (std::vector<mysql_value>{"Ann", "Bea", "Cy"}));
    // The stored result is unchanged, but the field view shows what was written.
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Bea"));
    EXPECT_EQ(rs->Fields("born").Value(), mysql_value(mysql_datetime{2001, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rs->Fields("note").Value(), mysql_value("b"));

    // A second round sends only what was written since.
    rs->Fields("note").SetValue(mysql_null);
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `note`=NULL WHERE `id`='2'");

    // After Requery the values come from the server, so born reads back as the text '2001-02-03'
    // rather than the date-time that was written.
    rs->Requery();
    EXPECT_EQ(conn->Error().Number(), 0);
    // Position 2 lands on Bob's row, so positions count from 1.
    rs->SetAbsolutePosition(2);
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Bea"));
    EXPECT_EQ(rs->Fields("born").Value(), mysql_value("2001-02-03"));
    EXPECT_TRUE(rs->Fields("note").Value().is_null());
}

// When an UPDATE changes the key, the new key value becomes the condition for later UPDATE and
// DELETE statements on that row.
TEST_F(RowEditing, ChangedKeyIsUsedForLaterStatements) {
    rs->Fields("id").SetValue(10);
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `id`='10' WHERE `id`='1'");
    rs->Fields("name").SetValue("Ann B.");
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `name`='Ann B.' WHERE `id`='10'");
    EXPECT_EQ(rs->Delete(), 1);
    EXPECT_EQ(conn->QueryString(), "DELETE FROM `people` WHERE `id`='10'");
    EXPECT_EQ(stored("id"), (std::vector<mysql_value>{"2", "3"}));
}

// A second AddNew while adding returns -1. The INSERT lists columns in write order, keeps
// multi-byte text, and escapes quotes and backslashes. Unparseable time text becomes '00:00:00'.
// rs keeps its three rows and its position until Requery.
TEST_F(RowEditing, AddNewSendsTheInsertLists) {
    rs->MoveLast();
    EXPECT_EQ(rs->AddNew(), 0);
    EXPECT_EQ(rs->EditMode(), 2);
    EXPECT_EQ(rs->AddNew(), -1);
    rs->Fields("id").SetValue(7);
    rs->Fields("name").SetValue("Zoë 'Z' \\ 漢字 😀");
    rs->Fields("stamp").SetValue("2024-02-29 23:59:58");
    rs->Fields("at").SetValue("not a time");
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(),
              "INSERT INTO `people` (`id`,`name`,`stamp`,`at`) VALUES "
              "('7','Zoë \\'Z\\' \\\\ 漢字 😀','2024-02-29 23:59:58','00:00:00')");
    EXPECT_EQ(rs->EditMode(), 0);
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Cy"));
    rs->Requery();
    EXPECT_EQ(rs->RecordCount(), 4);
    rs->MoveLast();
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Zoë 'Z' \\ 漢字 😀"));
    EXPECT_EQ(rs->Fields("at").Value(), mysql_value("00:00:00"));
}

// A failed INSERT drops the pending row and returns to EditMode 0, so the next AddNew starts empty
// and sends only id 8.
TEST_F(RowEditing, FailedInsertDropsThePendingRow) {
    EXPECT_EQ(rs->AddNew(), 0);
    rs->Fields("id").SetValue(1);
    EXPECT_EQ(rs->Update(), 0);
    EXPECT_EQ(conn->Error().Number(), 1062);
    EXPECT_EQ(rs->EditMode(), 0);
    // The dropped row is not sent again with the next one.
    EXPECT_EQ(rs->AddNew(), 0);
    rs->Fields("id").SetValue(8);
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "INSERT INTO `people` (`id`) VALUES ('8')");
}

// After the duplicate-key failure, EditMode is 0 and the field view shows the stored name again.
// The later writes build a new SET list in write order: note first, then name.
TEST_F(RowEditing, FailedUpdateKeepsValuesPending) {
    rs->Fields("name").SetValue("Bob");
    EXPECT_EQ(rs->Update(), 0);
    EXPECT_EQ(conn->Error().Number(), 1062);
    EXPECT_EQ(rs->EditMode(), 0);
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Ann"));
    rs->Fields("note").SetValue("n");
    rs->Fields("name").SetValue("Anna");
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `note`='n',`name`='Anna' WHERE `id`='1'");
}

TEST_F(RowEditing, EscapedTextIsStoredByteForByte) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL in the string. The NUL, backspace, tab, newline and CR
    // are each sent as a backslash escape, and the server's copy matches byte for byte.
    const std::string awkward = "back\\slash 'single' \"double\" nul\0 bs\b tab\t lf\n cr\r end"s;
    rs->Fields("note").SetValue(awkward);
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `note`='back\\\\slash \\'single\\' "
                                   "\\\"double\\\" nul\\0 bs\\b tab\\t lf\\n cr\\r end' "
                                   "WHERE `id`='1'");
    EXPECT_EQ(column("SELECT note FROM people WHERE id = 1"), std::vector<mysql_value>{awkward});
}

// NULL becomes a bare NULL for any type number. For 10, 11 and 12, values are parsed and rewritten
// as a date, a time or a date-time, and become zeros when invalid (2023-02-29, 25:00, the number
// 5). A time alone gets the date 1899-12-30. For 253, a date-time drops a midnight time or a
// 1899-12-30 date. Numbers are quoted like text. Identifier doubles any backtick.
TEST_F(RowEditing, SqlLiterals) {
    struct literal_case {
        mysql_value value;
        std::int32_t type;
        const char* literal;
    };
    const std::vector<literal_case> cases = {
        {mysql_null, 10, "NULL"},
        {mysql_null, 253, "NULL"},
        {"2024-02-29", 10, "'2024-02-29'"},
        {"2024/2/9 7:05", 12, "'2024-02-09 07:05:00'"},
        {"2023-02-29", 10, "'0000-00-00'"},
        {"not a date", 10, "'0000-00-00'"},
        {"", 11, "'00:00:00'"},
        {5, 12, "'0000-00-00 00:00:00'"},
        {mysql_datetime{2024, 5, 6, 7, 8, 9}, 11, "'07:08:09'"},
        {mysql_datetime{2024, 5, 6, 7, 8, 9}, 10, "'2024-05-06'"},
        {"13:45", 12, "'1899-12-30 13:45:00'"},
        {"25:00", 11, "'00:00:00'"},
        {mysql_datetime{2024, 5, 6, 7, 8, 9}, 253, "'2024-05-06 07:08:09'"},
        {mysql_datetime{2024, 5, 6, 0, 0, 0}, 253, "'2024-05-06'"},
        {mysql_datetime{1899, 12, 30, 7, 8, 9}, 253, "'07:08:09'"},
        {42, 3, "'42'"},
        {1.5, 5, "'1.5'"},
        {-0.25, 253, "'-0.25'"},
        {mysql_value(), 253, "''"},
        {"a\\b'c\"d", 253, "'a\\\\b\\'c\\\"d'"},
        {"\\'", 253, "'\\\\\\''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value) + " type " + std::to_string(c.type));
        EXPECT_EQ(MYSQL_RS::SqlLiteral(c.value, c.type), c.literal);
    }
    EXPECT_EQ(MYSQL_RS::Identifier("we`ird"), "`we``ird`");
}

// A date-time keeps only its date in a DATE column and only its time in a TIME column. Text that
// does not parse becomes the zero date-time.
TEST_F(RowEditing, DateAndTimeColumnsTakeTheirPattern) {
    rs->Fields("born").SetValue(mysql_datetime{2002, 3, 4, 5, 6, 7});
    rs->Fields("at").SetValue(mysql_datetime{2002, 3, 4, 5, 6, 7});
    rs->Fields("stamp").SetValue("oops");
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `born`='2002-03-04',`at`='05:06:07',"
                                   "`stamp`='0000-00-00 00:00:00' WHERE `id`='1'");
}

// Delete sends its statement at once and marks the row with EditMode 3, but the row is still
// counted and shown. Writes to it leave the mode at 3 and Update refuses. The mark belongs to the
// row: moving away shows 0 and coming back shows 3, until Requery removes the row.
TEST_F(RowEditing, DeleteMarksTheRow) {
    rs->MoveNext();
    EXPECT_EQ(rs->Delete(), 1);
    EXPECT_EQ(conn->QueryString(), "DELETE FROM `people` WHERE `id`='2'");
    EXPECT_EQ(rs->EditMode(), 3);
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Bob"));
    rs->Fields("name").SetValue("ghost");
    EXPECT_EQ(rs->EditMode(), 3);
    EXPECT_EQ(rs->Update(), -1);
    rs->MoveNext();
    EXPECT_EQ(rs->EditMode(), 0);
    rs->MovePrevious();
    EXPECT_EQ(rs->EditMode(), 3);
    EXPECT_EQ(stored("id"), (std::vector<mysql_value>{"1", "3"}));
    rs->Requery();
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->EditMode(), 0);
}

// A join over two tables refuses AddNew, Update and Delete with -1. On rs, Update refuses with
// nothing pending, Delete refuses with an edit pending, and both AddNew and Delete refuse past the
// last row. Neither table changes.
TEST_F(RowEditing, RefusalsChangeNothing) {
    exec("CREATE TABLE pets (id INT PRIMARY KEY, owner INT, pet VARCHAR(9))");
    exec("INSERT INTO pets VALUES (1, 1, 'cat')");
    auto join = exec("SELECT people.name, pets.pet, pets.id FROM people JOIN pets ON "
                     "pets.owner = people.id");
    EXPECT_EQ(join->AddNew(), -1);
    join->Fields("pet").SetValue("dog");
    EXPECT_EQ(join->Update(), -1);
    EXPECT_EQ(join->Delete(), -1);
    join->CancelUpdate();
    EXPECT_EQ(join->Update(), -1);

    EXPECT_EQ(rs->Update(), -1); // nothing pending
    rs->Fields("name").SetValue("x");
    EXPECT_EQ(rs->Delete(), -1); // an edit is pending
    rs->CancelUpdate();
    EXPECT_EQ(rs->EditMode(), 0);
    rs->MoveLast();
    rs->MoveNext();
    EXPECT_EQ(rs->AddNew(), -1); // at EOF no table is known
    EXPECT_EQ(rs->Delete(), -1);
    EXPECT_EQ(stored("name"), (std::vector<mysql_value>{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(column("SELECT pet FROM pets"), std::vector<mysql_value>{"cat"});
}

// Without a primary key there is nothing to key on, so Update and Delete return 0 and the query
// string stays as it was.
TEST_F(RowEditing, WithoutPrimaryKeyNothingIsSent) {
    exec("CREATE TABLE loose (v VARCHAR(9))");
    exec("INSERT INTO loose VALUES ('a')");
    auto loose = exec("SELECT v FROM loose");
    const std::string before = conn->QueryString();
    loose->Fields("v").SetValue("b");
    EXPECT_EQ(loose->Update(), 0);
    EXPECT_EQ(loose->Delete(), 0);
    EXPECT_EQ(conn->QueryString(), before);
    EXPECT_EQ(column("SELECT v FROM loose"), std::vector<mysql_value>{"a"});
}

// The LEFT JOIN on a false condition yields a people row of NULLs. The NULL key is matched with IS
// NULL, and Update returns 0 because no row matches, with no error set.
TEST_F(RowEditing, NullKeyIsMatchedWithIsNull) {
    auto outer = exec("SELECT people.id, people.name FROM (SELECT 1 AS one) AS x LEFT JOIN "
                      "people ON 0");
    ASSERT_EQ(outer->TableCount(), 1);
    ASSERT_TRUE(outer->Fields("id").Value().is_null());
    ASSERT_EQ(outer->Fields("id").Flags() & 2, 2);
    outer->Fields("name").SetValue("nobody");
    EXPECT_EQ(outer->Update(), 0);
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `name`='nobody' WHERE `id` IS NULL");
    EXPECT_EQ(conn->Error().Number(), 0);
}

// The key columns appear in the condition in select order, b before a, joined with AND.
TEST_F(RowEditing, CompositeKeyJoinsConditions) {
    exec("CREATE TABLE pairs (a INT, b VARCHAR(9), v INT, PRIMARY KEY (a, b))");
    exec("INSERT INTO pairs VALUES (1, 'x', 0), (1, 'y', 0)");
    auto pairs = exec("SELECT v, b, a FROM pairs ORDER BY b");
    pairs->MoveNext();
    pairs->Fields("v").SetValue(5);
    EXPECT_EQ(pairs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "UPDATE `pairs` SET `v`='5' WHERE `b`='y' AND `a`='1'");
    EXPECT_EQ(column("SELECT v FROM pairs ORDER BY b"), (std::vector<mysql_value>{"0", "5"}));
}

// Without SetAutoUpdate, moving off a row discards its pending edit. With it, moving writes the
// edit keyed by the row it was made on, even when the move goes past the end, and CloseRecordset
// writes a pending AddNew. The new row 4 gets a NULL name.
TEST_F(RowEditing, LeavingARowDiscardsOrWritesItsEdit) {
    rs->Fields("name").SetValue("dropped");
    rs->MoveNext();
    EXPECT_EQ(rs->EditMode(), 0);
    rs->MovePrevious();
    EXPECT_EQ(rs->Update(), -1);
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Ann"));

    conn->SetAutoUpdate(true);
    rs->Fields("name").SetValue("kept");
    rs->MoveNext();
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `name`='kept' WHERE `id`='1'");
    // Off the end, the edit is still written with its own row's key.
    rs->MoveLast();
    rs->Fields("name").SetValue("last");
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `name`='last' WHERE `id`='3'");
    rs->MoveFirst();
    rs->AddNew();
    rs->Fields("id").SetValue(4);
    rs->CloseRecordset();
    EXPECT_EQ(conn->QueryString(), "INSERT INTO `people` (`id`) VALUES ('4')");
    EXPECT_EQ(stored("name"), (std::vector<mysql_value>{"kept", "Bob", "last", mysql_null}));
}

// CancelUpdate discards pending writes and also the view of values already sent, so name shows Ann
// although 'Anne' is stored. A cancelled AddNew sends nothing, so the count stays at 3.
TEST_F(RowEditing, CancelUpdateForgetsTheRowsValues) {
    rs->Fields("name").SetValue("Anne");
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Anne"));
    rs->Fields("note").SetValue("pending");
    rs->CancelUpdate();
    EXPECT_EQ(rs->EditMode(), 0);
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Ann"));
    EXPECT_EQ(rs->Update(), -1);

    rs->AddNew();
    rs->Fields("id").SetValue(9);
    rs->CancelUpdate();
    EXPECT_EQ(rs->EditMode(), 0);
    EXPECT_EQ(stored("COUNT(*)"), std::vector<mysql_value>{"3"});
}

// FindFirst returns the matching row's position, here 3 for Cy. The name pending for row 1 is
// neither shown on row 3 nor sent with row 3's UPDATE.
TEST_F(RowEditing, SearchDoesNotCarryAnEditToAnotherRow) {
    rs->Fields("name").SetValue("for row 1");
    EXPECT_EQ(rs->FindFirst("name", "Cy", 0), 3);
    EXPECT_EQ(rs->EditMode(), 1);
    EXPECT_EQ(rs->Fields("name").Value(), mysql_value("Cy"));
    rs->Fields("note").SetValue("for row 3");
    EXPECT_EQ(rs->Update(), 1);
    EXPECT_EQ(conn->QueryString(), "UPDATE `people` SET `note`='for row 3' WHERE `id`='3'");
    EXPECT_EQ(stored("name"), (std::vector<mysql_value>{"Ann", "Bob", "Cy"}));

    // Searching compares each row's own written values.
    EXPECT_EQ(rs->FindFirst("note", "for row 3", 1), 3);
    EXPECT_EQ(rs->FindFirst("note", "b", 1), 2);
}

} // namespace
} // namespace mysql_client::testing
