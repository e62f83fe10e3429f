// Widths that AutoFit gives texts in the default font of each workbook format.

#include "platform/excel/TextWidth.h"

#include <gtest/gtest.h>

namespace {
using workbook::WriteFormat;

TEST(TextWidthTest, MeasuresWithTheDefaultFontOfEachFormat) {
    const struct {
        const char* text;
        double calibri; // open XML: Calibri 11
        double arial;   // binary: Arial 10
    } cases[] = {
        {"", 0, 0},
        {"12345678", 8, 8}, // a digit is the unit of width
        {"123456789012", 12, 12},
        {"Name", 5, 5},
        {"ab\n0000", 4, 4},               // the widest line counts
        {"id", 403.0 / 256, 366.0 / 256}, // 3 + 8 px in Calibri, 3 + 7 px in Arial
        {"\xE6\xBC\xA2\xE5\xAD\x97", 1098.0 / 256, 951.0 / 256}, // two wide characters: 2 em
        {"a\xCC\x81", 1, 1},                                     // a combining accent takes no room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(excel::fitted_width(c.text, WriteFormat::Ooxml), c.calibri);
        EXPECT_DOUBLE_EQ(excel::fitted_width(c.text, WriteFormat::Biff8), c.arial);
    }
    for (WriteFormat format : {WriteFormat::Ooxml, WriteFormat::Biff8}) {
        EXPECT_GT(excel::fitted_width("WWWW", format), excel::fitted_width("iiii", format));
        // Other characters take the average letter; broken UTF-8 still measures.
        EXPECT_GT(excel::fitted_width("\xC3\xA9t\xC3\xA9", format), 0);
        EXPECT_GT(excel::fitted_width("\xFF\xC3", format), 0);
    }
}

} // namespace
