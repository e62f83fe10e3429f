/*
 * Tests TableView, which turns one sheet streamed by a WorkbookReader into a table. The first row
 * of the bounding box of values gives the column names, every data row below it decides each
 * column's one type, and rows come out as TableValue. SheetBuilder fills a Workbook model cell by
 * cell, and view runs a TableView over model_reader and collects names, types, range and row
 * texts. CountingReader wraps a model reader and counts the rows it streams. This shows when a
 * view reads the sheet again and when it serves rows it kept, as bounded by its third constructor
 * argument.
 */
#include "platform/workbook/TableView.h"
#include "platform/workbook/ValueRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <variant>

using namespace workbook;

namespace {

// A value placed in a test sheet: a number, a text, a boolean, or a date serial.
struct DateSerial {
    double serial;
};
struct Currency {
    double amount;
};
struct Formatted {
    double number; // a number with only a format: no value
};
using Value = std::variant<double, std::string, bool, DateSerial, Currency, Formatted>;

// Keeps rows in ascending index order and cells in ascending column order, so a sheet is valid
// whatever order set is called in.
class SheetBuilder {
public:
    SheetBuilder() { book_.sheets.push_back({}); }

    SheetBuilder& set(std::uint32_t row, std::uint32_t column, Value value) {
        Cell c;
        c.column = column;
        // Each alternative of the variant maps to a cell type and, for dates, currency and
        // Formatted, to a number format in the book.
        if (auto* d = std::get_if<double>(&value)) {
            c.type = CellType::Number;
            c.number = *d;
        } else if (auto* s = std::get_if<std::string>(&value)) {
            c.type = CellType::Text;
            c.text_id = book_.strings.add(*s);
        } else if (auto* b = std::get_if<bool>(&value)) {
            c.type = CellType::Boolean;
            // A boolean is stored as the number 1 or 0.
            c.number = *b;
        } else if (auto* ds = std::get_if<DateSerial>(&value)) {
            c.type = CellType::DateTime;
            c.number = ds->serial;
            c.format = book_.format_index("yyyy-mm-dd");
        } else if (auto* cur = std::get_if<Currency>(&value)) {
            c.type = CellType::Number;
            c.number = cur->amount;
            c.format = book_.format_index("\"$\"#,##0.00");
        } else {
            c.type = CellType::Empty;
            c.format = book_.format_index("0.00");
        }
        auto& rows = book_.sheets[0].rows;
        // This finds the first row whose index is not below the wanted one; for example, with rows
        // 0 and 9 present, row 2 is inserted between them.
        auto it =
            std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.index >= row; });
        if (it == rows.end() || it->index != row)
            it = rows.insert(it, Row{row, {}});
        auto ci = std::find_if(it->cells.begin(), it->cells.end(),
                               [&](const Cell& x) { return x.column >= column; });
        it->cells.insert(ci, c);
        return *this;
    }

    // The cell is first made by set and then rewritten in place as the N/A error; const_cast is
    // needed because Sheet::find gives a const cell.
    SheetBuilder& error(std::uint32_t row, std::uint32_t column) {
        set(row, column, 0.0);
        Cell& c = const_cast<Cell&>(*book_.sheets[0].find(row, column));
        c.type = CellType::Error;
        c.error = static_cast<std::uint8_t>(ErrorCode::NA);
        return *this;
    }

    const Workbook& book() const { return book_; }
    Workbook& book() { return book_; }

private:
    Workbook book_;
};

struct ViewResult {
    std::vector<std::string> names;
    std::vector<int> types;
    std::vector<std::vector<std::string>> rows; // "<null>" for Empty
    std::size_t row_count = 0;
    TableRange range;
};

// Views sheet 0 with the default constructor arguments and turns each value into text, with Empty
// written as "<null>".
ViewResult view(const Workbook& book) {
    auto reader = model_reader(book);
    TableView v(*reader, 0);
    ViewResult r;
    for (const auto& c : v.columns()) {
        r.names.push_back(c.name);
        r.types.push_back(c.type);
    }
    r.row_count = v.row_count();
    r.range = v.range();
    v.read_rows([&](std::span<const TableValue> row) {
        std::vector<std::string> texts;
        for (const auto& value : row)
            texts.push_back(value.kind == TableValue::Kind::Empty ? "<null>" : value.text);
        r.rows.push_back(texts);
        return true;
    });
    return r;
}

using Names = std::vector<std::string>;

} // namespace

// Formatting-only cells at (0,0) and (9,9) and the error at (7,4) lie outside the range, so
// neither formats nor errors count as values. Row 2 is the header, and its blank column 2, the
// second column of the table, is named F2. Rows 3 and 5 hold no value, because an empty text does
// not count, so only rows 4 and 6 remain.
TEST(TableView, RangeIsTheBoundingBoxOfValues) {
    SheetBuilder b;
    b.set(0, 0, Formatted{1}).set(9, 9, Formatted{1}); // formatting only
    b.set(2, 1, std::string("a")).set(2, 3, std::string("b"));
    b.set(4, 2, 1.5).set(5, 1, std::string("")).set(6, 3, 2.0);
    b.error(7, 4);
    const auto r = view(b.book());
    EXPECT_EQ(r.range.first_row, 2u);
    EXPECT_EQ(r.range.first_column, 1u);
    EXPECT_EQ(r.range.last_row, 6u);
    EXPECT_EQ(r.range.last_column, 3u);
    EXPECT_EQ(r.names, (Names{"a", "F2", "b"}));
    EXPECT_EQ(r.row_count, 2u);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0], (Names{"<null>", "1.5", "<null>"}));
    EXPECT_EQ(r.rows[1], (Names{"<null>", "<null>", "2"}));
}

TEST(TableView, EmptySheetHasNoColumns) {
    SheetBuilder b;
    b.set(3, 3, Formatted{0}).error(4, 4);
    const auto r = view(b.book());
    EXPECT_TRUE(r.names.empty());
    EXPECT_TRUE(r.rows.empty());
}

// In the first case, "A" clashes with "a" without regard to case and gets a number. In the fourth,
// the blank's name F2 is taken, so it becomes F21. CR LF turns into two spaces. Names are cut to
// 64 characters, and a clash at 64 gives 63 characters plus "1". The accented pair is kept apart,
// so that case matching covers ASCII letters only.
TEST(TableView, HeaderRenaming) {
    const struct {
        Names raw, expected;
    } cases[] = {
        {{"a", "A", "a"}, {"a", "A1", "a2"}},
        {{"x", "x", "x1"}, {"x", "x2", "x1"}},
        {{"", "b", ""}, {"F1", "b", "F3"}},
        {{"F2", ""}, {"F2", "F21"}},
        {{"line\r\nbreak"}, {"line  break"}},
        {{std::string(70, 'n'), std::string(64, 'n')},
         {std::string(64, 'n'), std::string(63, 'n') + "1"}},
        {{"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unique_column_names(c.raw), c.expected);
}

// Header cells of any type are printed as in the rows: serial 45292 as 2024-01-01 and true as
// True.
TEST(TableView, HeaderCellsOfEveryTypeBecomeNames) {
    SheetBuilder b;
    b.set(0, 0, 12.5).set(0, 1, DateSerial{45292}).set(0, 2, true).set(0, 3, std::string("x"));
    b.set(1, 3, std::string("v"));
    const auto r = view(b.book());
    EXPECT_EQ(r.names, (Names{"12.5", "2024-01-01", "True", "x"}));
}

// Column types follow the values: one plain number among currency gives double, one late text
// gives text, one 256-character text gives long text, and errors alone give text. Row 1 shows
// serial 45001 as 2023-03-16, 1 % 2 != 0 as False, and the error as null.
TEST(TableView, ColumnTypesScanEveryRow) {
    SheetBuilder b;
    const char* heads[] = {"num",   "cur",   "mixcur", "date", "bool",
                           "mixed", "short", "long",   "none"};
    for (std::uint32_t c = 0; c < 9; ++c)
        b.set(0, c, std::string(heads[c]));
    for (std::uint32_t r = 1; r <= 300; ++r) {
        b.set(r, 0, double(r)).set(r, 1, Currency{double(r)});
        b.set(r, 2, r == 300 ? Value(double(r)) : Value(Currency{double(r)}));
        b.set(r, 3, DateSerial{45000.0 + r}).set(r, 4, r % 2 == 0);
        b.set(r, 5, r == 300 ? Value(std::string("late text")) : Value(double(r)));
        b.set(r, 6, std::string(255, 'a'));
        b.set(r, 7, r == 299 ? std::string(256, 'b') : std::string("b"));
        b.error(r, 8);
    }
    const auto r = view(b.book());
    EXPECT_EQ(r.types,
              (std::vector<int>{kTypeDouble, kTypeCurrency, kTypeDouble, kTypeDate, kTypeBoolean,
                                kTypeText, kTypeText, kTypeLongText, kTypeText}));
    ASSERT_EQ(r.rows.size(), 300u);
    EXPECT_EQ(r.rows[0][3], "2023-03-16");
    EXPECT_EQ(r.rows[0][4], "False");
    EXPECT_EQ(r.rows[299][5], "late text");
    EXPECT_EQ(r.rows[0][5], "1");
    EXPECT_EQ(r.rows[0][8], "<null>");
}

// 255 two-byte characters, 510 bytes, still give text; a 256th character gives long text.
TEST(TableView, CharactersNotBytesDecideLongText) {
    SheetBuilder b;
    std::string cyrillic;
    for (int i = 0; i < 255; ++i)
        cyrillic += "\xD0\x96";
    b.set(0, 0, std::string("short")).set(1, 0, cyrillic);
    b.set(0, 1, std::string("long")).set(1, 1, cyrillic + "\xD0\x96");
    EXPECT_EQ(view(b.book()).types, (std::vector<int>{kTypeText, kTypeLongText}));
}

// In a text column the number 1.0 comes out as the text "1", and the other text comes out
// unchanged; the double column gives Number values only.
TEST(TableView, NumericColumnsYieldOnlyNumbers) {
    // A text in a column makes it text; the column typed double never yields text.
    SheetBuilder b;
    b.set(0, 0, std::string("n")).set(1, 0, 1.0).set(2, 0, std::string("1); DROP TABLE x; --"));
    b.set(0, 1, std::string("m")).set(1, 1, 2.0).set(2, 1, 3.0);
    auto reader = model_reader(b.book());
    TableView v(*reader, 0);
    EXPECT_EQ(v.columns()[0].type, kTypeText);
    EXPECT_EQ(v.columns()[1].type, kTypeDouble);
    std::vector<std::vector<TableValue>> rows;
    v.read_rows([&](std::span<const TableValue> row) {
        rows.emplace_back(row.begin(), row.end());
        return true;
    });
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        EXPECT_EQ(row[0].kind, TableValue::Kind::Text);
        EXPECT_EQ(row[1].kind, TableValue::Kind::Number);
    }
    EXPECT_EQ(rows[0][0].text, "1");
    EXPECT_EQ(rows[1][0].text, "1); DROP TABLE x; --");
    EXPECT_EQ(rows[0][1].number, 2.0);
    EXPECT_EQ(rows[1][1].number, 3.0);
}

namespace {

Cell number(std::uint32_t column, double n) {
    Cell c;
    c.column = column;
    c.type = CellType::Number;
    c.number = n;
    return c;
}

// A reader that counts the rows it streams, over the reader of a model.
class CountingReader final : public WorkbookReader {
public:
    explicit CountingReader(const Workbook& book) : inner_(model_reader(book)) {
        info_ = inner_->info();
    }
    void read_sheet(std::size_t sheet, const RowCallback& on_row, SheetLayout* layout) override {
        inner_->read_sheet(
            sheet,
            [&](std::uint32_t row, std::span<const RowCell> cells) {
                ++streamed;
                return on_row(row, cells);
            },
            layout);
    }
    std::size_t streamed = 0;

private:
    std::unique_ptr<WorkbookReader> inner_;
};

} // namespace

// Row 1 is the header, since it is the first row of the range, although it is stored second.
// Reading follows stored order, 5 then 3, and ends after row 3, the last data row stored. Rows 5,
// 1, 7 and 3 are streamed, making four, and rows 8 and 9 are never reached. A sheet with only a
// header streams nothing on reading.
TEST(TableView, ReadingEndsWithTheLastDataRowInTheOrderRowsAreStored) {
    Workbook book;
    book.sheets.push_back({});
    const std::uint16_t formatting = book.format_index("0.00");
    auto add_row = [&](std::uint32_t index, std::vector<Cell> cells) {
        book.sheets[0].rows.push_back(Row{index, std::move(cells)});
    };
    Cell formatted;
    formatted.format = formatting;
    // Stored out of order: a data row before the header, another after a formatting-only row.
    add_row(5, {number(0, 5)});
    add_row(1, {number(0, 100)});
    add_row(7, {formatted});
    add_row(3, {number(0, 3)});
    add_row(8, {formatted});
    add_row(9, {formatted});

    CountingReader reader(book);
    TableView v(reader, 0, 0); // no rows kept: the sheet is read again
    EXPECT_EQ(v.columns()[0].name, "100");
    EXPECT_EQ(v.row_count(), 2u);
    reader.streamed = 0;
    std::vector<double> rows;
    v.read_rows([&](std::span<const TableValue> row) {
        rows.push_back(row[0].number);
        return true;
    });
    EXPECT_EQ(rows, (std::vector<double>{5, 3}));
    EXPECT_EQ(reader.streamed, 4u);

    Workbook header_only;
    header_only.sheets.push_back({});
    header_only.sheets[0].rows.push_back(Row{0, {number(0, 1)}});
    CountingReader only(header_only);
    TableView h(only, 0, 0);
    only.streamed = 0;
    h.read_rows([](std::span<const TableValue>) { return true; });
    EXPECT_EQ(only.streamed, 0u);
}

// Each sheet has a header and 50 rows. A view keeps its rows until another view is built on the
// same reader. Reading the released view again streams all 51 rows, and so does a view whose sheet
// is over its limit of 200.
TEST(TableView, KeptRowsServeReadingUntilAnotherViewTakesTheirPlace) {
    Workbook book;
    for (int base : {0, 100}) {
        Sheet sheet;
        Cell text;
        text.type = CellType::Text;
        text.column = 1;
        text.text_id = book.strings.add("name");
        sheet.rows.push_back(Row{0, {number(0, base), text}});
        for (std::uint32_t r = 1; r <= 50; ++r) {
            const int n = base + static_cast<int>(r);
            text.text_id = book.strings.add("text " + std::to_string(n));
            sheet.rows.push_back(Row{r, {number(0, n), text}});
        }
        book.sheets.push_back(std::move(sheet));
    }
    const auto rows = [](const TableView& v) {
        std::vector<std::string> out;
        v.read_rows([&](std::span<const TableValue> row) {
            out.push_back(row[0].text + "|" + row[1].text);
            return true;
        });
        return out;
    };
    std::vector<std::string> first, second;
    for (int r = 1; r <= 50; ++r) {
        first.push_back(std::to_string(r) + "|text " + std::to_string(r));
        second.push_back(std::to_string(100 + r) + "|text " + std::to_string(100 + r));
    }

    CountingReader reader(book);
    TableView a(reader, 0);
    reader.streamed = 0;
    EXPECT_EQ(rows(a), first);
    EXPECT_EQ(rows(a), first);
    EXPECT_EQ(reader.streamed, 0u);

    TableView b(reader, 1);
    reader.streamed = 0;
    EXPECT_EQ(rows(b), second);
    EXPECT_EQ(reader.streamed, 0u);
    EXPECT_EQ(rows(a), first); // its rows were let go when b was built: read again
    EXPECT_EQ(reader.streamed, 51u);

    TableView small(reader, 1, 200); // over its limit: nothing kept
    reader.streamed = 0;
    EXPECT_EQ(rows(small), second);
    EXPECT_EQ(reader.streamed, 51u);
}

// Sixteen numbers, including -0.0 and the subnormal 5e-324, are placed in rows 997 apart, with
// texts of varying length ending in a two-byte character, and three more rows hold booleans and a
// currency. The result is 19 data rows by 301 columns. Each value's kind, bits and text from the
// kept rows must equal those from a view that keeps nothing and reads the sheet again.
TEST(TableView, KeptRowsKeepEveryValueExactly) {
    SheetBuilder b;
    b.set(0, 0, std::string("n")).set(0, 1, std::string("t")).set(0, 300, std::string("far"));
    const double numbers[] = {0.0,   -0.0, 1,    -1,           63,
                              64,    -65,  1e15, 9.5e15,       -9.5e15,
                              1e300, 0.1,  -2.5, 4294967296.0, 123456789012345.0,
                              5e-324};
    std::uint32_t row = 70000;
    for (const double n : numbers) {
        b.set(row, 0, n).set(row, 300, DateSerial{n < 0 ? -n : n});
        b.set(row, 1, std::string(static_cast<std::size_t>(row % 300), 'x') + "\xC3\xA9");
        row -= 997; // rows far apart, stored in descending order after the header
    }
    b.set(1, 1, true).set(2, 1, false).set(3, 1, Currency{-0.01});
    std::vector<Row>& rows = b.book().sheets[0].rows;
    // SheetBuilder sorted the rows; reversing all rows after the header stores them in descending
    // order.
    std::reverse(rows.begin() + 1, rows.end());

    const auto values = [](const TableView& v) {
        std::vector<std::string> out;
        v.read_rows([&](std::span<const TableValue> row) {
            for (const TableValue& value : row) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &value.number, sizeof bits);
                out.push_back(std::to_string(static_cast<int>(value.kind)) + ":" +
                              std::to_string(bits) + ":" + value.text);
            }
            return true;
        });
        return out;
    };
    auto reader = model_reader(b.book());
    const TableView kept(*reader, 0);
    const auto from_kept = values(kept);
    ASSERT_EQ(from_kept.size(), 19u * 301u);
    const TableView again(*reader, 0, 0);
    EXPECT_EQ(values(again), from_kept);
}
