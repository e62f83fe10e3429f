/*
 * Exercises MYSQL_CONNECTION against a live test server through the MysqlTest fixture, which
 * supplies server, db, conn, admin and the open, exec and column helpers. The tests move a
 * connection through open, failed and closed states and check what each call leaves in Error(),
 * QueryString() and the result sets it returns. Result sets are handed out either one per
 * statement or one shared per connection, as chosen by the rule given to SetResultSetRule. Effects
 * that the connection itself cannot report, such as session ends and stored rows, are checked
 * through the separate admin connection or by reading back with exec and column.
 */
#include "mysql_test_server.h"

#include <chrono>
#include <thread>

namespace mysql_client::testing {
namespace {

// A failed OpenConnection returns 1 and leaves state 1. It still records the host, user, password
// and database it was given, and puts the server's number and message in Error().
TEST_F(MysqlTest, FailedConnectKeepsParametersAndServerError) {
    struct connect_case {
        const char* what;
        std::string user;
        std::string password;
        std::string database;
        std::int32_t port;
        std::int32_t number;
        const char* text;
    };
    // Port 1 is chosen because nothing listens there, so the client library's own connect error,
    // 2002, is reported instead of a server one.
    const std::vector<connect_case> cases = {
        {"wrong password", server.user, "not-the-password", db, server.port, 1045, "Access denied"},
        {"unknown database", server.user, server.password, "tabulon_no_such_db", server.port, 1049,
         "Unknown database"},
        {"nothing listens on the port", server.user, server.password, db, 1, 2002, "Can't connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first opens a fresh connection successfully, so the failing OpenConnection
        // replaces a live session rather than starting from none.
        auto connection = MYSQL_CONNECTION::create();
        ASSERT_EQ(open(*connection), 0);
        EXPECT_EQ(
            connection->OpenConnection(server.host, c.user, c.password, c.database, c.port, 0), 1);
        EXPECT_EQ(connection->state(), 1);
        EXPECT_EQ(connection->Error().Number(), c.number);
        EXPECT_NE(connection->Error().Description().find(c.text), std::string::npos)
            << connection->Error().Description();
        EXPECT_EQ(connection->Hostname(), server.host);
        EXPECT_EQ(connection->Username(), c.user);
        EXPECT_EQ(connection->Password(), c.password);
        EXPECT_EQ(connection->DbName(), c.database);
        // Nothing runs on the closed connection, and nothing is recorded.
        auto rs = connection->Execute("SELECT 1");
        // Execute on the closed connection still returns a non-null, empty result set, and it
        // resets the error number to 0 instead of keeping the connect error.
        ASSERT_NE(rs, nullptr);
        EXPECT_EQ(connection->Error().Number(), 0);
        EXPECT_TRUE(rs->EOF_());
        // No statement reached a server, so QueryInfo is empty and LastInsertID is zero.
        EXPECT_EQ(connection->QueryInfo(), "");
        EXPECT_EQ(connection->LastInsertID(), 0);
    }
}

// After a failed connect, a successful OpenConnection resets Error() to 0 and empty text. An empty
// database name connects with no default schema, so DATABASE() returns NULL.
TEST_F(MysqlTest, SuccessfulConnectClearsTheLastError) {
    ASSERT_EQ(conn->OpenConnection(server.host, server.user, "wrong", db, server.port, 0), 1);
    ASSERT_NE(conn->Error().Number(), 0);
    EXPECT_EQ(conn->OpenConnection(server.host, server.user, server.password, "", server.port, 0),
              0);
    EXPECT_EQ(conn->Error().Number(), 0);
    EXPECT_EQ(conn->Error().Description(), "");
    EXPECT_EQ(conn->DbName(), "");
    EXPECT_EQ(exec("SELECT DATABASE()")->Fields(0).Value(), mysql_value(mysql_null));
}

// Calling open on an open connection ends the earlier session and empties QueryString, so the two
// CONNECTION_ID values must differ.
TEST_F(MysqlTest, ReconnectClosesTheOldHandle) {
    const std::string first_id = exec("SELECT CONNECTION_ID()")->Fields(0).Value().text();
    EXPECT_EQ(conn->QueryString(), "SELECT CONNECTION_ID()");
    ASSERT_EQ(open(*conn), 0);
    EXPECT_EQ(conn->QueryString(), "");
    const std::string second_id = exec("SELECT CONNECTION_ID()")->Fields(0).Value().text();
    EXPECT_NE(first_id, second_id);

    // The server sees the first session end, within two minutes however
    // loaded the machine is.
    const std::string count = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ";
    // The server may drop the old session from PROCESSLIST some time after the client closes it,
    // so admin polls every 100 ms until a deadline. The new session must still be listed exactly
    // once.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string left = admin->Execute(count + first_id)->Fields(0).Value().text();
    while (left != "0" && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = admin->Execute(count + first_id)->Fields(0).Value().text();
    }
    EXPECT_EQ(left, "0");
    EXPECT_EQ(admin->Execute(count + second_id)->Fields(0).Value(), mysql_value("1"));
}

// In both result-set modes, whitespace-only text sends nothing. The 1146 error left by the failing
// statement is cleared, affected keeps its sentinel 77, QueryString still records the blank text,
// and the result set is closed (state 1) and at EOF.
TEST_F(MysqlTest, BlankStatementRunsNothing) {
    for (const result_set_mode mode : {result_set_mode::per_statement, result_set_mode::shared}) {
        SCOPED_TRACE(mode == result_set_mode::shared ? "shared" : "per statement");
        conn->SetResultSetRule([mode] { return mode; });
        conn->Execute("SELECT * FROM no_such_table");
        ASSERT_EQ(conn->Error().Number(), 1146);
        std::int32_t affected = 77;
        auto rs = conn->Execute("   ", &affected);
        ASSERT_NE(rs, nullptr);
        EXPECT_EQ(affected, 77);
        EXPECT_EQ(conn->Error().Number(), 0);
        EXPECT_EQ(conn->Error().Description(), "");
        EXPECT_EQ(conn->QueryString(), "   ");
        EXPECT_EQ(rs->state(), 1);
        EXPECT_TRUE(rs->EOF_());
    }
}

// Under the default per-statement rule, a closed connection returns a new empty set distinct from
// kept. It leaves affected at 5, records the INSERT text, and inserts nothing.
TEST_F(MysqlTest, StatementOnClosedConnectionRunsNothing) {
    exec("CREATE TABLE t (v INT)");

    auto kept = exec("SELECT 1 UNION SELECT 2");
    conn->CloseConnection();
    EXPECT_EQ(conn->state(), 1);
    EXPECT_EQ(conn->QueryString(), "");
    std::int32_t affected = 5;
    auto own = conn->Execute("INSERT INTO t VALUES (1)", &affected);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, kept);
    EXPECT_TRUE(own->EOF_());
    EXPECT_EQ(own->RecordCount(), 0);
    EXPECT_EQ(affected, 5);
    EXPECT_EQ(conn->Error().Number(), 0);
    EXPECT_EQ(conn->QueryString(), "INSERT INTO t VALUES (1)");

    ASSERT_EQ(open(*conn), 0);
    // In shared mode the closed connection returns the one shared set untouched, still holding two
    // rows and the text of the last statement that ran. This shows the INSERT neither ran nor
    // refilled it.
    conn->SetResultSetRule([] { return result_set_mode::shared; });
    auto shared = exec("SELECT 1 UNION SELECT 2");
    conn->CloseConnection();
    auto again = conn->Execute("INSERT INTO t VALUES (1)");
    EXPECT_EQ(again, shared);
    EXPECT_EQ(again->RecordCount(), 2);
    EXPECT_EQ(again->QueryString(), "SELECT 1 UNION SELECT 2");
    EXPECT_EQ(column("SELECT COUNT(*) FROM t"), std::vector<mysql_value>{"0"});
}

// In shared mode the second exec refills the same object, so first now reports the second
// statement's two rows with the cursor on 'b'.
TEST_F(MysqlTest, SharedModeReusesOneResultSet) {
    conn->SetResultSetRule([] { return result_set_mode::shared; });
    auto first = exec("SELECT 'a'");
    auto second = exec("SELECT 'b' UNION SELECT 'c'");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->RecordCount(), 2);
    EXPECT_EQ(first->Fields(0).Value(), mysql_value("b"));
    EXPECT_EQ(first->GetConnection(), conn);
}

// With no rule set, each statement gets its own set, so the first set keeps its single row 'a'
// after the second statement runs.
TEST_F(MysqlTest, WithoutARuleEachStatementGetsAResultSet) {
    auto first = exec("SELECT 'a'");
    auto second = exec("SELECT 'b' UNION SELECT 'c'");
    EXPECT_NE(first, second);
    EXPECT_EQ(first->RecordCount(), 1);
    EXPECT_EQ(first->Fields(0).Value(), mysql_value("a"));
    EXPECT_EQ(second->Fields(0).Value(), mysql_value("b"));
    EXPECT_EQ(second->GetConnection(), conn);
}

// A result set keeps its rows after CloseConnection and after the connection object is destroyed,
// at which point GetConnection returns null. Requery with no connection leaves all three rows.
// RsToHtmlTable writes one cell per column and ends each row and the table with CR LF.
TEST_F(MysqlTest, KeptResultSetOutlivesItsConnection) {
    auto rs = exec("SELECT 'x' AS v UNION SELECT 'y' UNION SELECT 'z'");
    conn->CloseConnection();
    rs->MoveLast();
    EXPECT_EQ(rs->Fields("v").Value(), mysql_value("z"));

    conn.reset();
    EXPECT_EQ(rs->GetConnection(), nullptr);
    rs->MoveFirst();
    EXPECT_EQ(rs->Fields(0).Value(), mysql_value("x"));
    rs->Requery();
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->RsToHtmlTable(), "<table border=1><tr><td>x</td></tr>\r\n<tr><td>y</td></tr>\r\n"
                                   "<tr><td>z</td></tr>\r\n</table>\r\n");
}

// The connection keeps the statement text exactly as given, while the result set stores it with
// the outer spaces trimmed. On failure affected is overwritten with 0, unlike the blank and closed
// cases, which leave it alone.
TEST_F(MysqlTest, FailingStatementReportsServerError) {
    std::int32_t affected = 9;
    auto rs = conn->Execute(" SELECT * FROM no_such_table ", &affected);
    EXPECT_EQ(conn->Error().Number(), 1146);
    EXPECT_NE(conn->Error().Description().find("doesn't exist"), std::string::npos);
    EXPECT_EQ(conn->QueryString(), " SELECT * FROM no_such_table ");
    EXPECT_EQ(rs->state(), 1);
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_TRUE(rs->EOF_());
    EXPECT_EQ(rs->AffectedRecords(), 0);
    EXPECT_EQ(affected, 0);
    EXPECT_EQ(rs->QueryString(), "SELECT * FROM no_such_table");

    // Any later successful statement resets the error object, so an error has to be read before
    // the next Execute.
    exec("SELECT 1");
    EXPECT_EQ(conn->Error().Number(), 0);
    EXPECT_EQ(conn->Error().Description(), "");
}

// The misspelled keyword gives 1064. Clear then resets both the number and the text without
// running anything.
TEST_F(MysqlTest, ErrorClearEmptiesNumberAndText) {
    conn->Execute("SELEC 1");
    ASSERT_EQ(conn->Error().Number(), 1064);
    conn->Error().Clear();
    EXPECT_EQ(conn->Error().Number(), 0);
    EXPECT_EQ(conn->Error().Description(), "");
}

// Flush maps types 0 to 5 onto fixed statement texts, with type 0 combining all five into one
// statement.
TEST_F(MysqlTest, FlushRunsTheChosenStatement) {
    struct flush_case {
        std::int32_t type;
        const char* statement;
        std::int32_t error;
    };
    // MariaDB takes TABLES only on its own, so the combined statement is refused
    // and the refusal is reported.
    const std::vector<flush_case> cases = {
        {0, "FLUSH HOSTS, LOGS, PRIVILEGES, STATUS, TABLES", 1064},
        {1, "FLUSH HOSTS", 0},
        {2, "FLUSH LOGS", 0},
        {3, "FLUSH PRIVILEGES", 0},
        {4, "FLUSH STATUS", 0},
        {5, "FLUSH TABLES", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        conn->Flush(c.type);
        EXPECT_EQ(conn->QueryString(), c.statement);
        EXPECT_EQ(conn->Error().Number(), c.error) << conn->Error().Description();
    }
    // Types outside 0 to 5, such as 6 and -1, send nothing. The query string and the 1064 from the
    // preceding bad statement stay as they were.
    for (const std::int32_t type : {6, -1}) {
        SCOPED_TRACE(type);
        conn->Execute("SELEC 1");
        conn->Flush(type);
        EXPECT_EQ(conn->QueryString(), "SELEC 1");
        EXPECT_EQ(conn->Error().Number(), 1064);
    }
}

// After a multi-row INSERT, QueryInfo reports the server's info text and LastInsertID gives the
// first generated id (1 for rows 1 to 3). After a single-row INSERT the info text is empty, and
// the row after the explicit 41 gets 42.
TEST_F(MysqlTest, QueryInfoAndLastInsertId) {
    exec("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(9))");
    std::int32_t affected = 0;
    exec("INSERT INTO t (v) VALUES ('a'),('b'),('c')");
    EXPECT_EQ(conn->QueryInfo(), "Records: 3  Duplicates: 0  Warnings: 0");
    EXPECT_EQ(conn->LastInsertID(), 1);
    conn->Execute("INSERT INTO t (id, v) VALUES (41, 'd')", &affected);
    EXPECT_EQ(affected, 1);
    conn->Execute("INSERT INTO t (v) VALUES ('e')");
    EXPECT_EQ(conn->LastInsertID(), 42);
    EXPECT_EQ(conn->QueryInfo(), "");

    // Neither touches the error object.
    conn->Execute("SELEC 1");
    conn->QueryInfo();
    conn->LastInsertID();
    conn->Ping();
    EXPECT_EQ(conn->Error().Number(), 1064);
}

// SendStatement sends a statement without waiting for its result. FinishStatement collects the
// outcome: it returns the info text on success and empty text otherwise, and sets Error() from
// that outcome.
TEST_F(MysqlTest, SentStatementIsFinishedLaterWithItsOutcome) {
    exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(3))");
    conn->SendStatement("INSERT INTO t VALUES (1, 'a'), (2, 'b')");
    EXPECT_EQ(conn->FinishStatement(), "Records: 2  Duplicates: 0  Warnings: 0");
    EXPECT_EQ(conn->Error().Number(), 0);

    // Another statement in between waits for the one sent; the outcome of the
    // one sent is kept for FinishStatement.
    conn->SendStatement("INSERT INTO t VALUES (1, 'x'), (3, 'c')");
    // The exec in between still counts two rows, because the sent INSERT failed on duplicate key 1
    // and stored neither of its rows.
    auto between = exec("SELECT COUNT(*) FROM t");
    EXPECT_EQ(between->Fields(0).Value(), mysql_value("2"));
    EXPECT_EQ(conn->FinishStatement(), "");
    EXPECT_EQ(conn->Error().Number(), 1062);
    EXPECT_NE(conn->Error().Description().find("Duplicate entry '1'"), std::string::npos)
        << conn->Error().Description();
    // With nothing outstanding, a second FinishStatement returns empty text and resets the error
    // to 0.
    EXPECT_EQ(conn->FinishStatement(), "") << "an outcome is handed on once";
    EXPECT_EQ(conn->Error().Number(), 0);

    // A result set is read and dropped; the connection goes on.
    conn->SendStatement("SELECT 1 UNION SELECT 2");
    EXPECT_EQ(conn->FinishStatement(), "");
    EXPECT_EQ(exec("SELECT 7")->Fields(0).Value(), mysql_value("7"));

    // Closing waits for the statement sent; blank text and a closed
    // connection send nothing.
    conn->SendStatement("INSERT INTO t VALUES (4, 'd')");
    // CloseConnection completes the sent INSERT before closing, so row 4 is stored even though the
    // FinishStatement that follows reports nothing.
    conn->CloseConnection();
    EXPECT_EQ(conn->FinishStatement(), "");
    EXPECT_EQ(conn->Error().Number(), 0);
    EXPECT_EQ(column("SELECT id FROM t ORDER BY id"), (std::vector<mysql_value>{"1", "2", "4"}));
    // On the closed connection the send is dropped, so id 5 never appears and the final count
    // stays at 3 (ids 1, 2 and 4).
    conn->SendStatement("INSERT INTO t VALUES (5, 'e')");
    EXPECT_EQ(conn->FinishStatement(), "");
    EXPECT_EQ(conn->Error().Number(), 0);
    ASSERT_EQ(open(*conn), 0);
    conn->SendStatement("   ");
    EXPECT_EQ(conn->FinishStatement(), "");
    EXPECT_EQ(conn->Error().Number(), 0);
    EXPECT_EQ(column("SELECT COUNT(*) FROM t"), std::vector<mysql_value>{"3"});
}

// SelectDb switches the default schema and DbName. The connection keeps that name after admin
// drops the database. A failed switch returns false with 1049 and leaves DbName unchanged. On a
// closed connection SelectDb returns false without setting an error.
TEST_F(MysqlTest, SelectDb) {
    admin->Execute("CREATE DATABASE `" + db + "_other`");
    EXPECT_TRUE(conn->SelectDb(db + "_other"));
    EXPECT_EQ(conn->DbName(), db + "_other");
    EXPECT_EQ(exec("SELECT DATABASE()")->Fields(0).Value(), mysql_value(db + "_other"));
    admin->Execute("DROP DATABASE `" + db + "_other`");

    EXPECT_FALSE(conn->SelectDb("tabulon_no_such_db"));
    EXPECT_EQ(conn->Error().Number(), 1049);
    EXPECT_EQ(conn->DbName(), db + "_other");

    conn->CloseConnection();
    EXPECT_FALSE(conn->SelectDb(db));
    EXPECT_EQ(conn->Error().Number(), 0);
}

// SetOption values are kept and applied at every later open until ClearOptions is called. The
// statement given with option 3 runs at each connect, and the unrecognised option 42 does not make
// the connect fail.
TEST_F(MysqlTest, OptionsApplyAtEveryConnect) {
    conn->SetOption(3, "SET @tabulon_marker = 'set at connect'");
    conn->SetOption(0, "7");
    conn->SetOption(42, "ignored");
    ASSERT_EQ(open(*conn), 0) << conn->Error().Description();
    EXPECT_EQ(exec("SELECT @tabulon_marker")->Fields(0).Value(), mysql_value("set at connect"));
    ASSERT_EQ(open(*conn), 0);
    EXPECT_EQ(exec("SELECT @tabulon_marker")->Fields(0).Value(), mysql_value("set at connect"));

    conn->ClearOptions();
    ASSERT_EQ(open(*conn), 0);
    EXPECT_EQ(exec("SELECT @tabulon_marker")->Fields(0).Value(), mysql_value(mysql_null));
}

// The timeout is set before open. With a value of 1, the 30-second sleep is cut off with error
// 2013.
TEST_F(MysqlTest, ATimeoutEndsAWaitForTheServer) {
    // A statement whose answer does not come within the timeout fails with the
    // library's lost-connection error instead of waiting on.
    conn->SetTimeout(1);
    ASSERT_EQ(open(*conn), 0) << conn->Error().Description();
    conn->Execute("SELECT SLEEP(30)");
    EXPECT_EQ(conn->Error().Number(), 2013) << conn->Error().Description();
}

// CHAR_LENGTH checks that the server stored characters rather than mangled bytes. For example, "😀🎉
// emoji" counts as 8: two emoji, a space and five letters.
TEST_F(MysqlTest, NonLatinTextRoundTripsUnchanged) {
    exec("CREATE TABLE t (id INT PRIMARY KEY, v TEXT)");
    struct text_case {
        const char* text;
        int characters;
    };
    const std::vector<text_case> cases = {
        {"Καλημέρα κόσμε", 14},
        {"漢字とカタカナ", 7},
        {"😀🎉 emoji", 8},
        {"Ünïcödé 'quoted' \\ \"double\"", 27},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ++id;
        // SqlLiteral quotes and backslash-escapes the text, so the quotes and backslash in the
        // last case arrive intact.
        exec("INSERT INTO t VALUES (" + std::to_string(id) + ", " +
             MYSQL_RS::SqlLiteral(c.text, 252) + ")");
        auto rs = exec("SELECT v, CHAR_LENGTH(v) FROM t WHERE id = " + std::to_string(id));
        EXPECT_EQ(rs->Fields(0).Value(), mysql_value(c.text));
        EXPECT_EQ(rs->Fields(1).Value(), mysql_value(std::to_string(c.characters)));
    }
}

} // namespace
} // namespace mysql_client::testing
