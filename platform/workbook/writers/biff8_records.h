#pragma once

#include "platform/workbook/Encoding.h"
#include "platform/workbook/containers/compound_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The records of a binary workbook as the writers make them: record numbers, a stream of
// records being written, and the records every workbook holds.

namespace workbook::biff8 {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kWindow1 = 0x003D,
                        kDateMode = 0x0022, kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0,
                        kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC, kExtSst = 0x00FF,
                        kContinue = 0x003C, kIndex = 0x020B, kDefColWidth = 0x0055,
                        kColInfo = 0x007D, kDimensions = 0x0200, kRow = 0x0208, kDbCell = 0x00D7,
                        kWindow2 = 0x023E, kNumber = 0x0203, kRk = 0x027E, kLabelSst = 0x00FD,
                        kBoolErr = 0x0205, kBlank = 0x0201, kFilePass = 0x002F;
constexpr std::size_t kMaxRecord = 8224;
constexpr std::size_t kMaxBuckets = 1027; // what one EXTSST record holds
// Globals being made go to the file once this many bytes are held.
constexpr std::size_t kHandOver = 1 << 20;

constexpr std::uint16_t kSupBook = 0x01AE, kExternSheet = 0x0017, kName = 0x0018,
                        kStandardWidth = 0x0099;
constexpr std::uint16_t kLabel = 0x0204, kRString = 0x00D6, kFormula = 0x0006, kMulRk = 0x00BD,
                        kMulBlank = 0x00BE;

// A cell record (MULRK and MULBLANK included).
bool is_cell(std::uint16_t type);

// Records being written. Positions are the stream's own: bytes handed over to the file
// (hand_to, between records) still count.
class Stream {
public:
    std::vector<std::uint8_t> bytes; // the bytes not yet handed over

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        bytes.insert(bytes.end(), b, b + 2);
    }
    void u32(std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 24)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(static_cast<std::uint32_t>(bits));
        u32(static_cast<std::uint32_t>(bits >> 32));
    }
    void append(const std::uint8_t* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
    }
    std::size_t size() const { return base_ + bytes.size(); }
    void clear() { bytes.clear(); }
    // Writes the bytes held to `out`; the records written later go on after them.
    void hand_to(CompoundWriter& out) {
        out.write(bytes.data(), bytes.size());
        base_ += bytes.size();
        bytes.clear();
    }

    // Starts a record; end_record fills in its length.
    void begin(std::uint16_t type) {
        u16(type);
        start_ = size();
        u16(0);
    }
    void end_record() {
        const std::size_t len = size() - start_ - 2;
        patch16(start_, static_cast<std::uint16_t>(len));
    }
    std::uint16_t get16(std::size_t at) const {
        return static_cast<std::uint16_t>(bytes[at - base_] | bytes[at - base_ + 1] << 8);
    }
    void patch16(std::size_t at, std::uint16_t v) {
        bytes[at - base_] = static_cast<std::uint8_t>(v);
        bytes[at - base_ + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void patch32(std::size_t at, std::uint32_t v) {
        patch16(at, static_cast<std::uint16_t>(v));
        patch16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }

    // A string's characters: one byte each when every unit fits, else UTF-16LE.
    static bool compressible(const std::u16string& s) {
        for (const char16_t c : s)
            if (c > 0xFF)
                return false;
        return true;
    }
    void chars(const std::u16string& s, bool compressed) {
        for (const char16_t c : s) {
            if (compressed)
                u8(static_cast<std::uint8_t>(c));
            else
                u16(static_cast<std::uint16_t>(c));
        }
    }
    void short_string(const std::u16string& s) { // 8-bit length
        const bool c = compressible(s);
        u8(static_cast<std::uint8_t>(s.size()));
        u8(c ? 0 : 1);
        chars(s, c);
    }
    void long_string(const std::u16string& s) { // 16-bit length
        const bool c = compressible(s);
        u16(static_cast<std::uint16_t>(s.size()));
        u8(c ? 0 : 1);
        chars(s, c);
    }

private:
    std::size_t base_ = 0; // bytes handed over
    std::size_t start_ = 0;
};

// The first and the last record of a substream; `kind` 0x0005 starts the globals, 0x0010 a
// worksheet.
void bof(Stream& s, std::uint16_t kind);
void eof(Stream& s);

// A cell format (a style when `style`) of number format `format`, with a solid fill of palette
// index `fill_index` (0 for none) and thin borders when `border`.
void xf(Stream& s, std::uint16_t format, bool style, std::uint16_t fill_index, bool border);

// A visible worksheet's entry in the globals; its position is filled in later.
void boundsheet(Stream& g, const std::string& name);

// A number format of id `id`.
void write_format(Stream& s, std::uint16_t id, const char* code);

// Little-endian numbers at `at` in a record's bytes.
std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at);
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at);

// Fills in the positions of the sheets (BOUNDSHEET records at `offset_at`) that follow the
// globals written to `out`, with the sizes measured; returns where each starts.
std::vector<std::uint64_t> place_sheets(CompoundWriter& out,
                                        const std::vector<std::size_t>& offset_at,
                                        const std::vector<std::uint64_t>& sizes);

// Sheets are measured before they are written; a sheet that came out at another length than
// measured would leave every position after it wrong.
void check_position(const CompoundWriter& out, std::uint64_t expected);

} // namespace workbook::biff8
