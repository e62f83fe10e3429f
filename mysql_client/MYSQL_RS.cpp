/*
 * Holds the stored result of one statement, moves a current row over it, and turns edits of that
 * row into UPDATE, INSERT and DELETE statements. OpenQuery runs the statement and stores the whole
 * result. FetchRow reads the row at position_ through the library cursor and seeks only when the
 * wanted row is not the one the cursor returns next. Edits collect in three MYSQL_UPDATE buffers:
 * per-row edits keyed by position, added rows, and deleted positions. Ordinary moves use
 * FetchRow(false), which first writes or discards a pending edit; searches, the HTML export and
 * key building use FetchRow(true), so the edit stays with its row.
 */
#include "mysql_client/MYSQL_RS.h"

#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/mysql_api.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace mysql_client {

namespace {

// Keeps the low 32 bits: a count of 4294967301 becomes 5, and the library's all-ones error value
// becomes -1.
std::int32_t low32(unsigned long long n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}

// Backslash-escapes the bytes that would end or break a quoted literal, so it's becomes it\'s;
// every other byte passes unchanged.
std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\0':
            out += "\\0";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\'':
            out += "\\'";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A value that does not read as a date gives the all-zero literal of the type. A time of 5:07:09
// with type_time gives 05:07:09, and any other type uses the full date-and-time pattern.
std::string date_literal_text(const mysql_value& value, std::int32_t lType) {
    const auto date = value.to_date();
    std::array<char, 64> buf{};
    switch (lType) {
    case api::type_date:
        if (!date)
            return "0000-00-00";
        std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02d", date->year, date->month, date->day);
        break;
    case api::type_time:
        if (!date)
            return "00:00:00";
        std::snprintf(buf.data(), buf.size(), "%02d:%02d:%02d", date->hour, date->minute,
                      date->second);
        break;
    default:
        if (!date)
            return "0000-00-00 00:00:00";
        std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02d %02d:%02d:%02d", date->year,
                      date->month, date->day, date->hour, date->minute, date->second);
        break;
    }
    return buf.data();
}

// Null or empty on either side never matches. A number vData compares numerically, so a stored
// 1.50 matches 1.5; a date compares as a date; any other vData compares text exactly, case
// included.
bool values_match(const mysql_value& value, const mysql_value& vData) {
    if (value.is_null() || value.is_empty() || vData.is_null() || vData.is_empty())
        return false;
    if (vData.is_number()) {
        const auto n = value.to_number();
        return n && *n == *vData.to_number();
    }
    if (vData.is_date()) {
        const auto d = value.to_date();
        return d && *d == *vData.to_date();
    }
    return value.to_text() == vData.text();
}

} // namespace

MYSQL_RS::MYSQL_RS() : field_(std::make_unique<MYSQL_FIELD>(*this)) {}

MYSQL_RS::~MYSQL_RS() {
    ResetRecordset();
}

void MYSQL_RS::OpenQuery(std::string statement, st_mysql* handle) {
    // Closing first writes or discards any pending edit of the previous result while its handle
    // still exists.
    CloseRecordset();
    affected_records_ = 0;
    query_string_ = std::move(statement);
    // After a failed query the result set stays closed (state 1) with nothing stored.
    if (mysql_real_query(handle, query_string_.data(), query_string_.size()) != 0)
        return;
    result_ = mysql_store_result(handle);
    // With no result, a statement without columns reports its affected rows; in either case the
    // result set stays closed.
    if (result_ == nullptr) {
        if (mysql_field_count(handle) == 0)
            affected_records_ = low32(mysql_affected_rows(handle));
        return;
    }
    affected_records_ = low32(mysql_affected_rows(handle));
    record_count_ = low32(mysql_num_rows(result_));
    field_count_ = static_cast<std::int32_t>(mysql_num_fields(result_));
    // Position 1 and cursor row 1 agree, so FetchRow reads the first row without seeking. With no
    // rows it leaves row_ null, which is EOF.
    state_ = 0;
    position_ = 1;
    cursor_row_ = 1;
    FetchRow(false);
}

void MYSQL_RS::ResetRecordset() {
    if (result_ != nullptr)
        mysql_free_result(result_);
    result_ = nullptr;
    row_ = nullptr;
    lengths_ = nullptr;
    row_offsets_.clear();
    cursor_row_ = 0;
    position_ = 0;
    record_count_ = 0;
    field_count_ = 0;
    affected_records_ = 0;
    query_string_.clear();
    // A fresh view drops the name index built for the old result's columns.
    field_ = std::make_unique<MYSQL_FIELD>(*this);
    add_buffer_.reset();
    edit_buffer_.reset();
    deleted_rows_.reset();
    edit_row_ = 0;
    edit_mode_ = 0;
    state_ = 1;
}

void MYSQL_RS::CloseRecordset() {
    // Only an open result set is flushed and reset, so a second close does nothing.
    if (state_ != 0)
        return;
    FlushEdits();
    ResetRecordset();
}

void MYSQL_RS::SeekRow(std::int32_t row) {
    // No seek is needed when the wanted row is the one the cursor fetches next, as when stepping
    // with MoveNext.
    if (row == cursor_row_)
        return;
    // The library seeks only to saved row offsets, so the first other move walks all rows once to
    // record each start. That walk leaves the cursor at the end, and the seek below moves it back.
    // For row 3 the seek uses row_offsets_[2].
    if (row_offsets_.empty()) {
        row_offsets_.reserve(static_cast<std::size_t>(record_count_));
        mysql_data_seek(result_, 0);
        for (std::int32_t i = 0; i < record_count_; ++i) {
            row_offsets_.push_back(mysql_row_tell(result_));
            mysql_fetch_row(result_);
        }
    }
    mysql_row_seek(result_, row_offsets_[static_cast<std::size_t>(row - 1)]);
}

void MYSQL_RS::FetchRow(bool keep_edits) {
    // Callers that keep the edit are Find, RsToHtmlTable and BuildWhereClause, so a pending edit
    // stays tied to edit_row_.
    if (!keep_edits)
        FlushEdits();
    if (position_ > 0 && position_ <= record_count_) {
        SeekRow(position_);
        row_ = mysql_fetch_row(result_);
        lengths_ = mysql_fetch_lengths(result_);
        // After the fetch the cursor stands on the following row.
        cursor_row_ = position_ + 1;
    } else {
        row_ = nullptr;
        lengths_ = nullptr;
    }
}

MYSQL_FIELD& MYSQL_RS::Fields(std::int32_t vIndexKey) {
    // Outside the rows the view is bound to nothing, so every accessor returns its default.
    if (BOF() || EOF_())
        field_->Bind(-1, 0, nullptr, nullptr, nullptr);
    else
        field_->Bind(vIndexKey, field_count_, result_, row_, lengths_);
    return *field_;
}

MYSQL_FIELD& MYSQL_RS::Fields(const mysql_value& vIndexKey) {
    if (BOF() || EOF_())
        field_->Bind(-1, 0, nullptr, nullptr, nullptr);
    else
        field_->Bind(vIndexKey, field_count_, result_, row_, lengths_);
    return *field_;
}

bool MYSQL_RS::BOF() const {
    return state_ != 0 || record_count_ == 0 || position_ == 0;
}

bool MYSQL_RS::EOF_() const {
    return state_ != 0 || record_count_ == 0 || position_ > record_count_;
}

std::int32_t MYSQL_RS::AbsolutePosition() const {
    // The checks run in this order, so a closed result, or one without rows, gives -1 even at
    // position 0.
    if (state_ != 0 || record_count_ == 0)
        return -1;
    if (BOF())
        return -3;
    if (EOF_())
        return -2;
    return position_;
}

void MYSQL_RS::SetAbsolutePosition(std::int32_t lPosition) {
    // An out-of-range position is ignored and the current row stays.
    if (state_ != 0 || record_count_ <= 0 || lPosition < 1 || lPosition > record_count_)
        return;
    position_ = lPosition;
    FetchRow(false);
}

void MYSQL_RS::MoveFirst() {
    if (state_ != 0)
        return;
    position_ = 1;
    FetchRow(false);
}

void MYSQL_RS::MoveLast() {
    if (state_ != 0)
        return;
    position_ = record_count_;
    FetchRow(false);
}

void MYSQL_RS::MovePrevious() {
    // Stops at 0 (BOF); MoveNext likewise stops at RecordCount + 1 (EOF).
    if (state_ != 0 || position_ <= 0)
        return;
    --position_;
    FetchRow(false);
}

void MYSQL_RS::MoveNext() {
    if (state_ != 0 || position_ > record_count_)
        return;
    ++position_;
    FetchRow(false);
}

std::vector<std::string> MYSQL_RS::TableNames(bool at_row) const {
    std::vector<std::string> names;
    // With at_row false, FlushEdits can count tables while the position is already past the last
    // row.
    if (result_ == nullptr || (at_row && (BOF() || EOF_())))
        return names;
    for (std::int32_t i = 0; i < field_count_; ++i) {
        const auto* field = mysql_fetch_field_direct(result_, static_cast<unsigned int>(i));
        const std::string table(trim_spaces(MYSQL_CONNECTION::PtrToString(field->table)));
        // Names are trimmed, empty ones are skipped, and each is kept once, in order of first
        // column.
        if (!table.empty() && std::find(names.begin(), names.end(), table) == names.end())
            names.push_back(table);
    }
    return names;
}

std::int32_t MYSQL_RS::TableCount() const {
    return static_cast<std::int32_t>(TableNames(true).size());
}

std::string MYSQL_RS::Table() const {
    std::string joined;
    for (const auto& name : TableNames(true)) {
        if (!joined.empty())
            joined += ',';
        joined += name;
    }
    return joined;
}

std::int32_t MYSQL_RS::EditMode() const {
    // A deleted position reads as mode 3 whatever edit_mode_ holds, and SetValue refuses such a
    // row.
    if (deleted_rows_ && deleted_rows_->Item(position_, true))
        return 3;
    return edit_mode_;
}

void MYSQL_RS::SetEditMode(std::int32_t mode) {
    edit_mode_ = mode;
    if (mode == 0)
        edit_row_ = 0;
}

std::int32_t MYSQL_RS::FindColumn(const mysql_value& vField) const {
    // Same rules as Fields, except that names are also trimmed before the case-folded comparison:
    // 1.4 gives column 1, and " ID " finds a column named id.
    std::optional<double> number = vField.to_number();
    if (number) {
        const double index = std::nearbyint(*number);
        return index >= 0 && index < field_count_ ? static_cast<std::int32_t>(index) : -1;
    }
    const std::string wanted = fold_case(trim_spaces(vField.text()));
    for (std::int32_t i = 0; i < field_count_; ++i) {
        const auto* field = mysql_fetch_field_direct(result_, static_cast<unsigned int>(i));
        if (fold_case(trim_spaces(MYSQL_CONNECTION::PtrToString(field->name))) == wanted)
            return i;
    }
    return -1;
}

std::int32_t MYSQL_RS::Find(find_kind kind, const mysql_value& vField, const mysql_value& vData,
                            std::int32_t FindMethod) {
    if (record_count_ == 0 || state_ != 0)
        return -1;
    const std::int32_t column = FindColumn(vField);
    if (column < 0)
        return -1;
    // Method 2 settles a pending edit before searching; otherwise the edit stays pending for its
    // own row.
    if (FindMethod == 2)
        FlushEdits();

    const std::int32_t remembered = position_;
    std::int32_t from = 1;
    std::int32_t to = record_count_;
    std::int32_t step = 1;
    switch (kind) {
    case find_kind::first:
        break;
    case find_kind::last:
        from = record_count_;
        to = 1;
        step = -1;
        break;
    case find_kind::next:
        // From BOF (position 0) the search starts at row 1. From EOF it starts beyond the last row
        // and finds nothing.
        from = remembered + 1;
        break;
    case find_kind::previous:
        // From EOF the search starts at the last row: with 5 rows, position 6 gives min(5, 5) = 5.
        from = std::min(remembered - 1, record_count_);
        to = 1;
        step = -1;
        break;
    }
    std::int32_t found = -1;
    for (std::int32_t row = from; step > 0 ? row <= to : row >= to; row += step) {
        position_ = row;
        // Keeping edits means the scan neither writes nor discards the pending edit. Value shows
        // written values, so a row matches on what Update sent.
        FetchRow(true);
        if (values_match(Fields(column).Value(), vData)) {
            found = row;
            break;
        }
    }
    // Method 1, or a search without a match, puts back the starting row; otherwise the found row
    // stays current.
    if (found < 0 || FindMethod == 1) {
        position_ = remembered;
        FetchRow(true);
    }
    return found;
}

std::int32_t MYSQL_RS::FindFirst(const mysql_value& vField, const mysql_value& vData,
                                 std::int32_t FindMethod) {
    return Find(find_kind::first, vField, vData, FindMethod);
}

std::int32_t MYSQL_RS::FindLast(const mysql_value& vField, const mysql_value& vData,
                                std::int32_t FindMethod) {
    return Find(find_kind::last, vField, vData, FindMethod);
}

std::int32_t MYSQL_RS::FindNext(const mysql_value& vField, const mysql_value& vData,
                                std::int32_t FindMethod) {
    return Find(find_kind::next, vField, vData, FindMethod);
}

std::int32_t MYSQL_RS::FindPrevious(const mysql_value& vField, const mysql_value& vData,
                                    std::int32_t FindMethod) {
    return Find(find_kind::previous, vField, vData, FindMethod);
}

std::string MYSQL_RS::RsToHtmlTable() {
    if (record_count_ == 0 || state_ != 0)
        return {};
    // Rows are read through Fields, so written values appear; the starting row is restored
    // afterwards.
    const std::int32_t remembered = position_;
    std::string lines;
    for (std::int32_t row = 1; row <= record_count_; ++row) {
        position_ = row;
        FetchRow(true);
        lines += "<tr>";
        for (std::int32_t column = 0; column < field_count_; ++column) {
            const mysql_value value = Fields(column).Value();
            const std::string text = value.to_text();
            lines += "<td>";
            lines += value.is_null() || trim_spaces(text).empty() ? "&nbsp;" : text;
            lines += "</td>";
        }
        lines += "</tr>\r\n";
    }
    position_ = remembered;
    FetchRow(true);
    return "<table border=1>" + lines + "</table>\r\n";
}

void MYSQL_RS::Requery() {
    auto connection = connection_.lock();
    if (!connection)
        return;
    const std::string statement = query_string_;
    connection->ExecuteInto(*this, statement, nullptr);
}

// Row editing.

std::string MYSQL_RS::EditTable() const {
    if (result_ == nullptr || field_count_ == 0)
        return {};
    // The table of the first column is the one written to; AddNew, Update and Delete first require
    // exactly one table.
    return MYSQL_CONNECTION::PtrToString(mysql_fetch_field_direct(result_, 0)->table);
}

std::int32_t MYSQL_RS::ColumnType(std::string_view name) const {
    const std::string wanted = fold_case(name);
    for (std::int32_t i = 0; i < field_count_; ++i) {
        const auto* field = mysql_fetch_field_direct(result_, static_cast<unsigned int>(i));
        if (fold_case(MYSQL_CONNECTION::PtrToString(field->name)) == wanted)
            return static_cast<std::int32_t>(field->type);
    }
    // An unknown name falls back to the string type, so its value is written as quoted text.
    return api::type_string;
}

std::int32_t MYSQL_RS::AddNew() {
    // An edit must be written or cancelled first. The new row is the last record of add_buffer_,
    // which SetValue fills in mode 2.
    if (state_ != 0 || edit_mode_ != 0 || TableCount() != 1)
        return -1;
    SetEditMode(2);
    if (!add_buffer_)
        add_buffer_ = std::make_shared<MYSQL_UPDATE>();
    add_buffer_->Add(0);
    return 0;
}

std::int32_t MYSQL_RS::Update() {
    if (state_ != 0 || BOF() || EOF_() || TableCount() != 1)
        return -1;
    return WritePending();
}

std::int32_t MYSQL_RS::Delete() {
    if (state_ != 0 || BOF() || EOF_() || TableCount() != 1 || edit_mode_ != 0)
        return -1;
    const std::int32_t affected = DeleteCurrent();
    // The position is recorded only when the server removed a row. The stored row stays, and
    // EditMode reports 3 for it.
    if (affected > 0) {
        if (!deleted_rows_)
            deleted_rows_ = std::make_shared<MYSQL_UPDATE>();
        deleted_rows_->Add(position_);
    }
    return affected;
}

void MYSQL_RS::CancelUpdate() {
    if (state_ != 0 || BOF() || EOF_())
        return;
    DiscardPending();
}

std::int32_t MYSQL_RS::WritePending() {
    std::int32_t affected = -1;
    switch (edit_mode_) {
    case 1:
        affected = UpdatePending();
        // A written update marks its entries, so Value shows them and a later Update of the row
        // sends only new values.
        if (affected > 0)
            MarkFieldsWritten();
        break;
    case 2:
        affected = InsertPending();
        // A failed insert drops its record; a successful one stays in add_buffer_.
        if (affected < 1 && add_buffer_)
            add_buffer_->Remove(add_buffer_->Count(), false);
        break;
    default:
        return -1;
    }
    SetEditMode(0);
    return affected;
}

void MYSQL_RS::DiscardPending() {
    switch (edit_mode_) {
    case 1:
        if (edit_buffer_)
            edit_buffer_->Remove(edit_row_, true);
        break;
    case 2:
        if (add_buffer_)
            add_buffer_->Remove(add_buffer_->Count(), false);
        break;
    default:
        return;
    }
    SetEditMode(0);
}

// A pending edit belongs to its edit row whatever the position has become: it is
// written with that row's key or discarded. A result of several tables is never
// written.
void MYSQL_RS::FlushEdits() {
    if (edit_mode_ == 0)
        return;
    const auto connection = connection_.lock();
    // The edit is written only when the connection asks for it and the result has exactly one
    // table, counted regardless of position; otherwise it is discarded.
    if (connection && connection->AutoUpdate() && TableNames(false).size() == 1)
        WritePending();
    else
        DiscardPending();
    SetEditMode(0);
}

std::int32_t MYSQL_RS::RunStatement(const std::string& statement) {
    const auto connection = connection_.lock();
    if (!connection)
        return 0;
    // A separate result set runs the statement so this one keeps its stored rows, position and
    // edits.
    MYSQL_RS own;
    own.connection_ = connection_;
    std::int32_t affected = 0;
    connection->ExecuteInto(own, statement, &affected);
    return affected;
}

std::int32_t MYSQL_RS::InsertPending() {
    const std::string table = EditTable();
    if (table.empty())
        return 0;
    std::string columns;
    std::string literals;
    BuildInsertLists(columns, literals);
    if (columns.empty() || literals.empty())
        return 0;
    // With entries a = x and b = null this sends INSERT INTO `t` (`a`,`b`) VALUES ('x',NULL).
    return RunStatement("INSERT INTO " + Identifier(table) + " (" + columns + ") VALUES (" +
                        literals + ")");
}

std::int32_t MYSQL_RS::UpdatePending() {
    const std::string table = EditTable();
    if (table.empty())
        return 0;
    const std::string set_list = BuildSetList();
    if (set_list.empty())
        return 0;
    const std::string where = BuildWhereClause(edit_row_);
    // Without primary-key columns there is no key condition and nothing is sent, so no UPDATE runs
    // without a WHERE.
    if (where.empty())
        return 0;
    return RunStatement("UPDATE " + Identifier(table) + " SET " + set_list + " WHERE " + where);
}

std::int32_t MYSQL_RS::DeleteCurrent() {
    const std::string table = EditTable();
    if (table.empty())
        return 0;
    const std::string where = BuildWhereClause(position_);
    if (where.empty())
        return 0;
    return RunStatement("DELETE FROM " + Identifier(table) + " WHERE " + where);
}

void MYSQL_RS::BuildInsertLists(std::string& columns, std::string& literals) const {
    if (!add_buffer_ || add_buffer_->Count() == 0)
        return;
    const auto record = add_buffer_->Item(add_buffer_->Count(), false);
    // Entries are taken in the order they were added to the newest add record.
    for (std::int32_t i = 1; i <= record->Count(); ++i) {
        const auto entry = record->Item(i);
        if (i > 1) {
            columns += ',';
            literals += ',';
        }
        columns += Identifier(entry->Name());
        literals += SqlLiteral(entry->Value(), ColumnType(entry->Name()));
    }
}

std::string MYSQL_RS::BuildSetList() const {
    std::string list;
    const auto record = edit_buffer_ ? edit_buffer_->Item(edit_row_, true) : nullptr;
    if (!record)
        return list;
    for (std::int32_t i = 1; i <= record->Count(); ++i) {
        const auto entry = record->Item(i);
        // Entries already written by an earlier Update are left out.
        if (entry->Updated())
            continue;
        if (!list.empty())
            list += ',';
        list +=
            Identifier(entry->Name()) + "=" + SqlLiteral(entry->Value(), ColumnType(entry->Name()));
    }
    return list;
}

// The key condition of a row: its primary-key columns with their values as this
// result set shows them (a key that Update has changed reads as written).
std::string MYSQL_RS::BuildWhereClause(std::int32_t row) {
    const std::int32_t current = position_;
    // Moving uses keep_edits because a plain FetchRow would flush the very edit being written and
    // call back into this method.
    if (row != current) {
        position_ = row;
        FetchRow(true);
    }
    std::string clause;
    for (std::int32_t i = 0; i < field_count_; ++i) {
        const auto* field = mysql_fetch_field_direct(result_, static_cast<unsigned int>(i));
        if ((field->flags & api::primary_key_flag) == 0)
            continue;
        if (!clause.empty())
            clause += " AND ";
        // The key is read through Fields, so a key changed by an earlier Update matches as
        // written. Keys id = 7 and code null give `id`='7' AND `code` IS NULL.
        const mysql_value value = Fields(i).Value();
        clause += Identifier(MYSQL_CONNECTION::PtrToString(field->name));
        clause += value.is_null() ? " IS NULL" : "=" + SqlLiteral(value, field->type);
    }
    if (row != current) {
        position_ = current;
        FetchRow(true);
    }
    return clause;
}

void MYSQL_RS::MarkFieldsWritten() {
    const auto record = edit_buffer_ ? edit_buffer_->Item(edit_row_, true) : nullptr;
    if (!record)
        return;
    for (std::int32_t i = 1; i <= record->Count(); ++i)
        record->Item(i)->SetUpdated(true);
}

std::string MYSQL_RS::SqlLiteral(const mysql_value& value, std::int32_t lType) {
    if (value.is_null())
        return "NULL";
    // Dates and times are written by pattern, not from the value's text. Anything else, numbers
    // included, becomes quoted text.
    if (lType == api::type_date || lType == api::type_time || lType == api::type_datetime)
        return "'" + date_literal_text(value, lType) + "'";
    return "'" + escape_text(value.to_text()) + "'";
}

std::string MYSQL_RS::Identifier(std::string_view name) {
    std::string quoted = "`";
    for (const char c : name) {
        quoted += c;
        // A backtick inside the name is doubled, so a`b becomes `a``b`.
        if (c == '`')
            quoted += '`';
    }
    return quoted + "`";
}

} // namespace mysql_client
