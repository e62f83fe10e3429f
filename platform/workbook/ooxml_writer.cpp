/*
 * Writes a new spreadsheet package through libzip. The small parts are built as text up front,
 * while each sheet and the shared-string part are PartStreams that libzip pulls through
 * sheet_source during zip_close. Sheets number their texts in SharedStrings as they are read,
 * spilling entries to a temporary file, so the shared-string part is added after them and its
 * counts are final by the time it is read. Header styles are collected in Styles when each
 * SheetStream is built, before styles.xml is rendered. The streams, Styles and SharedStrings must
 * outlive zip_close, since libzip holds pointers to them.
 */
#include "platform/workbook/ooxml_writer.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/xml_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>
#include <zip.h>

namespace workbook {
namespace fs = std::filesystem;

namespace {

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kRelTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Cell formats of a new package: 0 default, 1 date, 2 date and time, then header styles.
constexpr int kDateXf = 1, kDateTimeXf = 2, kFirstHeaderXf = 3;

struct Styles {
    std::map<std::pair<std::int32_t, bool>, int> header_xfs; // (fill, border) -> xf
    std::vector<std::int32_t> fills;                         // fill rgb of fill id 2, 3, ...

    // Returns 0 for a style with no fill and no border. Each new (fill, border) pair gets the next
    // xf, so the first styled header gets 3, and each new fill colour gets the next fill id from
    // 2.
    int header_xf(const HeaderStyle& s) {
        if (s.fill_rgb < 0 && !s.thin_border)
            return 0;
        const auto key = std::make_pair(s.fill_rgb, s.thin_border);
        const auto it = header_xfs.find(key);
        if (it != header_xfs.end())
            return it->second;
        const int xf = kFirstHeaderXf + static_cast<int>(header_xfs.size());
        header_xfs.emplace(key, xf);
        if (s.fill_rgb >= 0 && std::find(fills.begin(), fills.end(), s.fill_rgb) == fills.end())
            fills.push_back(s.fill_rgb);
        return xf;
    }

    std::string xml() const {
        std::string out = kXmlHead;
        out += "<styleSheet xmlns=\"";
        out += kMainNs;
        // Custom format ids 164 and 165 are the ones the date and date-time xfs below refer to.
        out += "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
               "<numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\\ hh:mm:ss\"/></numFmts>"
               "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family "
               "val=\"2\"/></font></fonts>";
        out += "<fills count=\"" + std::to_string(2 + fills.size()) +
               "\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
               "patternType=\"gray125\"/></fill>";
        for (const auto rgb : fills) {
            char argb[9];
            // ARGB with full alpha. The buffer holds FF, six hex digits and the NUL, and snprintf
            // cuts anything longer.
            std::snprintf(argb, sizeof argb, "FF%06X", static_cast<unsigned>(rgb));
            out += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"";
            out += argb;
            out += "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
        }
        out += "</fills><borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/>"
               "</border><border><left style=\"thin\"><color auto=\"1\"/></left><right "
               "style=\"thin\"><color auto=\"1\"/></right><top style=\"thin\"><color "
               "auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/></bottom><diagonal/>"
               "</border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
               "borderId=\"0\"/></cellStyleXfs>";
        // Inverts the map so the xfs come out in number order; xf k sits at index k - 3.
        std::vector<std::pair<std::int32_t, bool>> by_xf(header_xfs.size());
        for (const auto& [key, xf] : header_xfs)
            by_xf[static_cast<std::size_t>(xf - kFirstHeaderXf)] = key;
        out += "<cellXfs count=\"" + std::to_string(kFirstHeaderXf + by_xf.size()) +
               "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
               "applyNumberFormat=\"1\"/><xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" "
               "borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
        for (const auto& [rgb, border] : by_xf) {
            // Fill ids 0 and 1 are the fixed none and gray125 fills, so colours start at 2 in the
            // order fills holds them.
            const auto fill =
                rgb < 0 ? 0 : 2 + (std::find(fills.begin(), fills.end(), rgb) - fills.begin());
            out += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"" + std::to_string(fill) +
                   "\" borderId=\"" + (border ? "1" : "0") + "\" xfId=\"0\"";
            if (rgb >= 0)
                out += " applyFill=\"1\"";
            if (border)
                out += " applyBorder=\"1\"";
            out += "/>";
        }
        out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
               "builtinId=\"0\"/></cellStyles></styleSheet>";
        return out;
    }
};

// The shared-string part, spilled to a temporary file as texts arrive. Recent short texts
// are looked up so repeated values share one entry; the lookup is bounded, so memory does not
// grow with the number of distinct texts.
class SharedStrings {
public:
    // Whatever the constructor returns with has a file, so the destructor's fclose always gets a
    // valid stream; tmpfile's file is removed when closed.
    SharedStrings() : file_(std::tmpfile()) {
        if (!file_)
            throw WriteError(WriteErrorKind::Io, std::string("Cannot create a temporary file: ") +
                                                     std::strerror(errno));
    }
    ~SharedStrings() { std::fclose(file_); }
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    // total_ counts every call, but only texts missing from the cache are written. Only texts up
    // to 64 bytes are cached, and the cache is emptied at 65536 entries. A repeated long text, or
    // one repeated after a clear, therefore gets a second entry, and unique_ counts entries
    // written rather than distinct texts.
    std::uint32_t add(const std::string& text) {
        ++total_;
        const bool cacheable = text.size() <= kMaxCachedLength;
        if (cacheable) {
            const auto it = cache_.find(text);
            if (it != cache_.end())
                return it->second;
        }
        const std::uint32_t id = unique_++;
        if (cacheable) {
            if (cache_.size() >= kMaxCached)
                cache_.clear();
            cache_.emplace(text, id);
        }
        // xml:space="preserve" keeps leading and trailing spaces of the text.
        pending_ += "<si><t xml:space=\"preserve\">";
        append_xml_text(pending_, text);
        pending_ += "</t></si>";
        // Spills once at least 64 KiB is pending, so the file is written in large pieces.
        if (pending_.size() >= (1u << 16))
            flush();
        return id;
    }

    // Must run before the file is read, or the last entries stay in pending_.
    void flush() {
        if (!pending_.empty() &&
            std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
            throw WriteError(WriteErrorKind::Io,
                             std::string("Cannot write a temporary file: ") + std::strerror(errno));
        pending_.clear();
    }

    std::FILE* file() const { return file_; }
    std::uint64_t total() const { return total_; }
    std::uint32_t unique() const { return unique_; }

private:
    static constexpr std::size_t kMaxCachedLength = 64, kMaxCached = 1u << 16;
    std::FILE* file_;
    std::string pending_;
    std::uint64_t total_ = 0;
    std::uint32_t unique_ = 0;
    std::unordered_map<std::string, std::uint32_t> cache_;
};

// Writes one c element for 0-based row and column, so row 0 is written as row 1. An empty cell is
// written only when it carries a header style. A date cell gets xf 1 when its number is a whole
// day and xf 2 otherwise, replacing any header style. A non-finite number becomes a #NUM! error.
void append_cell(std::string& out, std::uint32_t row, std::uint32_t column, const CellValue& cell,
                 int header_xf, SharedStrings& sst) {
    if (cell.kind == CellValue::Kind::Empty && header_xf == 0)
        return;
    out += "<c r=\"";
    append_column_name(out, column);
    out += std::to_string(row + 1);
    out += '"';
    int xf = header_xf;
    if (cell.kind == CellValue::Kind::DateTime)
        xf = cell.number == std::floor(cell.number) ? kDateXf : kDateTimeXf;
    if (xf != 0) {
        out += " s=\"";
        out += std::to_string(xf);
        out += '"';
    }
    switch (cell.kind) {
    case CellValue::Kind::Empty:
        out += "/>";
        return;
    case CellValue::Kind::Text:
        out += " t=\"s\"><v>";
        out += std::to_string(sst.add(cell.text));
        out += "</v></c>";
        return;
    case CellValue::Kind::Boolean:
        out += cell.number != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
        return;
    case CellValue::Kind::Number:
    case CellValue::Kind::DateTime:
        if (!std::isfinite(cell.number)) {
            out += " t=\"e\"><v>#NUM!</v></c>";
            return;
        }
        out += "><v>";
        append_number(out, cell.number);
        out += "</v></c>";
        return;
    }
}

// A part produced piece by piece while libzip reads it, so a sheet of a million rows never
// sits in memory.
class PartStream {
public:
    virtual ~PartStream() = default;
    virtual void open() = 0;

    // Calls refill whenever the buffer is used up, so it returns fewer than n bytes only at the
    // end, and 0 once done_ is set and the buffer is drained.
    std::size_t read(char* out, std::size_t n) {
        std::size_t written = 0;
        while (written < n) {
            if (pos_ == buffer_.size()) {
                if (done_)
                    break;
                buffer_.clear();
                pos_ = 0;
                refill();
            }
            const std::size_t k = std::min(n - written, buffer_.size() - pos_);
            std::memcpy(out + written, buffer_.data() + pos_, k);
            pos_ += k;
            written += k;
        }
        return written;
    }

protected:
    // Appends the next piece to buffer_; sets done_ after the last.
    virtual void refill() = 0;
    // Sets the first chunk and clears done_; open calls it before any read.
    void restart(std::string first) {
        buffer_ = std::move(first);
        pos_ = 0;
        done_ = false;
    }

    std::string buffer_;
    bool done_ = false;

private:
    std::size_t pos_ = 0;
};

// The shared-string part: its head with the counts, then the spilled entries.
class SharedStringStream : public PartStream {
public:
    explicit SharedStringStream(SharedStrings& sst) : sst_(sst) {}

    // Flushes pending entries and rewinds, so reading starts at the first entry. The counts in the
    // head are final only because every sheet was read first.
    void open() override {
        sst_.flush();
        std::fflush(sst_.file());
        std::rewind(sst_.file());
        restart(std::string(kXmlHead) + "<sst xmlns=\"" + kMainNs + "\" count=\"" +
                std::to_string(sst_.total()) + "\" uniqueCount=\"" + std::to_string(sst_.unique()) +
                "\">");
    }

private:
    // Reads the spill in 64 KiB chunks; a read of 0 bytes ends the part with the closing tag.
    void refill() override {
        buffer_.resize(1u << 16);
        const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), sst_.file());
        buffer_.resize(n);
        if (n == 0) {
            buffer_ = "</sst>";
            done_ = true;
        }
    }

    SharedStrings& sst_;
};

// The XML of one new sheet.
class SheetStream : public PartStream {
public:
    SheetStream(const NewSheet& sheet, Styles& styles, SharedStrings& sst)
        : sheet_(sheet), sst_(sst) {
        head_ = kXmlHead;
        head_ += "<worksheet xmlns=\"";
        head_ += kMainNs;
        head_ += "\" xmlns:r=\"";
        head_ += kRelNs;
        head_ += "\"><dimension ref=\"A1";
        // The range is just A1 for a sheet with no columns, or with one column and no rows.
        // Otherwise it ends at the last column and at row rows.size() + 1, the number the last
        // data row gets, since data rows are written from row 2.
        if (sheet.column_count > 0 && (sheet.column_count > 1 || sheet.rows.size() > 0)) {
            head_ += ':';
            append_column_name(head_, sheet.column_count - 1);
            head_ += std::to_string(sheet.rows.size() + 1);
        }
        head_ += "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                 "<sheetFormatPr defaultRowHeight=\"15\"/>";
        if (!sheet.widths.empty()) {
            head_ += "<cols>";
            for (const auto& [column, width] : sheet.widths) {
                // Columns are 0-based in widths and 1-based in the XML.
                head_ += "<col min=\"" + std::to_string(column + 1) + "\" max=\"" +
                         std::to_string(column + 1) + "\" width=\"";
                append_number(head_, width);
                head_ += "\" customWidth=\"1\"/>";
            }
            head_ += "</cols>";
        }
        head_ += "<sheetData>";
        if (!sheet.header.empty()) {
            for (std::uint32_t j = 0; j < sheet.header.size(); ++j) {
                // Header styles are looked up here in the constructor, so Styles is complete
                // before styles.xml is rendered. A header with no style entry gets xf 0.
                const int xf =
                    j < sheet.header_style.size() ? styles.header_xf(sheet.header_style[j]) : 0;
                // An empty header text becomes an empty cell, which append_cell drops unless it is
                // styled.
                header_.push_back(sheet.header[j].empty() ? CellValue::empty()
                                                          : CellValue::of(sheet.header[j]));
                header_xfs_.push_back(xf);
            }
        }
    }

    // Texts get their shared-string numbers here, as libzip reads the sheet; the shared-string
    // part is read after every sheet.
    void open() override {
        // A second pass would number the texts again.
        if (reader_)
            throw WriteError(WriteErrorKind::Io, "A sheet part was read twice.");
        reader_.emplace(sheet_.rows);
        std::string first = head_;
        if (!header_.empty()) {
            first += "<row r=\"1\">";
            for (std::uint32_t j = 0; j < header_.size(); ++j)
                append_cell(first, 0, j, header_[j], header_xfs_[j], sst_);
            first += "</row>";
        }
        restart(std::move(first));
        // Data rows take index 1 on and are written from row 2, whether or not a header row was
        // written.
        row_ = 1;
    }

private:
    void refill() override {
        // Appends whole rows until the buffer reaches 64 KiB, so a chunk may run past that by one
        // row.
        while (buffer_.size() < (1u << 16)) {
            if (!reader_->next(cells_)) {
                buffer_ += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                           "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
                done_ = true;
                return;
            }
            buffer_ += "<row r=\"";
            buffer_ += std::to_string(row_ + 1);
            buffer_ += "\">";
            for (std::uint32_t j = 0; j < cells_.size(); ++j)
                append_cell(buffer_, row_, j, cells_[j], 0, sst_);
            buffer_ += "</row>";
            ++row_;
        }
    }

    const NewSheet& sheet_;
    SharedStrings& sst_;
    std::string head_;
    std::vector<CellValue> header_;
    std::vector<int> header_xfs_;
    std::uint32_t row_ = 1;
    std::optional<RowSpill::Reader> reader_;
    std::vector<CellValue> cells_;
};

// libzip's callback for a PartStream. Exceptions must not cross into the C library, so failures
// become -1, and ZIP_SOURCE_ERROR reports them as ZIP_ER_READ. STAT fills in only the time, so
// libzip reads the part until a read returns 0.
zip_int64_t sheet_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* stream = static_cast<PartStream*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        try {
            stream->open();
        } catch (const std::exception&) {
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ:
        try {
            return static_cast<zip_int64_t>(stream->read(static_cast<char*>(data), len));
        } catch (const std::exception&) {
            return -1;
        }
    // Close does nothing, so a second OPEN calls open again, which a SheetStream refuses.
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->mtime = std::time(nullptr);
        st->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: {
        auto* err = static_cast<int*>(data);
        err[0] = ZIP_ER_READ;
        err[1] = 0;
        return 2 * sizeof(int);
    }
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // libzip sends only the commands in this bitmap; any other returns -1.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

[[noreturn]] void fail_zip(zip_t* za, const std::string& what) {
    throw WriteError(WriteErrorKind::Io, what + ": " + zip_strerror(za));
}

class PackageWriter {
public:
    explicit PackageWriter(const fs::path& file) {
        int err = 0;
        // Creates or truncates the file. On failure the libzip error code is turned into a
        // message.
        za_ = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!za_) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            const std::string msg = zip_error_strerror(&e);
            zip_error_fini(&e);
            throw WriteError(WriteErrorKind::Io, "Cannot write " + file.string() + ": " + msg);
        }
    }
    // An archive that was never closed, as after an exception, is discarded without being written.
    ~PackageWriter() {
        if (za_)
            zip_discard(za_);
    }

    void add_text(const std::string& name, std::string text) {
        texts_.push_back(std::move(text));
        // With freep 0 libzip reads the buffer at zip_close but does not free it, so texts_ must
        // keep it until then.
        zip_source_t* src = zip_source_buffer(za_, texts_.back().data(), texts_.back().size(), 0);
        add(name, src);
    }

    void add_stream(const std::string& name, PartStream& stream) {
        zip_source_t* src = zip_source_function(za_, sheet_source, &stream);
        add(name, src);
    }

    // zip_close reads every source and writes the archive. On failure za_ stays set, so the
    // destructor discards it.
    void close() {
        if (zip_close(za_) != 0)
            fail_zip(za_, "Cannot write the workbook");
        za_ = nullptr;
    }

private:
    void add(const std::string& name, zip_source_t* src) {
        if (!src)
            fail_zip(za_, "Cannot add " + name);
        const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        // libzip takes the source only when zip_file_add succeeds, so it is freed here on failure.
        if (idx < 0) {
            zip_source_free(src);
            fail_zip(za_, "Cannot add " + name);
        }
        // Deflate at level 1.
        zip_set_file_compression(za_, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    }

    zip_t* za_ = nullptr;
    std::list<std::string> texts_; // buffers stay put until zip_close has read them
};

// Picks the main part's content type from the extension, case as given; any other extension gets
// the plain workbook type.
std::string main_content_type(const fs::path& name) {
    const std::string ext = name.extension().string();
    if (ext == ".xlsm")
        return "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    if (ext == ".xltx")
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
    if (ext == ".xltm")
        return "application/vnd.ms-excel.template.macroEnabled.main+xml";
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
}

} // namespace

void write_new_ooxml(const fs::path& file, const fs::path& name_for_type,
                     const std::vector<const NewSheet*>& sheets) {
    Styles styles;
    SharedStrings sst;
    // A list, so each stream's address, handed to libzip, stays fixed as more streams are added.
    std::list<SheetStream> streams;
    for (const NewSheet* s : sheets)
        streams.emplace_back(*s, styles, sst);
    SharedStringStream sst_stream(sst);

    // Declared after the streams and SharedStrings, so on an exception it is destroyed, and the
    // archive discarded, before the state its sources point to.
    PackageWriter pkg(file);
    std::string types = kXmlHead;
    types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"";
    types += main_content_type(name_for_type);
    types +=
        "\"/><Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    for (std::size_t i = 1; i <= sheets.size(); ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
                 ".xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += "</Types>";
    pkg.add_text("[Content_Types].xml", std::move(types));

    pkg.add_text("_rels/.rels",
                 std::string(kXmlHead) + "<Relationships xmlns=\"" + kPkgRelNs +
                     "\"><Relationship Id=\"rId1\" Type=\"" + kRelTypeBase +
                     "officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" "
                     "Type=\"" +
                     kRelTypeBase +
                     "extended-properties\" "
                     "Target=\"docProps/app.xml\"/></Relationships>");

    std::string app = kXmlHead;
    app += "<Properties "
           "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Tabulon</Application><HeadingPairs><vt:vector size=\"2\" "
           "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
           "<vt:variant><vt:i4>" +
           std::to_string(sheets.size()) +
           "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
           std::to_string(sheets.size()) + "\" baseType=\"lpstr\">";
    for (const NewSheet* s : sheets) {
        app += "<vt:lpstr>";
        append_xml_text(app, s->name);
        app += "</vt:lpstr>";
    }
    app += "</vt:vector></TitlesOfParts></Properties>";
    pkg.add_text("docProps/app.xml", std::move(app));

    std::string book = kXmlHead;
    book += "<workbook xmlns=\"";
    book += kMainNs;
    book += "\" xmlns:r=\"";
    book += kRelNs;
    book += "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    std::string rels = std::string(kXmlHead) + "<Relationships xmlns=\"" + kPkgRelNs + "\">";
    // Sheets take relationship ids rId1 to rIdN, matching sheetN.xml; styles and shared strings
    // take the next two ids.
    for (std::size_t i = 1; i <= sheets.size(); ++i) {
        book += "<sheet name=\"";
        append_xml_text(book, sheets[i - 1]->name);
        book += "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" + std::to_string(i) + "\"/>";
        rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + kRelTypeBase +
                "worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
    }
    book += "</sheets></workbook>";
    rels += "<Relationship Id=\"rId" + std::to_string(sheets.size() + 1) + "\" Type=\"" +
            kRelTypeBase + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId" +
            std::to_string(sheets.size() + 2) + "\" Type=\"" + kRelTypeBase +
            "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    pkg.add_text("xl/workbook.xml", std::move(book));
    pkg.add_text("xl/_rels/workbook.xml.rels", std::move(rels));

    std::size_t i = 1;
    // Sheet parts are numbered in the same order as the Overrides, workbook entries and
    // relationships above.
    for (auto& stream : streams)
        pkg.add_stream("xl/worksheets/sheet" + std::to_string(i++) + ".xml", stream);
    // Read after the sheets, which fill it.
    pkg.add_stream("xl/sharedStrings.xml", sst_stream);
    // The styles are complete once every sheet's header formats were looked up.
    pkg.add_text("xl/styles.xml", styles.xml());
    pkg.close();
}

} // namespace workbook
