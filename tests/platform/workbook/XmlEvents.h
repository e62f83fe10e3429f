#pragma once

#include "platform/workbook/xml/XmlScanner.h"

#include <expat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The events of an XML parse written out as one text, so that the streaming scanner can be
// compared with expat: starts with their attributes, ends, and character data (adjacent pieces
// joined, since the two parsers cut it in different places).

namespace xml_events {

class Recorder final : public workbook::detail::XmlHandler {
public:
    void start(std::string_view name, const char** atts) override {
        out += "\x01";
        out += name;
        for (const char** a = atts; *a; a += 2) {
            out += "\x02";
            out += a[0];
            out += "=";
            out += a[1];
        }
    }
    void end(std::string_view name) override {
        out += "\x03";
        out += name;
    }
    void text(const char* data, std::size_t size) override {
        if (!in_text_)
            out += "\x04";
        out.append(data, size);
        in_text_ = true;
    }
    // A text event right after another is the same run of character data.
    void mark() { in_text_ = false; }

    std::string out;

private:
    bool in_text_ = false;
};

// Forwards to a recorder and ends its text run at every start and end.
class Marking final : public workbook::detail::XmlHandler {
public:
    explicit Marking(Recorder& r) : r_(r) {}
    void start(std::string_view name, const char** atts) override {
        r_.mark();
        r_.start(name, atts);
    }
    void end(std::string_view name) override {
        r_.mark();
        r_.end(name);
    }
    void text(const char* data, std::size_t size) override { r_.text(data, size); }

private:
    Recorder& r_;
};

struct Outcome {
    bool ok = false;
    std::string events;                                  // when ok
    std::optional<workbook::detail::XmlScanError> error; // the scanner's error, when not ok
};

// Scans the document fed in pieces cut at the given ascending positions.
inline Outcome scan(std::string_view doc, const std::vector<std::size_t>& cuts = {}) {
    Recorder recorder;
    Marking handler(recorder);
    Outcome result;
    try {
        workbook::detail::XmlScanner scanner(handler);
        std::size_t at = 0;
        for (const std::size_t cut : cuts) {
            scanner.feed(doc.data() + at, cut - at);
            at = cut;
        }
        scanner.feed(doc.data() + at, doc.size() - at);
        scanner.finish();
        result.ok = true;
        result.events = std::move(recorder.out);
    } catch (const workbook::detail::XmlScanError& e) {
        result.error = e;
    }
    return result;
}

// Scans the document fed in pieces of `piece` bytes.
inline Outcome scan_in_pieces(std::string_view doc, std::size_t piece) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = piece; at < doc.size(); at += piece)
        cuts.push_back(at);
    return scan(doc, cuts);
}

// Expat without namespace processing, as the workbook readers set it up; a document type
// declaration counts as a failure.
inline Outcome expat(std::string_view doc) {
    struct Context {
        Recorder recorder;
        bool doctype = false;
    } ctx;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &ctx);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** atts) {
            auto& r = static_cast<Context*>(data)->recorder;
            std::string_view n(name);
            r.mark();
            r.start(n.substr(n.rfind(':') == std::string_view::npos ? 0 : n.rfind(':') + 1), atts);
        },
        [](void* data, const XML_Char* name) {
            auto& r = static_cast<Context*>(data)->recorder;
            std::string_view n(name);
            r.mark();
            r.end(n.substr(n.rfind(':') == std::string_view::npos ? 0 : n.rfind(':') + 1));
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
        static_cast<Context*>(data)->recorder.text(s, static_cast<std::size_t>(len));
    });
    XML_SetStartDoctypeDeclHandler(parser,
                                   [](void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                      int) { static_cast<Context*>(data)->doctype = true; });
    Outcome result;
    result.ok =
        XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK &&
        !ctx.doctype;
    XML_ParserFree(parser);
    if (result.ok)
        result.events = std::move(ctx.recorder.out);
    return result;
}

} // namespace xml_events
