#pragma once

#include "platform/workbook/containers/package_writer.h"
#include "platform/workbook/writers/new_sheet.h"
#include "platform/workbook/writers/ooxml_styles_strings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The part of a new sheet: its start, then its rows, written by worker threads while the part
// is compressed.

namespace workbook::ooxml {

// A cell as it is written: a text by its shared-string number.
struct SheetCell {
    CellValue::Kind kind = CellValue::Kind::Empty;
    std::uint32_t text = 0;
    double number = 0;
};

// The formats of date cells: whole days, days with a time, and durations.
struct DateFormats {
    int date, date_time, duration;
};

// The XML of one new sheet.
class SheetStream : public PartStream {
public:
    SheetStream(const NewSheet& sheet, bool selected, Styles& styles, SharedStrings& sst,
                const std::string& main_ns = kMainNs, const std::string& rel_ns = kRelNs);

    // Texts get their shared-string numbers as the sheet is compressed, in order, here; the
    // shared-string part is read after every sheet. Workers write the rows' markup.
    void open() override;

    ParallelDeflate::Pieces pieces() override {
        return [this](std::string& text, ParallelDeflate::Render& render) {
            return next(text, render);
        };
    }

private:
    // Rows given to a worker to write.
    struct Batch {
        std::uint32_t first_row = 0;
        std::vector<std::uint32_t> ends; // where each row's cells end in `cells`
        std::vector<SheetCell> cells;
        bool last = false; // the end of the part follows
    };
    static constexpr std::size_t kBatchCells = 2048;

    bool next(std::string& text, ParallelDeflate::Render& render);

    const NewSheet& sheet_;
    SharedStrings& sst_;
    const Styles& styles_;
    std::string head_;
    std::vector<int> header_xfs_;
    std::vector<std::string> refs_; // column names
    DateFormats dates_{};
    std::uint32_t row_ = 0; // the next row to give; 0 before the first piece
    bool done_ = false;
    std::optional<RowSpill::Reader> reader_;
    std::vector<CellValue> cells_;
};

} // namespace workbook::ooxml
