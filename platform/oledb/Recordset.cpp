#include "platform/oledb/Recordset.h"

#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/SharedBook.h"
#include "platform/oledb/SheetNames.h"
#include "platform/oledb/SqlText.h"
#include "platform/oledb/Text.h"

namespace oledb {

namespace {

Variant variant_of(const workbook::TableValue& v) {
    using K = workbook::TableValue::Kind;
    switch (v.kind) {
    case K::Empty:
        return Variant::null();
    case K::Number:
        return Variant::of(Variant::Kind::Number, v.number, v.text);
    case K::Date:
        return Variant::of(Variant::Kind::Date, v.number, v.text);
    case K::Boolean:
        return Variant::of(Variant::Kind::Boolean, v.number, v.text);
    case K::Text:
        break;
    }
    return Variant::text(v.text);
}

} // namespace

const std::string& Field::Name() const {
    return owner_->fields_[index_].name;
}

int Field::Type() const {
    return owner_->fields_[index_].type;
}

const Variant& Field::Value() const {
    if (owner_->Eof() || owner_->Bof())
        throw OledbError(kNoCurrentRecord, "Either BOF or EOF is True, or the current record has "
                                           "been deleted; the operation needs a current record.");
    return owner_->rows_[owner_->visible_[owner_->position_]][index_];
}

void Recordset::require_open() const {
    if (!open_)
        throw OledbError(kObjectClosed, "Operation is not allowed when the recordset is closed.");
}

void Recordset::Open(std::string_view source, Connection& connection, int, int, int) {
    if (open_)
        throw OledbError(kObjectOpen, "The recordset is already open.");
    SharedBook& book = connection.book();
    const std::vector<std::string>& sheets = book.sheet_names();
    const SelectSource select = parse_select(source, sheets, [&](std::size_t sheet) {
        std::vector<std::string> names;
        for (const auto& column : book.view(sheet).columns())
            names.push_back(column.name);
        return names;
    });
    const workbook::TableView& view = book.view(select.sheet);
    fields_.clear();
    rows_.clear();
    for (std::size_t k : select.columns)
        fields_.push_back({view.columns()[k].name, view.columns()[k].type});
    rows_.reserve(view.row_count());
    translate_workbook_errors([&] {
        view.read_rows([&](std::span<const workbook::TableValue> row) {
            std::vector<Variant> values;
            values.reserve(select.columns.size());
            for (std::size_t k : select.columns)
                values.push_back(variant_of(row[k]));
            rows_.push_back(std::move(values));
            return true;
        });
    });
    is_schema_ = false;
    row_sheet_.clear();
    sheet_names_.clear();
    open_ = true;
    Filter(0);
}

void Recordset::Close() {
    require_open();
    open_ = false;
    fields_.clear();
    rows_.clear();
    visible_.clear();
    row_sheet_.clear();
    sheet_names_.clear();
    position_ = 0;
}

bool Recordset::Eof() const {
    require_open();
    return position_ >= visible_.size();
}

bool Recordset::Bof() const {
    require_open();
    return visible_.empty();
}

void Recordset::reset_position() {
    position_ = 0;
}

void Recordset::MoveFirst() {
    require_open();
    reset_position();
}

void Recordset::MoveNext() {
    if (Eof())
        throw OledbError(kNoCurrentRecord, "Either BOF or EOF is True: there is no next record.");
    ++position_;
}

std::int32_t Recordset::RecordCount() const {
    require_open();
    return static_cast<std::int32_t>(visible_.size());
}

std::size_t Recordset::FieldCount() const {
    require_open();
    return fields_.size();
}

Field Recordset::Fields(std::size_t index) const {
    require_open();
    if (index >= fields_.size())
        throw OledbError(kItemNotFound, "Item cannot be found in the collection: field number " +
                                            std::to_string(index) + ".");
    return Field(*this, index);
}

Field Recordset::Fields(std::string_view name) const {
    require_open();
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (iequals(fields_[i].name, name))
            return Field(*this, i);
    throw OledbError(kItemNotFound,
                     "Item cannot be found in the collection: field " + std::string(name) + ".");
}

void Recordset::Filter(std::string_view criterion) {
    require_open();
    visible_.clear();
    if (trim(criterion).empty()) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            visible_.push_back(i);
    } else {
        if (!is_schema_)
            throw OledbError(kNotSupported, "Only the columns rowset can be filtered.");
        const int sheet = resolve_sheet(parse_table_name_filter(criterion), sheet_names_);
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (sheet >= 0 && row_sheet_[i] == static_cast<std::size_t>(sheet))
                visible_.push_back(i);
    }
    reset_position();
}

void Recordset::Filter(int none) {
    if (none != 0)
        throw OledbError(kBadArguments, "A numeric filter must be 0 (no filter).");
    Filter(std::string_view());
}

} // namespace oledb
