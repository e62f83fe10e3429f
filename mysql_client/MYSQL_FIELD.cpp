/*
 * Gives one column of a result set's current row: its descriptor from the client library, its text
 * value, and edits made to it. Bind points the view at the result handle, the row arrays and a
 * 0-based column. Every accessor then goes through GetFieldPtr, which yields null for an unbound
 * view, so each accessor falls back to a default. Names are found through a case-folded index
 * built on first use. Value and SetValue work with the parent result set's edit state, which is
 * keyed by row position.
 */
#include "mysql_client/MYSQL_FIELD.h"

#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "mysql_client/mysql_api.h"

#include <cmath>

namespace mysql_client {

void MYSQL_FIELD::Bind(std::int32_t column, std::int32_t field_count, st_mysql_res* result,
                       char** row, unsigned long* lengths) {
    field_count_ = field_count;
    result_ = result;
    row_ = row;
    lengths_ = lengths;
    column_ = column;
    // A column outside 0..field_count-1, or a count of 0, leaves the view unbound; the result set
    // binds -1 with count 0 at BOF and EOF.
    if (column_ < 0 || column_ >= field_count_ || field_count_ == 0) {
        result_ = nullptr;
        row_ = nullptr;
        lengths_ = nullptr;
    }
}

void MYSQL_FIELD::Bind(const mysql_value& key, std::int32_t field_count, st_mysql_res* result,
                       char** row, unsigned long* lengths) {
    std::int32_t column = -1;
    // A number or numeric text is rounded to a 0-based column: with 4 columns, 2.6 gives 3, and 4
    // gives -1, which is an unbound view.
    if (const auto number = key.to_number()) {
        const double index = std::nearbyint(*number);
        if (index >= 0 && index < field_count)
            column = static_cast<std::int32_t>(index);
    } else {
        // The handle and count are stored first because BuildNameIndex reads descriptors through
        // GetFieldPtr, which checks both.
        result_ = result;
        field_count_ = field_count;
        BuildNameIndex();
        column = IndexOfName(key.to_text());
    }
    Bind(column, field_count, result, row, lengths);
}

void MYSQL_FIELD::BuildNameIndex() {
    // Built once per view. The result set makes a fresh view when it resets, so the index never
    // mixes two results.
    if (!name_index_.empty() || field_count_ < 1)
        return;
    for (std::int32_t n = 1; n <= field_count_; ++n) {
        const auto* field = GetFieldPtr(n - 1);
        const std::string name = field ? MYSQL_CONNECTION::PtrToString(field->name) : "";
        if (!name.empty())
            name_index_.try_emplace(fold_case(name), n);
    }
}

std::int32_t MYSQL_FIELD::IndexOfName(std::string_view name) {
    const auto it = name_index_.find(fold_case(name));
    // Numbers are stored from 1 and returned from 0; a missing name gives -1, which Bind turns
    // into an unbound view.
    return it == name_index_.end() ? -1 : it->second - 1;
}

const st_mysql_field* MYSQL_FIELD::GetFieldPtr(std::int32_t index) const {
    if (result_ == nullptr || index < 0 || index >= field_count_)
        return nullptr;
    return mysql_fetch_field_direct(result_, static_cast<unsigned int>(index));
}

std::string MYSQL_FIELD::Name() const {
    const auto* field = GetFieldPtr(column_);
    return field ? MYSQL_CONNECTION::PtrToString(field->name) : std::string();
}

std::string MYSQL_FIELD::Table() const {
    const auto* field = GetFieldPtr(column_);
    return field ? MYSQL_CONNECTION::PtrToString(field->table) : std::string();
}

std::int32_t MYSQL_FIELD::MySqlType() const {
    const auto* field = GetFieldPtr(column_);
    return field ? static_cast<std::int32_t>(field->type) : api::type_string;
}

std::int32_t MYSQL_FIELD::Length() const {
    const auto* field = GetFieldPtr(column_);
    return field ? static_cast<std::int32_t>(field->length) : 0;
}

std::int32_t MYSQL_FIELD::MaxLength() const {
    const auto* field = GetFieldPtr(column_);
    return field ? static_cast<std::int32_t>(field->max_length) : 0;
}

std::int32_t MYSQL_FIELD::Flags() const {
    const auto* field = GetFieldPtr(column_);
    return field ? static_cast<std::int32_t>(field->flags) : 0;
}

std::int32_t MYSQL_FIELD::Decimals() const {
    const auto* field = GetFieldPtr(column_);
    return field ? static_cast<std::int32_t>(field->decimals) : 0;
}

std::int32_t MYSQL_FIELD::CharsetNr() const {
    const auto* field = GetFieldPtr(column_);
    return field ? static_cast<std::int32_t>(field->charsetnr) : 0;
}

mysql_value MYSQL_FIELD::Value() const {
    if (row_ == nullptr || lengths_ == nullptr || column_ < 0 || column_ >= field_count_)
        return {};
    // Only entries that Update has written, marked updated, take precedence; values set but not
    // yet written still show the stored row.
    if (parent_.edit_buffer_) {
        // Values written to the server for this row are shown in place of the
        // stored ones.
        if (const auto record = parent_.edit_buffer_->Item(parent_.position_, true)) {
            const std::string name = Name();
            if (trim_spaces(name).empty())
                return {};
            const auto entry = record->Item(name);
            if (entry && entry->Updated())
                return entry->Value();
        }
    }
    const char* data = row_[column_];
    // A null pointer is SQL NULL and returns mysql_null, unlike the empty value of an unbound
    // view.
    if (data == nullptr)
        return mysql_null;
    // The length keeps any bytes after an embedded NUL.
    return std::string(data, lengths_[column_]);
}

void MYSQL_FIELD::SetValue(const mysql_value& vData) {
    const std::string name = Name();
    // A column without a name or a table, such as a computed expression, has nowhere to be
    // written.
    if (trim_spaces(name).empty() || trim_spaces(Table()).empty())
        return;
    MYSQL_RS& rs = parent_;
    if (rs.EditMode() == 3)
        return;
    // A pending edit of another row (left there by a search) is settled first, so
    // values always go to the row they were written on.
    if (rs.edit_mode_ == 1 && rs.edit_row_ != rs.position_)
        rs.FlushEdits();
    // The first edit of a row opens mode 1 with a record keyed by the row's position. After AddNew
    // (mode 2), values go to the newest record of the add buffer instead.
    if (rs.edit_mode_ == 0) {
        rs.SetEditMode(1);
        if (!rs.edit_buffer_)
            rs.edit_buffer_ = std::make_shared<MYSQL_UPDATE>();
        rs.edit_row_ = rs.AbsolutePosition();
        rs.edit_buffer_->Add(rs.edit_row_);
    }
    const auto record = rs.edit_mode_ == 1 ? rs.edit_buffer_->Item(rs.edit_row_, true)
                                           : rs.add_buffer_->Item(rs.add_buffer_->Count(), false);
    if (record)
        record->Add(name, vData);
}

} // namespace mysql_client
