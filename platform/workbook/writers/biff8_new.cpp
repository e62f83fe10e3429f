#include "platform/workbook/writers/biff8_writer.h"

#include "platform/workbook/containers/compound_writer.h"
#include "platform/workbook/writers/biff8_records.h"
#include "platform/workbook/writers/biff8_sheet.h"
#include "platform/workbook/writers/biff8_styles_strings.h"

namespace workbook {
namespace fs = std::filesystem;
using namespace biff8;

void write_new_biff8(const fs::path& file, const std::vector<const NewSheet*>& sheets,
                     std::size_t active) {
    // The sheets are measured first, so the shared strings they use and where each starts are
    // known when the globals are written; then the globals and the sheets go to the file.
    SharedStrings sst;
    Styles styles(kNewBookXfs);
    std::vector<SheetPlan> plans(sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i)
        new_sheet_substream(*sheets[i], i == active, sst, styles, plans[i], std::nullopt, {});

    Stream g;
    bof(g, 0x0005);
    g.begin(kCodepage);
    g.u16(1200);
    g.end_record();
    g.begin(kWindow1);
    g.u16(0);
    g.u16(0);
    g.u16(0x4000);
    g.u16(0x2000);
    g.u16(0x0038);
    g.u16(static_cast<std::uint16_t>(active));
    g.u16(0); // first visible tab
    g.u16(1); // selected tabs
    g.u16(0x0258);
    g.end_record();
    g.begin(kDateMode);
    g.u16(0);
    g.end_record();
    for (int i = 0; i < 4; ++i) { // font 4 does not exist; four fonts make 0 to 3
        g.begin(kFont);
        g.u16(200);
        g.u16(0);
        g.u16(0x7FFF);
        g.u16(400);
        g.u16(0);
        g.u8(0);
        g.u8(2);
        g.u8(0);
        g.u8(0);
        g.short_string(detail::to_utf16("Arial"));
        g.end_record();
    }
    write_format(g, 164, "yyyy\\-mm\\-dd");
    write_format(g, 165, "yyyy\\-mm\\-dd\\ hh:mm:ss");
    write_format(g, 166, "[hh]:mm:ss");
    for (int i = 0; i < 15; ++i)
        xf(g, 0, true, 0, false);
    xf(g, 0, false, 0, false);
    xf(g, 164, false, 0, false);
    xf(g, 165, false, 0, false);
    xf(g, 166, false, 0, false);
    styles.write_xfs(g);
    g.begin(kStyle);
    g.u16(0x8000);
    g.u8(0);
    g.u8(0xFF);
    g.end_record();

    std::vector<std::size_t> offset_at;
    std::vector<std::uint64_t> sizes;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        offset_at.push_back(g.size() + 4);
        boundsheet(g, sheets[i]->name);
        sizes.push_back(plans[i].size);
    }
    // The globals go to the file as they are made; where the sheets start is filled in
    // afterwards.
    CompoundWriter out(file);
    sst.write(g, [&] {
        if (g.bytes.size() >= kHandOver)
            g.hand_to(out);
    });
    eof(g);
    g.hand_to(out);
    sst.frozen = true;
    const std::vector<std::uint64_t> starts = place_sheets(out, offset_at, sizes);
    const std::uint64_t at = starts.back() + sizes.back();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        new_sheet_substream(*sheets[i], i == active, sst, styles, plans[i], starts[i],
                            [&](const Stream& part) { out.write(part.bytes.data(), part.size()); });
        check_position(out, i + 1 < sheets.size() ? starts[i + 1] : at);
    }
    CompoundEntry root;
    root.storage = true;
    CompoundEntry workbook_stream;
    workbook_stream.name = "Workbook";
    workbook_stream.stream = out.end_stream();
    root.children.push_back(std::move(workbook_stream));
    out.finish(root);
}

} // namespace workbook
