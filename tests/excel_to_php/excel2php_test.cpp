/*
 * Checks the pieces of the PHP import script that excel2php builds: the connection header, the
 * table lines, the column-type change line, the insert rows of a sheet, and the file the script
 * goes into. The row tests load php.xlsx from the shared fixture folder into source_book and open
 * the engine's Excel connection before each test, closing it afterwards. Each test points
 * current_sheet at one sheet before calling populate_tabel. Each piece is split at CR LF by
 * lines_of so its lines can be compared one by one. Global state that a test changes, such as
 * conversion_canceled, current_sheet and the program arguments, is set back so later tests start
 * from the same point.
 */
#include "excel_to_php/excel2php.h"

#include "common/excel_side.h"
#include "common/workbook_rec.h"
#include "platform/forms/Application.h"
#include "tests/excel_to_php/php_fixture.h"
#include "tests/platform/oledb/Fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Every generated piece ends its lines with CR LF, so the expected texts are built with it.
const std::string nl = "\r\n";

// Returns a copy of the named sheet, so a test can change its columns without touching
// source_book. A missing name marks the test failed but still returns an empty sheet_rec, so the
// test goes on and reports its other mismatches.
sheet_rec sheet_named(const std::string& name) {
    for (const sheet_rec& sheet : source_book.sheets)
        if (sheet.name == name)
            return sheet;
    ADD_FAILURE() << "no sheet " << name;
    return {};
}

// Runs the body as a task run (the program started with a task name).
class task_run_scope {
public:
    // A second argument is taken as a task name, which makes the engine behave as in an unattended
    // run; the task-run test relies on this for the log file.
    task_run_scope() {
        const char* argv[] = {"tabulon", "nightly"};
        forms::set_arguments(2, argv);
    }
    // Puts back a start without a task name, so tests after this scope are not treated as task
    // runs.
    ~task_run_scope() {
        const char* argv[] = {"tabulon"};
        forms::set_arguments(1, argv);
    }
};

class RowsTest : public ::testing::Test {
protected:
    // conversion_canceled is global and the cancel test sets it, so it is cleared here first;
    // otherwise populate_tabel would stop before any row. The workbook is reloaded for every test
    // so each one starts from the fixture's own columns and types.
    void SetUp() override {
        conversion_canceled = false;
        load_source_book(php_fixture_dir() + "/php.xlsx");
        engine.open_excel_connection();
    }
    void TearDown() override { engine.close_excel_connection(); }

    // current_sheet must be set before populate_tabel, because the columns, their selection and
    // their types come from it; the Times test changes them there and gets different lines.
    std::vector<std::string> rows_of(const std::string& sheet) {
        current_sheet = sheet_named(sheet);
        return lines_of(engine.populate_tabel(sheet));
    }

    excel2php engine;
};

} // namespace

// Values go into single-quoted PHP strings with only backslash and quote escaped. For example o\'k
// becomes o\\\'k, while $ and " pass unchanged because single quotes do not expand them. In HTML
// messages the name is HTML-escaped instead, so ' becomes &#039;. With is_append_db set, the DROP
// line and its die line are left out, so the header shrinks from 32 to 30 lines and the lines
// after them move up by two.
TEST(HeaderTest, HeaderHasItsLinesWithQuotedValuesAndDropsOnlyWhenNotAppending) {
    excel2php engine;
    engine.db = "shop's";
    engine.user_name = "o\\'k";
    engine.Password = "p$a\"ss";
    engine.host_name = "db.example:3307";
    const auto lines = lines_of(engine.get_header_code());
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0], "#-----You should upload this script to your server and run it once to "
                        "import the excel file into your MySQL DB...");
    EXPECT_EQ(lines[1], "# " + std::string(52, '-'));
    EXPECT_EQ(lines[3].rfind("# -----This code was created by Tabulon on ", 0), 0u);
    EXPECT_NE(lines[3].find(" at "), std::string::npos);
    EXPECT_EQ(lines[8], "set_time_limit(120);");
    EXPECT_EQ(lines[10], "$dbName = 'shop\\'s';    //database name");
    EXPECT_EQ(lines[11], "$userName = 'o\\\\\\'k';   //User name ");
    EXPECT_EQ(lines[12], "$password = 'p$a\"ss';   //Password");
    EXPECT_EQ(lines[13], "$localHost = 'db.example:3307';      //Server ");
    EXPECT_EQ(lines[15], "if (!mysql_connect($localHost, $userName, $password))");
    EXPECT_EQ(lines[17], "echo '<p>Error while trying to connect to MySQL'."
                         "htmlspecialchars(mysql_error()) ;");
    EXPECT_EQ(lines[20], "echo '<p>Connected !';");
    // This statement takes NO_BACKSLASH_ESCAPES out of the session's sql_mode, so the backslash
    // escapes in the insert lines are read as escapes by the server.
    EXPECT_EQ(lines[21], "if (!mysql_query(\"SET SESSION sql_mode = TRIM(BOTH ',' FROM "
                         "REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), ',NO_BACKSLASH_ESCAPES,', "
                         "','))\")) die('<p>Error preparing the connection: '."
                         "htmlspecialchars(mysql_error()));");
    EXPECT_EQ(lines[22], "if(!mySQL_query(\"DROP DATABASE IF EXISTS `$dbName`\"))");
    EXPECT_EQ(lines[23],
              "die('<p>Error overwriting Database:shop&#039;s'.htmlspecialchars(mysql_error()));");
    EXPECT_EQ(lines[25],
              "if ( !mySQL_query(\"Create Database if not exists `$dbName` CHARACTER SET "
              "utf8mb4\"))");
    EXPECT_EQ(lines[27], "echo '<p>Error creating the Databse  '.htmlspecialchars(mysql_error());");
    EXPECT_EQ(lines[30], "if(!mysql_select_db($dbName))");
    EXPECT_EQ(lines[31], "die('<p>error selecting the database');");

    engine.is_append_db = true;
    const auto kept = lines_of(engine.get_header_code());
    ASSERT_EQ(kept.size(), 30u);
    EXPECT_EQ(kept[20], "echo '<p>Connected !';");
    EXPECT_EQ(kept[21], lines[21]);
    EXPECT_EQ(kept[22], "echo '<p>creating Database ..... <br>';");
}

// A name holding a backquote is not used through $dbName in the DROP and CREATE lines but spelled
// out. Each ` is doubled and $ gets a backslash so PHP does not expand it, so a`b$ becomes
// `a``b\$`. mysql_select_db still takes $dbName, which needs no identifier quoting.
TEST(HeaderTest, DatabaseNameWithBackquoteIsWrittenOutDoubled) {
    excel2php engine;
    engine.db = "a`b$";
    const auto lines = lines_of(engine.get_header_code());
    EXPECT_EQ(lines[22], "if(!mySQL_query(\"DROP DATABASE IF EXISTS `a``b\\$`\"))");
    EXPECT_EQ(lines[25], "if ( !mySQL_query(\"Create Database if not exists `a``b\\$` CHARACTER "
                         "SET utf8mb4\"))");
    EXPECT_EQ(lines[30], "if(!mysql_select_db($dbName))");
}

// The table name appears in several forms. The comment line keeps it exactly as given, and DROP
// keeps its spaces but doubles the backslash. $tabel and CREATE trim it, and the messages
// HTML-escape it. Column names are trimmed, with backquotes doubled and " and $ escaped for the
// double-quoted PHP string, so " a`x " becomes `a``x`. The unselected column skip is left out.
// With is_append_tbl set, the DROP and die lines go, leaving 8 lines with the echo at index 2.
TEST(TablePieceTest, TableLinesQuoteNamesForTheirPlaceAndAppendingDropsNoTable) {
    excel2php engine;
    current_sheet = sheet_rec{};
    current_sheet.columns = {{" a`x ", "double", 0, true},
                             {"skip", "double", 1, false},
                             {"c,)d\"$", "varchar(255)", 2, true}};
    const auto lines = lines_of(engine.create_table(" O'B\\ "));
    const std::vector<std::string> expected = {
        "#-----creating tabel:  O'B\\ ",
        "$tabel = 'O\\'B\\\\';    //tabel name",
        "if(!mySQL_query(\"DROP Table IF EXISTS ` O'B\\\\ `\"))",
        "die('<p>Error overwriting table: O&#039;B\\\\ '.htmlspecialchars(mysql_error()));",
        "echo '<p>creating table  O&#039;B\\\\  <br>';",
        "$sql =\"CREATE TABLE IF NOT Exists `O'B\\\\`( `a``x` double,`c,)d\\\"\\$` "
        "varchar(255)) CHARACTER SET utf8mb4\";",
        "if( !mySQL_query($sql))",
        "{",
        "echo '<p> Error creating tabel:  O&#039;B\\\\   '.htmlspecialchars(mysql_error());",
        "}",
    };
    EXPECT_EQ(lines, expected);

    engine.is_append_tbl = true;
    const auto kept = lines_of(engine.create_table("T"));
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_EQ(kept[2], "echo '<p>creating table T <br>';");
}

// Both names are trimmed and quoted as identifiers (backquote doubled, $ escaped). The column name
// appears twice because CHANGE takes the old and new name.
TEST(ChangeLineTest, ChangeLineTrimsNamesAndEndsTheLine) {
    excel2php engine;
    EXPECT_EQ(engine.change_datatype(" T$ ", " c`d ", "time"),
              "mysql_query(\"ALTER TABLE `T\\$` CHANGE `c``d` `c``d` time\");" + nl);
}

TEST_F(RowsTest, RowsCarryEscapedValuesNullsDatesAndKeptPunctuation) {
    const auto lines = rows_of("Data");
    const std::string cols = "insert into `Data` (`id`,`name`,`when`,`notes`,`a,)b`) VALUES ( ";
    const std::vector<std::string> expected = {
        "#-----populating Data",
        "echo '<p>populating Data';",
        "if (!mysql_query(\"" + cols +
            "'1' ,'O\\\\'Brien \\\\\\\\ \\\"q\\\" \\$x' ,'2024-03-05 00:00:00' ,'short' ,'x,)y' "
            ")\")) row_not_written();",
        "if (!mysql_query(\"" + cols + "'2' ,NULL ,'1899-12-30 13:05:09' ,'" +
            std::string(300, 'a') + "' ,'line\\\\r\\\\nbreak' )\")) row_not_written();",
        "if (!mysql_query(\"" + cols +
            "'3' ,'Ελληνικά 日本' ,'2024-03-05 13:05:09' ,NULL ,'{\\$y}' )\")) row_not_written();",
    };
    EXPECT_EQ(lines, expected);
}

// A column whose cells are all times of day is typed time, and its values are written without a
// date. In the second half notes is typed varchar(255). Its 300-character value makes
// populate_tabel put an ALTER ... mediumtext line just before that row, after the row holding
// short. With only notes selected, each insert names just that column, giving 6 lines.
TEST_F(RowsTest, TimeOnlyCellsMakeATimeColumnAndLongTextBecomesMediumtext) {
    current_sheet = sheet_named("Times");
    EXPECT_EQ(current_sheet.columns[0].mysql_type, "time");
    auto times = lines_of(engine.populate_tabel("Times"));
    const std::vector<std::string> expected = {
        "#-----populating Times",
        "echo '<p>populating Times';",
        "if (!mysql_query(\"insert into `Times` (`t`) VALUES ( '08:30:00' )\")) row_not_written();",
        "if (!mysql_query(\"insert into `Times` (`t`) VALUES ( '23:59:59' )\")) row_not_written();",
    };
    EXPECT_EQ(times, expected);

    current_sheet = sheet_named("Data");
    for (column_rec& column : current_sheet.columns)
        column.selected = column.name == "notes";
    current_sheet.columns[3].mysql_type = "varchar(255)";
    const auto lines = lines_of(engine.populate_tabel("Data"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "mysql_query(\"ALTER TABLE `Data` CHANGE `notes` `notes` mediumtext\");");
    EXPECT_EQ(lines[4], "if (!mysql_query(\"insert into `Data` (`notes`) VALUES ( '" +
                            std::string(300, 'a') + "' )\")) row_not_written();");
}

// A sheet with a header row only gives no insert lines and no error note.
TEST_F(RowsTest, SheetWithoutRowsHasOnlyItsFirstTwoLines) {
    const std::vector<std::string> expected = {"#-----populating Empty",
                                               "echo '<p>populating Empty';"};
    EXPECT_EQ(rows_of("Empty"), expected);
}

// Progress is reported as 0 before the first row and as 100*k/3 after k of the three rows. The
// driver sets the flag at the second report, 33.3, so the loop stops after row 1: two heading
// lines plus one insert. The flag is global and is cleared at the end.
TEST_F(RowsTest, CancelEndsTheRowsAndProgressRunsFromZeroToHundred) {
    // A driver that cancels once the row bar has moved twice.
    class canceling_driver final : public php_rows_driver {
    public:
        std::vector<double> seen;
        void process_pending_messages() override {}
        bool canceled() override { return conversion_canceled; }
        void row_progress(double percent) override {
            seen.push_back(percent);
            if (seen.size() == 2)
                conversion_canceled = true;
        }
        void rows_unreadable(std::string_view) override {}
    } driver;
    current_sheet = sheet_named("Data");
    const auto lines = lines_of(engine.populate_tabel("Data", driver));
    const std::vector<double>& seen = driver.seen;
    EXPECT_EQ(lines.size(), 3u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen[0], 0);
    EXPECT_NEAR(seen[1], 100.0 / 3, 1e-9);
    conversion_canceled = false;
}

// In a task run each create_table and populate_tabel call appends a note followed by an empty line
// to log_file; the populating note has no space before the name. Renaming column 0 to a name the
// sheet lacks makes the rows unreadable. The script then gets a note in place of the rows, without
// ?> since that would end the PHP block inside a # comment. One failure is counted, and the full
// error text, ?> included, goes to the log.
TEST_F(RowsTest, TaskRunLogsEachSheetAndRecordsUnreadableRows) {
    TempDir dir;
    engine.log_file = dir.path() + "/task.log";
    task_run_scope run;
    current_sheet = sheet_named("Empty");
    engine.create_table("Empty");
    engine.populate_tabel("Empty");

    current_sheet = sheet_named("Data");
    current_sheet.columns[0].name = "gone?>";
    const auto lines = lines_of(engine.populate_tabel("Data"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("#-----the rows of Data could not be read: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].find("?>"), std::string::npos) << lines[2];
    EXPECT_EQ(engine.failures(), 1);
    const std::string log = read_file(engine.log_file);
    EXPECT_EQ(log.rfind("#-----creating tabel Empty" + nl + nl + "#-----populating tabelEmpty" +
                            nl + nl + "#-----populating tabelData" + nl + nl,
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("gone?>"), std::string::npos) << log;
}

// The script file is created with mode 0600, and write_piece adds an empty line after each piece,
// so two one-line pieces make four lines. The inner block ends before stat is called. A path in a
// folder that does not exist throws runtime_error from the constructor.
TEST(ScriptFileTest, ScriptIsPrivateAndEachPieceIsFollowedByAnEmptyLine) {
    TempDir dir;
    const std::string path = dir.path() + "/import.php";
    {
        php_script_file file(path);
        file.write_piece("<?php" + nl);
        file.write_piece("?>" + nl);
        file.close();
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(path), "<?php" + nl + nl + "?>" + nl + nl);
    EXPECT_THROW(php_script_file(dir.path() + "/no/such/folder.php"), std::runtime_error);
}
