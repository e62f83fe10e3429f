#pragma once

#include "platform/workbook/containers/Package.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A streaming XML scanner for the large parts of a package (sheets, shared strings). It reads
// UTF-8 documents without a document type declaration, which is what those parts are, and
// reports the events an expat parser without namespace processing reports: element starts with
// their attributes (entity and character references decoded, white space in values turned into
// blanks), element ends, and character data with line ends normalized to LF; CDATA sections are
// character data; comments and processing instructions are skipped. The document may arrive in
// pieces of any size: a tag or reference cut by a piece boundary is completed from the next
// piece, and no single tag may exceed kMaxXmlToken bytes, so memory stays bounded.

namespace workbook::detail {

inline constexpr std::size_t kMaxXmlToken = 4u << 20;

class XmlScanError : public std::runtime_error {
public:
    enum class Kind {
        Malformed,     // not well-formed; what() describes the fault
        DocumentType,  // the document has a document type declaration
        OtherEncoding, // not UTF-8: raised before any event, so another parser can take over
    };
    XmlScanError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class XmlScanner {
public:
    explicit XmlScanner(XmlHandler& handler) : handler_(handler) {}
    // A scanner for a later stretch of the document that `at` scans, as if it went on where
    // `at` stands: inside the same elements. `at` must stand between tokens inside the document
    // element.
    XmlScanner(XmlHandler& handler, const XmlScanner& at);

    // Whether the bytes fed so far end between two tokens, leaving nothing unfinished.
    bool between_tokens() const { return carry_.empty(); }
    // Whether this scanner stands inside the same open elements as `other`.
    bool inside_same_elements(const XmlScanner& other) const {
        return place_ == other.place_ && open_starts_ == other.open_starts_ && open_ == other.open_;
    }
    // The qualified names of the open elements, outermost first.
    std::vector<std::string_view> open_elements() const;

    // Scans the next piece of the document. Throws XmlScanError. Once the handler sets stop,
    // further pieces are ignored.
    void feed(const char* data, std::size_t size);
    // While the handler takes an element's start or end: where its tag begins (at its "<") and
    // ends (past its ">"), in bytes from the first byte fed. The tag of an empty element is
    // both its start and its end.
    std::uint64_t tag_begin() const { return tag_begin_; }
    std::uint64_t tag_end() const { return tag_end_; }
    // The document is complete: throws XmlScanError when it ends inside a token or element.
    void finish();

private:
    enum class Place : std::uint8_t { Start, Prolog, Inside, Epilog };
    enum class Step : std::uint8_t { Done, Incomplete };

    // Scans [begin, end), the bytes from the first not yet consumed on; returns the number of
    // bytes consumed (all but an unfinished token).
    std::size_t scan(const char* begin, const char* end);
    std::size_t scan_tokens(const char* begin, const char* end);
    // Notes where the tag from p to q stands in the document.
    void place_tag(const char* p, const char* q) {
        tag_begin_ = scan_base_ + static_cast<std::uint64_t>(p - scan_begin_);
        tag_end_ = scan_base_ + static_cast<std::uint64_t>(q - scan_begin_);
    }
    // Keeps the carried bytes from `used` on as an unfinished token.
    void keep_unfinished(std::size_t used);
    Step text(const char*& p, const char* end);
    Step outside_text(const char*& p, const char* end);
    // Decodes the reference at p into out (at most 4 bytes), moving both on.
    Step reference(const char*& p, const char* end, char*& out);
    Step markup(const char*& p, const char* end);
    Step start_tag(const char*& p, const char* end);
    Step end_tag(const char*& p, const char* end);
    Step processing_instruction(const char*& p, const char* end);
    Step declaration(const char*& p, const char* end);
    // Delivers a run of character data whose bytes are known complete (CDATA content).
    void checked_text(const char* begin, const char* end);
    void deliver(const char* data, std::size_t size);

    XmlHandler& handler_;
    Place place_ = Place::Start;
    bool at_start_ = true;                 // nothing but a byte order mark seen yet
    std::string carry_;                    // an unfinished token from the previous piece
    std::size_t rescan_at_ = 0;            // carry size from which it is worth scanning again
    std::string open_;                     // names of the open elements, one after the other
    std::vector<std::size_t> open_starts_; // where each name starts in open_
    std::vector<char> scratch_;            // names and decoded values of the current start tag
    std::vector<std::size_t> att_offsets_;
    std::vector<const char*> atts_;
    std::uint64_t consumed_ = 0;       // bytes of the document consumed so far
    const char* scan_begin_ = nullptr; // the bytes being scanned, which start at
    std::uint64_t scan_base_ = 0;      // this place in the document
    std::uint64_t tag_begin_ = 0, tag_end_ = 0;
};

} // namespace workbook::detail
