/*
 * Reads the parts of a zip package through libzip and feeds XML parts to an XmlHandler, through
 * XmlScanner or, for other encodings, through expat. ZipPackage locates parts without regard to
 * case, so its constructor rejects a package whose names differ only in case. read streams a
 * part's inflated bytes to a sink under a size cap. Relationship parts are located with rels_part
 * and parsed into Relationship values, with targets resolved to package paths by resolve_part.
 * Structural faults become WorkbookError Damaged through damaged.
 */
#include "platform/workbook/containers/Package.h"
#include "platform/workbook/Encoding.h"

#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/xml/XmlScanner.h"

#include <exception>
#include <expat.h>
#include <unordered_set>
#include <vector>
#include <zip.h>

namespace workbook::detail {

namespace {

// Never returns, which scan_xml's switch relies on to avoid falling through.
[[noreturn]] void damaged(const std::string& what) {
    throw WorkbookError(ErrorKind::Damaged, "The workbook is damaged: " + what + ".");
}

// Drops a namespace prefix: 'x:row' gives 'row'; a name without a colon is returned whole.
std::string_view local_name(const char* name) {
    std::string_view n(name);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The code unit of an _xHHHH_ escape at text[i], or -1.
long x_escape_at(const std::string& text, std::size_t i) {
    // Needs seven characters, '_x', four hex digits of either case, and '_': '_x000D_' gives 13.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return -1;
    long value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char c = text[k];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// A handler's exception must not unwind through the parser's C frames: each callback keeps it,
// stops the parser, and parse_xml throws it again once the parser has returned.
struct ExpatContext {
    XmlHandler* handler;
    bool doctype = false;
    XML_Parser parser;
    std::exception_ptr failure;
};

// Once a failure is kept, later callbacks do nothing; handler->stop asks for a halt that is not an
// error, which parse_xml tells apart from a failure.
template <typename Call> void guarded(ExpatContext* ctx, Call call) {
    if (ctx->failure)
        return;
    try {
        call();
        if (ctx->handler->stop)
            XML_StopParser(ctx->parser, XML_FALSE);
    } catch (...) {
        ctx->failure = std::current_exception();
        XML_StopParser(ctx->parser, XML_FALSE);
    }
}

void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* ctx = static_cast<ExpatContext*>(data);
    guarded(ctx, [&] { ctx->handler->start(local_name(name), atts); });
}

void on_end(void* data, const XML_Char* name) {
    auto* ctx = static_cast<ExpatContext*>(data);
    guarded(ctx, [&] { ctx->handler->end(local_name(name)); });
}

void on_text(void* data, const XML_Char* s, int len) {
    auto* ctx = static_cast<ExpatContext*>(data);
    guarded(ctx, [&] { ctx->handler->text(s, static_cast<std::size_t>(len)); });
}

// Any document type declaration stops parsing at once, and parse_xml reports it as damage.
void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* ctx = static_cast<ExpatContext*>(data);
    ctx->doctype = true;
    XML_StopParser(ctx->parser, XML_FALSE);
}

} // namespace

ZipPackage::ZipPackage(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 libzip neither copies nor frees the buffer, so bytes must outlive the package;
    // on success the archive owns source, and it is freed here only when opening fails.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source)
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        damaged("its zip package cannot be opened");
    }
    zip_error_fini(&error);
    // The case-blind lookups in has and read would reach only one of two such parts, so the
    // package is refused.
    if (const auto twice = part_stored_twice(archive_)) {
        zip_discard(archive_);
        damaged("the part " + *twice + " is stored twice");
    }
}

// Folds ASCII letters to lower case and returns the stored name of the second of any two that then
// match; unnamed entries are skipped.
std::optional<std::string> part_stored_twice(zip* archive) {
    std::unordered_set<std::string> seen;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name)
            continue;
        std::string folded = name;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (!seen.insert(std::move(folded)).second)
            return name;
    }
    return std::nullopt;
}

ZipPackage::~ZipPackage() {
    zip_discard(archive_);
}

bool ZipPackage::has(const std::string& part) const {
    return zip_name_locate(archive_, part.c_str(), ZIP_FL_NOCASE) >= 0;
}

// The running total is checked before the chunk is passed on, so a sink never sees more than cap
// bytes; a sink returning false ends the read without error. The file is closed on every path,
// including damage thrown by the sink.
void ZipPackage::read(const std::string& part, std::size_t cap,
                      const std::function<bool(const char*, std::size_t)>& sink) const {
    const zip_int64_t index = zip_name_locate(archive_, part.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        damaged("the part " + part + " is missing");
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        damaged("the part " + part + " cannot be read");
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    try {
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
            if (n < 0)
                damaged("the part " + part + " cannot be inflated");
            if (n == 0)
                break;
            total += static_cast<std::size_t>(n);
            if (total > cap)
                damaged("the part " + part + " is too large");
            if (!sink(buffer.data(), static_cast<std::size_t>(n)))
                break;
        }
    } catch (...) {
        zip_fclose(file);
        throw;
    }
    zip_fclose(file);
}

std::string ZipPackage::read_all(const std::string& part, std::size_t cap) const {
    std::string out;
    read(part, cap, [&](const char* d, std::size_t n) {
        out.append(d, n);
        return true;
    });
    return out;
}

// A target starting with '/' starts from the root, others from source_part's folder; '..' drops a
// segment but never climbs above the root, and '.' and empty segments vanish. From
// 'xl/drawings/d.xml', '../media/a.png' gives 'xl/media/a.png'.
std::string resolve_part(std::string_view source_part, std::string_view target) {
    std::vector<std::string> segments;
    std::string_view rest = target;
    if (!target.empty() && target[0] == '/')
        rest.remove_prefix(1);
    else {
        const auto slash = source_part.rfind('/');
        if (slash != std::string_view::npos) {
            std::string_view folder = source_part.substr(0, slash);
            while (!folder.empty()) {
                const auto s = folder.find('/');
                segments.emplace_back(folder.substr(0, s));
                folder = s == std::string_view::npos ? std::string_view{} : folder.substr(s + 1);
            }
        }
    }
    while (!rest.empty()) {
        const auto s = rest.find('/');
        const std::string_view seg = rest.substr(0, s);
        if (seg == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!seg.empty() && seg != ".")
            segments.emplace_back(seg);
        rest = s == std::string_view::npos ? std::string_view{} : rest.substr(s + 1);
    }
    std::string out;
    for (const auto& seg : segments) {
        if (!out.empty())
            out += '/';
        out += seg;
    }
    return out;
}

// 'xl/workbook.xml' gives 'xl/_rels/workbook.xml.rels', and a part at the root, 'a.xml', gives
// '_rels/a.xml.rels'.
std::string rels_part(std::string_view part) {
    const auto slash = part.rfind('/');
    if (slash == std::string_view::npos)
        return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) +
           ".rels";
}

const char* attribute(const char** attributes, std::string_view name) {
    // Attributes come as name and value pairs ended by a null name; names match on their local
    // part, and a null list gives nullptr.
    for (const char** a = attributes; a && *a; a += 2)
        if (local_name(a[0]) == name)
            return a[1];
    return nullptr;
}

std::optional<Relationship> relationship_of(const char* id, const char* type, const char* target,
                                            const char* mode) {
    // Relationships missing Id, Type or Target, or with TargetMode External, are dropped; Type
    // keeps what follows its last '/', or the whole string when it has none, since npos + 1 is 0.
    if (!id || !type || !target || (mode && std::string_view(mode) == "External"))
        return std::nullopt;
    const std::string_view t(type);
    return Relationship{id, std::string(t.substr(t.rfind('/') + 1)), target};
}

std::vector<Relationship> read_relationships(const ZipPackage& package, std::string_view part) {
    struct Handler : XmlHandler {
        std::vector<Relationship> rels;
        void start(std::string_view name, const char** atts) override {
            if (name != "Relationship")
                return;
            if (auto r = relationship_of(attribute(atts, "Id"), attribute(atts, "Type"),
                                         attribute(atts, "Target"), attribute(atts, "TargetMode")))
                rels.push_back(std::move(*r));
        }
        void end(std::string_view) override {}
        void text(const char*, std::size_t) override {}
    } handler;
    const std::string rels = rels_part(part);
    // A part with no relationship part has no relationships, which is not damage.
    if (!package.has(rels))
        return {};
    parse_xml(package, rels, kMaxSmallPart, handler);
    // Targets resolve against the part itself, not against its file under _rels.
    for (auto& r : handler.rels)
        r.target = resolve_part(part, r.target);
    return handler.rels;
}

void parse_xml(const ZipPackage& package, const std::string& part, std::size_t cap,
               XmlHandler& handler) {
    // A null encoding lets expat follow the document's own declaration.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        throw std::bad_alloc();
    ExpatContext ctx{&handler, false, parser, nullptr};
    XML_SetUserData(parser, &ctx);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    bool finished = false;
    std::string failure;
    try {
        package.read(part, cap, [&](const char* data, std::size_t size) {
            // Any non-OK status sets finished, which also ends the read; a stop by guarded or
            // on_doctype makes XML_Parse report an error too.
            if (XML_Parse(parser, data, static_cast<int>(size), XML_FALSE) != XML_STATUS_OK)
                finished = true;
            return !finished;
        });
        // The final call with XML_TRUE lets expat report a document that ends early.
        if (!finished && XML_Parse(parser, "", 0, XML_TRUE) != XML_STATUS_OK)
            finished = true;
        // A handler's exception takes precedence, then a doctype; a parse error counts only when
        // the handler did not ask to stop.
        if (ctx.failure)
            std::rethrow_exception(ctx.failure);
        if (ctx.doctype)
            failure = "the part " + part + " holds a document type declaration";
        else if (finished && !handler.stop)
            failure = "the part " + part + " is not well-formed XML (" +
                      XML_ErrorString(XML_GetErrorCode(parser)) + ")";
    } catch (...) {
        XML_ParserFree(parser);
        throw;
    }
    XML_ParserFree(parser);
    if (!failure.empty())
        damaged(failure);
}

void scan_xml(const ZipPackage& package, const std::string& part, std::size_t cap,
              XmlHandler& handler) {
    try {
        // handler.stop ends feeding early, yet finish still runs; on OtherEncoding the part is
        // read again from its start and parsed by expat with the same handler.
        XmlScanner scanner(handler);
        package.read(part, cap, [&](const char* data, std::size_t size) {
            scanner.feed(data, size);
            return !handler.stop;
        });
        scanner.finish();
    } catch (const XmlScanError& e) {
        switch (e.kind()) {
        case XmlScanError::Kind::OtherEncoding:
            parse_xml(package, part, cap, handler);
            return;
        case XmlScanError::Kind::DocumentType:
            damaged("the part " + part + " holds a document type declaration");
        case XmlScanError::Kind::Malformed:
            damaged("the part " + part + " is not well-formed XML (" + e.what() + ")");
        }
    }
}

void decode_x_escapes(std::string& text) {
    // Skips the copy when no '_x' occurs at all.
    if (text.find("_x") == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const long unit = x_escape_at(text, i);
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        i += 7;
        std::uint32_t cp = static_cast<std::uint32_t>(unit);
        // A high surrogate escape followed by a low one joins them: '_xD83D__xDE00_' gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate of either kind becomes U+FFFD, and an
        // escape after an unpaired high one is decoded on its own.
        if (cp >= 0xD800 && cp < 0xDC00) {
            const long low = x_escape_at(text, i);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                i += 7;
            } else
                cp = 0xFFFD;
        } else if (cp >= 0xDC00 && cp < 0xE000)
            cp = 0xFFFD;
        append_utf8(out, cp);
    }
    text = std::move(out);
}

} // namespace workbook::detail
