/*
 * Wraps one MySQL client handle. OpenConnection stores the parameters, obtains a handle, applies
 * the character set, the session's first statement, the timeouts and the stored options, and then
 * connects; state_ is 0 while the connection is open and 1 otherwise. Statements run through
 * Execute or ExecuteInto into MYSQL_RS result sets, each of which holds a weak reference back to
 * its connection. SendStatement and FinishStatement split one statement in two. Every call that
 * talks to the server first calls AwaitSentStatement, so an answer still pending is read before
 * any other command. Library errors are copied into error_ by CaptureError.
 */
#include "mysql_client/MYSQL_CONNECTION.h"

#include "mysql_client/MYSQL_RS.h"
#include "mysql_client/mysql_api.h"

#include <cmath>
#include <utility>

namespace mysql_client {

namespace {

// Codes outside 0 to 5 give null, and Flush then runs nothing.
const char* FlushText(std::int32_t FlushType) {
    switch (FlushType) {
    case 0:
        return "HOSTS, LOGS, PRIVILEGES, STATUS, TABLES";
    case 1:
        return "HOSTS";
    case 2:
        return "LOGS";
    case 3:
        return "PRIVILEGES";
    case 4:
        return "STATUS";
    case 5:
        return "TABLES";
    default:
        return nullptr;
    }
}

} // namespace

std::shared_ptr<MYSQL_CONNECTION> MYSQL_CONNECTION::create() {
    // The constructor is private, so create builds the object with new. Every connection therefore
    // has a shared owner, which weak_from_this in NewRecordset needs.
    return std::shared_ptr<MYSQL_CONNECTION>(new MYSQL_CONNECTION());
}

MYSQL_CONNECTION::~MYSQL_CONNECTION() {
    CloseConnection();
}

void MYSQL_CONNECTION::SetOption(std::int32_t eOption, std::string sArg) {
    // Duplicates are kept; every entry is applied in list order at each connect.
    options_.push_back({eOption, std::move(sArg)});
}

void MYSQL_CONNECTION::ClearOptions() {
    options_.clear();
}

void MYSQL_CONNECTION::SetTimeout(std::int32_t seconds) {
    // Negative values are stored as 0, which means no limit.
    timeout_ = seconds > 0 ? seconds : 0;
}

void MYSQL_CONNECTION::ApplyOptions() {
    // These two are set at every connect; the library runs the init command when it connects.
    mysql_options(handle_, MYSQL_SET_CHARSET_NAME, api::connection_charset);
    mysql_options(handle_, MYSQL_INIT_COMMAND, backslash_escapes_on.data());
    if (timeout_ > 0) {
        const auto seconds = static_cast<unsigned int>(timeout_);
        // A connect-timeout entry in options_ is applied later in this function and so overrides
        // this value.
        mysql_options(handle_, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
        mysql_options(handle_, MYSQL_OPT_READ_TIMEOUT, &seconds);
        mysql_options(handle_, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
    }
    for (const auto& entry : options_) {
        switch (entry.option) {
        case api::option_connect_timeout: {
            // The library reads this one as a number of seconds, not as text.
            const auto seconds = number_from_text(entry.value);
            // Text that is not a number, or a value outside the unsigned int range, is skipped;
            // "2.6" becomes 3 seconds.
            if (seconds && *seconds >= 0 && *seconds <= 4294967295.0) {
                const auto timeout = static_cast<unsigned int>(std::lround(*seconds));
                mysql_options(handle_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
            }
            break;
        }
        case api::option_compress:
        case api::option_named_pipe:
            mysql_options(handle_, static_cast<mysql_option>(entry.option), "0");
            break;
        case api::option_init_command:
        case api::option_read_default_file:
        case api::option_read_default_group:
            mysql_options(handle_, static_cast<mysql_option>(entry.option), entry.value.c_str());
            break;
        default:
            break;
        }
    }
}

std::int32_t MYSQL_CONNECTION::OpenConnection(std::string_view sHostName,
                                              std::string_view sUserName,
                                              std::string_view sPassword, std::string_view sDbName,
                                              std::int32_t lPortNum, std::int32_t lFlags) {
    // The parameters are stored before the handle is made, so they stay even when connecting
    // fails.
    error_.Clear();
    CloseConnection();
    hostname_ = sHostName;
    username_ = sUserName;
    password_ = sPassword;
    db_name_ = sDbName;
    port_ = lPortNum;
    client_flags_ = lFlags;

    handle_ = mysql_init(nullptr);
    if (handle_ == nullptr) {
        error_.SetError(-1, "Couldn't obtain a connection handler.");
        // CloseConnection has left state_ at 1, so this reports closed.
        return state_;
    }
    ApplyOptions();
    if (mysql_real_connect(handle_, hostname_.c_str(), username_.c_str(), password_.c_str(),
                           db_name_.c_str(), static_cast<unsigned int>(port_), nullptr,
                           static_cast<unsigned long>(static_cast<std::uint32_t>(client_flags_))) ==
        nullptr) {
        // The error must be read before CloseHandle releases the handle it comes from.
        CaptureError();
        CloseHandle();
    } else {
        state_ = 0;
    }
    return state_;
}

void MYSQL_CONNECTION::CloseConnection() {
    // Only an open connection is closed; a failed open has already released its handle through
    // CloseHandle.
    if (state_ == 0) {
        AwaitSentStatement();
        CloseHandle();
    }
}

void MYSQL_CONNECTION::CloseHandle() {
    if (handle_ != nullptr)
        mysql_close(handle_);
    handle_ = nullptr;
    query_string_.clear();
    state_ = 1;
}

void MYSQL_CONNECTION::CaptureError() {
    const unsigned int n = mysql_errno(handle_);
    // A library error number of 0 leaves error_ as it was, either cleared or set by the caller.
    if (n != 0)
        error_.SetError(static_cast<std::int32_t>(n), PtrToString(mysql_error(handle_)));
}

void MYSQL_CONNECTION::Ping() {
    AwaitSentStatement();
    // The ping result is discarded, and error_ is not touched.
    if (state_ == 0)
        mysql_ping(handle_);
}

bool MYSQL_CONNECTION::SelectDb(std::string_view sDbName) {
    error_.Clear();
    if (state_ != 0)
        return false;
    AwaitSentStatement();
    const std::string name(sDbName);
    if (mysql_select_db(handle_, name.c_str()) == 0) {
        db_name_ = name;
        return true;
    }
    CaptureError();
    return false;
}

std::shared_ptr<MYSQL_RS> MYSQL_CONNECTION::SharedRecordset() {
    // Made on first use and then reused by every statement in shared mode.
    if (!shared_recordset_)
        shared_recordset_ = NewRecordset();
    return shared_recordset_;
}

std::shared_ptr<MYSQL_RS> MYSQL_CONNECTION::NewRecordset() {
    std::shared_ptr<MYSQL_RS> recordset(new MYSQL_RS());
    // A weak reference, so a result set does not keep its connection alive.
    recordset->connection_ = weak_from_this();
    return recordset;
}

void MYSQL_CONNECTION::SetResultSetRule(std::function<result_set_mode()> rule) {
    result_set_rule_ = std::move(rule);
}

std::shared_ptr<MYSQL_RS> MYSQL_CONNECTION::Execute(std::string_view sSQL,
                                                    std::int32_t* lRecordsAffected) {
    // The rule is asked anew for each statement; an empty function means per-statement result
    // sets.
    const bool shared = result_set_rule_ && result_set_rule_() == result_set_mode::shared;
    auto recordset = shared ? SharedRecordset() : NewRecordset();
    ExecuteInto(*recordset, sSQL, lRecordsAffected);
    return recordset;
}

void MYSQL_CONNECTION::ExecuteInto(MYSQL_RS& recordset, std::string_view sSQL,
                                   std::int32_t* lRecordsAffected) {
    error_.Clear();
    // query_string_ is set even when blank text or a closed connection means nothing runs.
    query_string_ = sSQL;
    const std::string_view statement = trim_spaces(sSQL);
    if (statement.empty() || state_ != 0)
        return;
    AwaitSentStatement();
    recordset.OpenQuery(std::string(statement), handle_);
    if (lRecordsAffected != nullptr)
        *lRecordsAffected = recordset.AffectedRecords();
    // Reads the error of the last library call that OpenQuery made on the handle.
    CaptureError();
}

void MYSQL_CONNECTION::SendStatement(std::string_view sSQL) {
    error_.Clear();
    AwaitSentStatement();
    // Any outcome of an earlier sent statement that FinishStatement has not collected is dropped
    // here.
    sent_ = sent_statement::none;
    query_string_ = sSQL;
    const std::string_view statement = trim_spaces(sSQL);
    if (statement.empty() || state_ != 0)
        return;
    sent_ = sent_statement::waiting;
    sent_error_.Clear();
    sent_info_.clear();
    // The library is given the length, so the trimmed view needs no terminating null. A send
    // failure is marked answered so FinishStatement reports it.
    if (mysql_send_query(handle_, statement.data(), statement.size()) != 0) {
        sent_error_.SetError(static_cast<std::int32_t>(mysql_errno(handle_)),
                             PtrToString(mysql_error(handle_)));
        sent_ = sent_statement::answered;
    }
}

std::string MYSQL_CONNECTION::FinishStatement() {
    error_.Clear();
    AwaitSentStatement();
    // When nothing was sent, this returns empty text and error_ stays cleared.
    if (sent_ != sent_statement::answered)
        return {};
    sent_ = sent_statement::none;
    if (sent_error_.Number() != 0)
        error_.SetError(sent_error_.Number(), sent_error_.Description());
    return std::move(sent_info_);
}

// Waits for the answer to a statement that SendStatement passed on and keeps
// it; a result set it brings is read and dropped.
void MYSQL_CONNECTION::AwaitSentStatement() {
    if (sent_ != sent_statement::waiting)
        return;
    // The state is marked answered before reading, so a failed read is not attempted twice.
    sent_ = sent_statement::answered;
    if (mysql_read_query_result(handle_) != 0) {
        sent_error_.SetError(static_cast<std::int32_t>(mysql_errno(handle_)),
                             PtrToString(mysql_error(handle_)));
        return;
    }
    sent_info_ = PtrToString(mysql_info(handle_));
    // Storing and freeing any result set leaves the handle ready for the next command.
    if (MYSQL_RES* result = mysql_store_result(handle_))
        mysql_free_result(result);
}

std::string MYSQL_CONNECTION::QueryInfo() const {
    if (state_ != 0)
        return {};
    return PtrToString(mysql_info(handle_));
}

std::uint32_t MYSQL_CONNECTION::WarningCount() const {
    if (state_ != 0)
        return 0;
    return mysql_warning_count(handle_);
}

void MYSQL_CONNECTION::Flush(std::int32_t FlushType) {
    if (const char* text = FlushText(FlushType))
        Execute(std::string("FLUSH ") + text);
}

std::int32_t MYSQL_CONNECTION::LastInsertID() const {
    if (state_ != 0)
        return 0;
    // Keeps the low 32 bits, so an id of 4294967301 reads as 5, and ids from 0x80000000 up read as
    // negative.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(mysql_insert_id(handle_)));
}

std::string MYSQL_CONNECTION::PtrToString(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace mysql_client
