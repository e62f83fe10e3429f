#pragma once

#include "mysql_client/MYSQL_ERR.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;

namespace mysql_client {

class MYSQL_RS;

// The statement every session runs first: it takes NO_BACKSLASH_ESCAPES out of
// the session's sql_mode and keeps every other flag, so that the backslash
// escapes of value literals ("\\" and "\'") mean what they say whatever mode
// the server or the account starts a session in. The PHP import script runs it
// too, right after it connects.
inline constexpr std::string_view backslash_escapes_on =
    "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
    "',NO_BACKSLASH_ESCAPES,', ','))";

// One client option applied at every connect: the library's option code and its
// argument as text.
struct mysql_options_entry {
    std::int32_t option = 0;
    std::string value;
};

// Which result set Execute hands out: a new one per statement, or the
// connection's one shared result set, which every statement reuses (a caller
// still holding the result of an earlier statement then sees it replaced).
enum class result_set_mode { per_statement, shared };

// One connection to a MySQL or MariaDB server. Nothing here throws: failures are
// reported through Error(), state() and the returned result sets.
//
// Connections are shared objects (create() hands out a shared owner). A result set
// refers back to its connection without owning it, so a result set a caller keeps
// stays readable after the connection is closed or released.
//
// Text crosses to and from the server as UTF-8: every connection uses the utf8mb4
// character set. Every session starts without NO_BACKSLASH_ESCAPES in its
// sql_mode (its other flags are kept), so a value literal escaped with
// backslashes means the same on every server.
class MYSQL_CONNECTION : public std::enable_shared_from_this<MYSQL_CONNECTION> {
public:
    // A new, closed connection with an empty options list.
    static std::shared_ptr<MYSQL_CONNECTION> create();
    ~MYSQL_CONNECTION();
    MYSQL_CONNECTION(const MYSQL_CONNECTION&) = delete;
    MYSQL_CONNECTION& operator=(const MYSQL_CONNECTION&) = delete;

    // Whether a result set writes (true) or discards (false) pending row edits
    // when its current row changes. False unless set.
    bool AutoUpdate() const { return auto_update_; }
    void SetAutoUpdate(bool bAuto) { auto_update_ = bAuto; }
    // The statement text last passed to Execute, untrimmed; empty after closing.
    const std::string& QueryString() const { return query_string_; }
    MYSQL_ERR& Error() { return error_; }
    const MYSQL_ERR& Error() const { return error_; }
    // 0 open, 1 closed.
    std::int32_t state() const { return state_; }
    const std::string& DbName() const { return db_name_; }
    const std::string& Password() const { return password_; }
    const std::string& Username() const { return username_; }
    const std::string& Hostname() const { return hostname_; }

    // Appends one option to the list applied at every connect: codes 0 (connect
    // timeout in seconds, given as digits), 1, 2, 3, 4 and 5 are passed on, any
    // other code is left out.
    void SetOption(std::int32_t eOption, std::string sArg);
    void ClearOptions();
    // Connecting, and each read and write of a statement's exchange with the
    // server, fail after `seconds` without an answer (from the next
    // OpenConnection on): a server that stops answering then gives the
    // library's error (2013, lost connection) instead of a wait without end.
    // 0 or less: no limit, the library's default.
    void SetTimeout(std::int32_t seconds);
    // Closes any open handle and connects anew; returns the new state (0 open).
    // On failure the error holds the library's number and text (or -1 when no
    // handle could be obtained) and the given parameters are kept all the same.
    std::int32_t OpenConnection(std::string_view sHostName, std::string_view sUserName,
                                std::string_view sPassword, std::string_view sDbName,
                                std::int32_t lPortNum, std::int32_t lFlags);
    void CloseConnection();
    void Ping();
    // False on a closed connection (without reaching the library) or when the
    // server refuses the database.
    bool SelectDb(std::string_view sDbName);
    // The rule Execute asks at every statement which result set to hand out.
    // Without a rule (or with an empty one) every statement gets a result set of
    // its own. The program gives its connection a rule that follows the
    // program's conversion direction (common/globals.h).
    void SetResultSetRule(std::function<result_set_mode()> rule);
    // Runs one statement and returns its result set, never none: the shared
    // one or a new one, as the result-set rule says. Blank text or a closed
    // connection runs nothing and records no error; lRecordsAffected is then
    // left as it was.
    std::shared_ptr<MYSQL_RS> Execute(std::string_view sSQL,
                                      std::int32_t* lRecordsAffected = nullptr);
    // The library's information on the last statement; empty when closed.
    std::string QueryInfo() const;
    // The number of warnings and notes the last statement run by Execute drew
    // (a value the server changed to store it, among others); 0 when closed.
    std::uint32_t WarningCount() const;

    // One statement in two halves, so that the caller can go on working while
    // the server runs it. SendStatement passes it to the server and returns
    // without waiting. FinishStatement waits for its outcome, sets Error() as
    // Execute would and returns the library's information on it (as
    // QueryInfo); a result set it gives is discarded. Any other call that
    // talks to the server (Execute, SelectDb, Ping, closing or opening anew)
    // first waits for the outcome of a statement sent and keeps it for
    // FinishStatement, so statements still run one after the other. Blank
    // text or a closed connection sends nothing, and FinishStatement then
    // reports no error. Between the halves Error() and QueryInfo() still
    // describe the statement before; a second SendStatement before
    // FinishStatement drops the first one's outcome.
    void SendStatement(std::string_view sSQL);
    std::string FinishStatement();
    // Runs "FLUSH" with the part chosen by FlushType (0 all of HOSTS, LOGS,
    // PRIVILEGES, STATUS, TABLES; 1 to 5 one of them); any other code does nothing.
    void Flush(std::int32_t FlushType);
    // The last generated id, its low 32 bits; 0 when closed.
    std::int32_t LastInsertID() const;

    // For the classes of this folder: runs one statement into a given result set.
    void ExecuteInto(MYSQL_RS& recordset, std::string_view sSQL, std::int32_t* lRecordsAffected);
    // A text of the library as a string (UTF-8); none reads as the empty text.
    static std::string PtrToString(const char* text);

private:
    MYSQL_CONNECTION() = default;
    std::shared_ptr<MYSQL_RS> SharedRecordset();
    std::shared_ptr<MYSQL_RS> NewRecordset();
    void CloseHandle();
    void CaptureError();
    void AwaitSentStatement();
    void ApplyOptions();

    MYSQL_ERR error_;
    std::shared_ptr<MYSQL_RS> shared_recordset_;
    std::vector<mysql_options_entry> options_;
    std::string hostname_;
    std::string username_;
    std::string password_;
    std::string db_name_;
    std::int32_t port_ = 0;
    std::int32_t client_flags_ = 0;
    std::int32_t timeout_ = 0;
    std::int32_t state_ = 1;
    st_mysql* handle_ = nullptr;
    std::string query_string_;
    bool auto_update_ = false;
    std::function<result_set_mode()> result_set_rule_;

    // The statement of SendStatement: not sent, on its way, or answered with
    // the outcome FinishStatement hands on.
    enum class sent_statement { none, waiting, answered };
    sent_statement sent_ = sent_statement::none;
    MYSQL_ERR sent_error_;
    std::string sent_info_;
};

} // namespace mysql_client
