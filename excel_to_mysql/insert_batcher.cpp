#include "excel_to_mysql/insert_batcher.h"

#include "excel_to_mysql/conversion_sql.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"

#include <algorithm>
#include <charconv>
#include <optional>

using mysql_client::MYSQL_CONNECTION;

namespace {

// The share of the server's packet limit that one batch may fill.
constexpr std::size_t packet_share = 4;

// The number after "Warnings: " in the information the server gives on a
// multi-row INSERT ("Records: 3  Duplicates: 0  Warnings: 0"); nullopt when
// there is none.
std::optional<unsigned long> warning_count(std::string_view info) {
    constexpr std::string_view label = "Warnings: ";
    const auto at = info.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    const char* first = info.data() + at + label.size();
    unsigned long count = 0;
    const auto [end, error] = std::from_chars(first, info.data() + info.size(), count);
    if (error != std::errc() || end == first)
        return std::nullopt;
    return count;
}

// The text of the first warning of the statement just run; a plain account of
// the change when the server does not give it.
std::string first_warning(MYSQL_CONNECTION& conn) {
    const auto shown = conn.Execute("SHOW WARNINGS LIMIT 1");
    if (conn.Error().Number() != 0 || shown->state() != 0 || shown->RecordCount() != 1 ||
        shown->FieldCount() != 3 || shown->Fields(2).Value().is_null())
        return "the server changed values of the row to store it";
    return shown->Fields(2).Value().to_text();
}

std::optional<unsigned long long> number_of(const std::string& text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

insert_batcher::insert_batcher(conversion_driver& driver, MYSQL_CONNECTION& conn,
                               std::string_view table, const std::vector<std::string>& columns,
                               insert_batch_limits limits)
    : driver_(driver), conn_(conn), limits_(limits), head_(insert_head_sql(table, columns)) {
    if (limits_.rows > 1)
        probe_table(table);
    clear(building_);
}

// One question per table: its engine's transaction support, the INSERT
// triggers on it, whether statements commit on their own and the packet
// limit. Anything but one clear answer leaves one INSERT per row.
void insert_batcher::probe_table(std::string_view table) {
    const std::string sql =
        "SELECT e.TRANSACTIONS, (SELECT COUNT(*) FROM information_schema.TRIGGERS g "
        "WHERE g.EVENT_OBJECT_SCHEMA = t.TABLE_SCHEMA AND g.EVENT_OBJECT_TABLE = t.TABLE_NAME "
        "AND g.EVENT_MANIPULATION = 'INSERT'), @@autocommit, @@max_allowed_packet "
        "FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE = "
        "t.ENGINE WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = '" +
        escape_value(trim_blanks(table)) + "'";
    const insert_batch_limits asked = limits_;
    limits_ = one_insert_per_row;
    const auto answer = conn_.Execute(sql);
    if (conn_.Error().Number() != 0 || answer->state() != 0 || answer->RecordCount() != 1 ||
        answer->FieldCount() != 4)
        return;
    const auto text = [&](std::int32_t field) {
        const auto value = answer->Fields(field).Value();
        return value.is_null() ? std::string() : value.to_text();
    };
    const auto packet = number_of(text(3));
    if (text(0) != "YES" || text(1) != "0" || text(2) != "1" || !packet)
        return;
    limits_ = {asked.rows, std::min<std::size_t>(asked.bytes, *packet / packet_share)};
}

void insert_batcher::row_error(std::string description) {
    current_errors_.push_back(std::move(description));
}

void insert_batcher::add_row(const std::vector<std::string>& values) {
    // The row is written into the statement, and taken out again when the
    // statement and its ";" would pass the byte limit: the rows before it are
    // then sent, and it starts the next batch.
    std::string& sql = building_.statement;
    const std::size_t end_before = sql.size();
    if (!building_.rows.empty())
        sql += ',';
    std::size_t begin = sql.size();
    append_insert_row_sql(sql, values);
    if (!building_.rows.empty() && sql.size() + 1 > limits_.bytes) {
        const std::string row = sql.substr(begin);
        sql.resize(end_before);
        send_building();
        begin = sql.size();
        sql += row;
    }
    building_.rows.push_back({begin, sql.size(), {}});
    building_.rows.back().errors.swap(current_errors_);
    if (building_.rows.size() >= limits_.rows)
        send_building();
}

void insert_batcher::flush() {
    send_building();
    settle_sent();
    report_errors(current_errors_);
}

// Sends the rows gathered, after the outcome of the batch before: one row as
// its own INSERT, several as one INSERT whose outcome settle_sent takes.
void insert_batcher::send_building() {
    if (building_.rows.empty())
        return;
    settle_sent();
    if (building_.rows.size() > 1) {
        conn_.Execute("START TRANSACTION");
        if (conn_.Error().Number() == 0) {
            building_.statement += ';';
            conn_.SendStatement(building_.statement);
            std::swap(building_, sent_);
            awaiting_ = true;
            clear(building_);
            return;
        }
    }
    send_each(building_);
    clear(building_);
}

// Takes the outcome of the batch sent. It is committed only when it was stored
// without a warning; otherwise it is rolled back (a batch that failed has left
// nothing behind) and its rows are sent again one INSERT per row. The rows'
// records are handed on either way.
void insert_batcher::settle_sent() {
    if (!awaiting_)
        return;
    awaiting_ = false;
    const std::string info = conn_.FinishStatement();
    if (mysql_client::connection_lost(conn_.Error().Number())) {
        // No row can be sent again on a lost connection: the batch's failure
        // is its rows' one, handed on once.
        for (held_row& row : sent_.rows)
            report_errors(row.errors);
        driver_.insert_failed(conn_.Error().Number(), conn_.Error().Description());
        clear(sent_);
        return;
    }
    bool stored = conn_.Error().Number() == 0 && warning_count(info).value_or(1) == 0;
    if (stored) {
        conn_.Execute("COMMIT");
        stored = conn_.Error().Number() == 0;
    }
    if (!stored)
        conn_.Execute("ROLLBACK");
    if (stored) {
        for (held_row& row : sent_.rows)
            report_errors(row.errors);
    } else {
        send_each(sent_);
    }
    clear(sent_);
}

// Each row's own INSERT, as one INSERT per row sends it, after the row's
// records; a row stored with warnings is told with the first of them.
void insert_batcher::send_each(batch& rows) {
    std::string sql;
    for (held_row& row : rows.rows) {
        report_errors(row.errors);
        sql.assign(head_).append(rows.statement, row.begin, row.end - row.begin).append(";");
        conn_.Execute(sql);
        if (conn_.Error().Number() != 0)
            driver_.insert_failed(conn_.Error().Number(), conn_.Error().Description());
        else if (conn_.WarningCount() > 0)
            driver_.row_changed(first_warning(conn_));
        if (mysql_client::connection_lost(conn_.Error().Number()))
            break;
    }
}

void insert_batcher::report_errors(std::vector<std::string>& errors) {
    for (const std::string& error : errors)
        driver_.other_error(error);
    errors.clear();
}

void insert_batcher::clear(batch& rows) const {
    rows.statement.assign(head_);
    rows.rows.clear();
}
