/*
 * Turns a UTF-8 XML document that arrives in pieces into start, end and text events on an
 * XmlHandler, rejecting what is not well-formed. feed hands each piece to scan and scan_tokens,
 * which loop over markup, text and outside_text; each step consumes one token or returns
 * Incomplete when the bytes end inside it, and the unconsumed tail waits in carry_ until later
 * pieces complete it. place_ tracks whether scanning is before, inside or after the document
 * element, while open_ and open_starts_ form the stack of open element names that end tags are
 * matched against. start_tag decodes attribute names and values into scratch_ and hands the
 * handler a null-terminated array of pointers into it. finish must follow the last feed so that a
 * document cut short is reported.
 */
#include "platform/workbook/xml/XmlScanner.h"

#include "platform/workbook/Encoding.h"

#include <array>
#include <cstring>
#include <string_view>

namespace workbook::detail {

namespace {

// Bit flags combined per byte value in kClass, so one table lookup tells whether a byte can be
// passed through unchanged, and whether it can start or continue a name.
enum : std::uint8_t {
    kPlain = 1,     // character data that needs no attention
    kAttr = 2,      // attribute value bytes that need no attention
    kNameStart = 4, // may start a name (bytes from 0x80 on are checked as UTF-8)
    kName = 8,      // may continue a name
    kSpace = 16,
};

// Built at compile time. Bytes below 0x20 other than tab, LF and CR get no flag at all, so every
// scanning loop stops on them and rejects them.
constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0x20; c < 0x80; ++c)
        t[c] = kPlain | kAttr;
    // '<' and '&' end a fast run both in character data and in attribute values.
    t['<'] = t['&'] = 0;
    // ']' is plain inside attribute values but not in character data, where text must check for
    // "]]>".
    t[']'] = kAttr;
    // Tab and LF pass through in character data but not in attribute values, where they become
    // blanks; CR stays out of both classes because both paths turn it into LF or a blank.
    t['\t'] = t['\n'] = kPlain;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] |= kNameStart | kName, t[c + 32] |= kNameStart | kName;
    for (int c = '0'; c <= '9'; ++c)
        t[c] |= kName;
    t['_'] |= kNameStart | kName;
    t[':'] |= kNameStart | kName;
    t['-'] |= kName;
    t['.'] |= kName;
    // Every byte from 0x80 on counts as a name byte here and loses the plain flags, so text and
    // attribute values send it to utf8_sequence and skip_name validates it afterwards.
    for (int c = 0x80; c < 0x100; ++c)
        t[c] = kNameStart | kName;
    t[' '] |= kSpace;
    t['\t'] |= kSpace;
    t['\n'] |= kSpace;
    t['\r'] |= kSpace;
    return t;
}

constexpr auto kClass = make_classes();

// Gives 0 to 255 whether char is signed or not, so the value can index kClass.
unsigned byte(char c) {
    return static_cast<unsigned char>(c);
}

bool is_space(char c) {
    return kClass[byte(c)] & kSpace;
}

[[noreturn]] void malformed(const char* what) {
    throw XmlScanError(XmlScanError::Kind::Malformed, what);
}

// Length of the UTF-8 sequence at p (a byte from 0x80 on): 2 to 4; 0 when the bytes up to end
// are the start of a valid sequence; -1 when invalid (overlong, a surrogate, past U+10FFFF, or
// U+FFFE and U+FFFF, which are not XML characters).
int utf8_sequence(const char* p, const char* end) {
    // Below 0xC2 are continuation bytes and the leads 0xC0 and 0xC1, which could only start
    // overlong two-byte forms.
    const unsigned c = byte(p[0]);
    int n = 0;
    // Bounds for the second byte only, narrowed for lead bytes where the plain continuation range
    // would let through a forbidden value.
    unsigned low = 0x80, high = 0xBF;
    if (c < 0xC2)
        return -1;
    if (c < 0xE0)
        n = 2;
    else if (c < 0xF0) {
        n = 3;
        // After 0xE0 the second byte must be at least 0xA0, which excludes overlong forms; after
        // 0xED it may be at most 0x9F, which excludes the surrogates U+D800 to U+DFFF.
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c < 0xF5) {
        n = 4;
        // After 0xF0 the second byte must be at least 0x90, which excludes overlong forms; after
        // 0xF4 it may be at most 0x8F, which caps the code point at U+10FFFF.
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else
        return -1;
    // A sequence cut by end gives 0 as soon as the first missing byte is reached, so valid bytes
    // waiting for the rest of their sequence are not reported as invalid.
    for (int i = 1; i < n; ++i) {
        if (p + i >= end)
            return 0;
        const unsigned b = byte(p[i]);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return -1;
    }
    // EF BF BE and EF BF BF are U+FFFE and U+FFFF. This is reached only when n is 3 and both
    // continuation bytes passed the loop, so p[1] and p[2] exist.
    if (c == 0xEF && byte(p[1]) == 0xBF && byte(p[2]) >= 0xBE)
        return -1;
    return n;
}

// Used for numeric character references, whose code point is known. Literal bytes are judged
// instead by kClass and utf8_sequence.
bool is_xml_char(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp < 0xD800) ||
           (cp >= 0xE000 && cp < 0xFFFE) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The handler receives names without their prefix: "x:row" gives "row", and the text after the
// last colon is kept.
std::string_view local_name(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Position of the first `what` in [p, end), or nullptr.
const char* find(const char* p, const char* end, std::string_view what) {
    const void* at = memmem(p, static_cast<std::size_t>(end - p), what.data(), what.size());
    return static_cast<const char*>(at);
}

// Short lets a caller wait for more bytes instead of rejecting, for example, "<!-" that ends a
// piece.
enum class Prefix { No, Yes, Short };

// Whether [p, end) starts with `what`; Short when it holds only a beginning of it.
Prefix starts_with(const char* p, const char* end, std::string_view what) {
    // Only the bytes present are compared: "<![CD" at the end of the bytes gives Short against
    // "<![CDATA[", while "<!x" gives No.
    const std::size_t have = std::min(what.size(), static_cast<std::size_t>(end - p));
    if (std::memcmp(p, what.data(), have) != 0)
        return Prefix::No;
    return have == what.size() ? Prefix::Yes : Prefix::Short;
}

// Checks the content of an XML declaration (between "<?xml" and "?>"). A UTF-8 or US-ASCII
// document goes on; another encoding, or a declaration other than the plain form this scanner
// takes apart, raises OtherEncoding, so that expat reads the document and judges it.
void check_declaration(std::string_view decl) {
    // Anything this function does not accept raises OtherEncoding, never Malformed.
    const auto other = [] {
        throw XmlScanError(XmlScanError::Kind::OtherEncoding, "not a UTF-8 document");
    };
    // stage enforces the order version, encoding, standalone. The encoding may be left out,
    // because standalone is accepted at stage 1.
    int stage = 0; // 1 after the version, 2 after the encoding, 3 after standalone
    std::size_t i = 0;
    while (true) {
        const std::size_t gap = i;
        while (i < decl.size() && is_space(decl[i]))
            ++i;
        if (i == decl.size())
            break;
        // Every pseudo-attribute must be preceded by at least one white-space byte, including the
        // first one right after "xml".
        if (i == gap)
            other();
        const std::size_t name = i;
        // Keys take lowercase letters only; any other byte leaves a key that matches none of the
        // three names and ends in other().
        while (i < decl.size() && decl[i] >= 'a' && decl[i] <= 'z')
            ++i;
        const std::string_view key = decl.substr(name, i - name);
        while (i < decl.size() && is_space(decl[i]))
            ++i;
        if (i == decl.size() || decl[i] != '=')
            other();
        ++i;
        while (i < decl.size() && is_space(decl[i]))
            ++i;
        if (i == decl.size() || (decl[i] != '"' && decl[i] != '\''))
            other();
        // The value ends at the next quote of the same kind that opened it.
        const std::size_t close = decl.find(decl[i], i + 1);
        if (close == std::string_view::npos)
            other();
        const std::string_view value = decl.substr(i + 1, close - i - 1);
        i = close + 1;
        // Only the encoding is compared without regard to case; version and standalone must match
        // exactly.
        std::string lower(value);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        // For example, version="1.0" encoding="UTF-8" standalone="yes" goes through stages 0, 1, 2
        // and 3, while a second standalone, or an encoding after standalone, fails.
        if (key == "version" && stage == 0 && value == "1.0")
            stage = 1;
        else if (key == "encoding" && stage == 1 && (lower == "utf-8" || lower == "us-ascii"))
            stage = 2;
        else if (key == "standalone" && (stage == 1 || stage == 2) &&
                 (value == "yes" || value == "no"))
            stage = 3;
        else
            other();
    }
    // A declaration without a version, an empty one included, is left to another parser.
    if (stage == 0)
        other();
}

} // namespace

// Takes over only the place and the element stack. Carried bytes and the consumed count start
// afresh, so tag positions count from the first byte fed to this scanner, and at_start_ is false,
// so an XML declaration is rejected as misplaced.
XmlScanner::XmlScanner(XmlHandler& handler, const XmlScanner& at)
    : handler_(handler), place_(at.place_), at_start_(false), open_(at.open_),
      open_starts_(at.open_starts_) {}

// Each name runs from its start to the next start, or to the end of open_. The views point into
// open_ and go stale once it changes.
std::vector<std::string_view> XmlScanner::open_elements() const {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < open_starts_.size(); ++i) {
        const std::size_t end = i + 1 < open_starts_.size() ? open_starts_[i + 1] : open_.size();
        names.push_back(std::string_view(open_).substr(open_starts_[i], end - open_starts_[i]));
    }
    return names;
}

void XmlScanner::feed(const char* data, std::size_t size) {
    std::size_t taken = 0;
    // An unfinished token is completed in the carry buffer, taking the piece's bytes in
    // portions that at least double the buffer, and scanned again only once it has doubled
    // since it was last found unfinished, so a long token costs linear time. Once the carried
    // bytes are consumed, scanning goes on in the piece itself.
    while (!carry_.empty() && taken < size && !handler_.stop) {
        const std::size_t old = carry_.size();
        // Takes at least as many bytes as are already carried, and never fewer than 64, limited by
        // what is left of the piece. A 100-byte carry takes 100 more, for example.
        const std::size_t more = std::min(size - taken, std::max<std::size_t>(old, 64));
        carry_.append(data + taken, more);
        taken += more;
        // Below rescan_at_, scanning again would most likely find the same token still unfinished,
        // so more bytes are gathered first.
        if (carry_.size() < rescan_at_)
            continue;
        const std::size_t used = scan(carry_.data(), carry_.data() + carry_.size());
        // Once the consumed bytes reach past the old carry, the rest lies in the piece too, so
        // taken steps back to match. With old 10, more 64 and used 30, taken drops by 44, and
        // scanning resumes 20 bytes into the bytes this round took from the piece.
        if (used >= old) {
            taken -= old + more - used;
            carry_.clear();
        } else
            keep_unfinished(used);
    }
    // The loop either emptied the carry or used up the whole piece into it, or the handler stopped
    // the scan.
    if (!carry_.empty() || taken == size || handler_.stop)
        return;
    // Scans the piece in place without copying. The unconsumed tail, possibly empty, becomes the
    // carry.
    const std::size_t used = scan(data + taken, data + size);
    carry_.assign(data + taken + used, size - taken - used);
    keep_unfinished(0);
}

void XmlScanner::keep_unfinished(std::size_t used) {
    carry_.erase(0, used);
    // Bounds memory: a single token longer than the limit is rejected, not buffered.
    if (carry_.size() > kMaxXmlToken)
        malformed("a tag, comment or CDATA section is too long");
    // The next scan waits until the carry has doubled. The cap of the limit plus one makes sure a
    // token that reaches the limit is scanned once more, so it either completes or is rejected.
    rescan_at_ = std::min(2 * carry_.size(), kMaxXmlToken + 1);
}

void XmlScanner::finish() {
    // One last scan of the carry, whatever rescan_at_ says, since no more bytes will come.
    if (!carry_.empty() && !handler_.stop)
        carry_.erase(0, scan(carry_.data(), carry_.data() + carry_.size()));
    // A stop set by the handler ends the document early without any further checks.
    if (handler_.stop)
        return;
    if (!carry_.empty())
        malformed("the document ends inside a token");
    // Start or Prolog means no document element was found; Inside means elements are still open.
    if (place_ != Place::Epilog)
        malformed(open_starts_.empty() ? "no element found"
                                       : "the document ends inside an element");
}

// Notes where the bytes begin and how much of the document came before them, so that place_tag can
// turn pointers into document offsets. With 1000 bytes consumed and a tag 5 bytes into begin,
// tag_begin is 1005.
std::size_t XmlScanner::scan(const char* begin, const char* end) {
    scan_begin_ = begin;
    scan_base_ = consumed_;
    const std::size_t used = scan_tokens(begin, end);
    consumed_ += used;
    return used;
}

std::size_t XmlScanner::scan_tokens(const char* begin, const char* end) {
    const char* p = begin;
    // The first two bytes are enough to tell a UTF-8 document from one in another encoding.
    if (place_ == Place::Start) {
        if (p == end)
            return 0;
        const unsigned c = byte(*p);
        if (end - p < 2)
            return 0;
        // A NUL among the first two bytes, or a lead byte FE or FF, points to a UTF-16 or UTF-32
        // document. It is raised before any event, so another parser can take over.
        if (c == 0 || c == 0xFE || c == 0xFF || p[1] == 0)
            throw XmlScanError(XmlScanError::Kind::OtherEncoding, "not a UTF-8 document");
        // A leading EF must begin the UTF-8 byte order mark EF BB BF, which is skipped.
        if (c == 0xEF) {
            const Prefix bom = starts_with(p, end, "\xEF\xBB\xBF");
            if (bom == Prefix::Short)
                return 0;
            if (bom == Prefix::No)
                malformed("invalid UTF-8");
            p += 3;
        }
        place_ = Place::Prolog;
    }
    // Each step either consumes a whole token, or leaves p at the first byte it could not finish
    // and returns Incomplete.
    while (p < end && !handler_.stop) {
        Step step;
        if (*p == '<')
            step = markup(p, end);
        else if (place_ == Place::Inside)
            step = text(p, end);
        else
            step = outside_text(p, end);
        if (step == Step::Incomplete)
            break;
        // Cleared only after a complete token, so an XML declaration is accepted only as the very
        // first token, even if a piece boundary cuts it. White space before it already makes it
        // misplaced.
        at_start_ = false;
    }
    return static_cast<std::size_t>(p - begin);
}

// Plain bytes are delivered straight from the input as runs. A run is split at '&' and CR, which
// are delivered as their replacements.
XmlScanner::Step XmlScanner::text(const char*& p, const char* end) {
    const char* run = p;
    Step step = Step::Done;
    while (p < end) {
        const unsigned c = byte(*p);
        if (kClass[c] & kPlain) {
            ++p;
            continue;
        }
        if (c == '<')
            break;
        // When n is 0, a multibyte sequence is cut by the end of the bytes: the run before it is
        // delivered and the rest waits for the next piece.
        if (c >= 0x80) {
            const int n = utf8_sequence(p, end);
            if (n < 0)
                malformed("invalid UTF-8");
            if (n == 0) {
                step = Step::Incomplete;
                break;
            }
            p += n;
            continue;
        }
        if (c == ']') {
            // Up to two more bytes are needed to rule out "]]>", so a "]" or "]]" at the very end
            // waits.
            if (p + 1 == end || (p[1] == ']' && p + 2 == end)) {
                step = Step::Incomplete;
                break;
            }
            if (p[1] == ']' && p[2] == '>')
                malformed("\"]]>\" in character data");
            ++p;
            continue;
        }
        // What is left are control bytes below 0x20 other than tab and LF.
        if (c != '&' && c != '\r')
            malformed("invalid character");
        // The run before the replacement is delivered first, so the handler gets the text in
        // order.
        if (p > run)
            deliver(run, static_cast<std::size_t>(p - run));
        if (c == '&') {
            char decoded[4];
            char* out = decoded;
            // p still points at '&' and the run before it is already delivered, so the scan
            // resumes at the reference.
            if (reference(p, end, out) == Step::Incomplete)
                return Step::Incomplete;
            deliver(decoded, static_cast<std::size_t>(out - decoded));
        } else {
            // A CR at the end of the bytes waits for the next one; otherwise a CRLF split between
            // two pieces would give two LFs.
            if (p + 1 == end)
                return Step::Incomplete;
            // CR and CRLF both become a single LF.
            deliver("\n", 1);
            p += p[1] == '\n' ? 2 : 1;
        }
        run = p;
    }
    if (p > run)
        deliver(run, static_cast<std::size_t>(p - run));
    return step;
}

// Before and after the document element, only white space may come between tokens.
XmlScanner::Step XmlScanner::outside_text(const char*& p, const char* end) {
    for (; p < end && *p != '<'; ++p)
        if (!is_space(*p))
            malformed(place_ == Place::Epilog ? "junk after the document element"
                                              : "text before the document element");
    return Step::Done;
}

XmlScanner::Step XmlScanner::reference(const char*& p, const char* end, char*& out) {
    const char* q = p + 1;
    // Collects ASCII name bytes and '#' up to ';'. An unterminated reference keeps the token open,
    // so the carry limit bounds it.
    while (q < end && *q != ';') {
        if (!(kClass[byte(*q)] & kName) || byte(*q) >= 0x80)
            if (*q != '#')
                malformed("malformed reference");
        ++q;
    }
    if (q == end)
        return Step::Incomplete;
    const std::string_view name(p + 1, static_cast<std::size_t>(q - p - 1));
    std::uint32_t cp = 0;
    // Only the five predefined entities are known, since document type declarations are refused.
    if (name == "amp")
        cp = '&';
    else if (name == "lt")
        cp = '<';
    else if (name == "gt")
        cp = '>';
    else if (name == "quot")
        cp = '"';
    else if (name == "apos")
        cp = '\'';
    else if (name.size() > 1 && name[0] == '#') {
        // Only a lowercase "x" marks hexadecimal, so "&#X41;" fails on the digit "X".
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            malformed("malformed character reference");
        for (const char c : digits) {
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                malformed("malformed character reference");
            // "&#x41;" gives 4 * 16 + 1 = 65, which is 'A'.
            cp = cp * (hex ? 16 : 10) + digit;
            // Checked after each digit, so cp cannot overflow however many digits follow. Leading
            // zeros keep cp at 0 and pass.
            if (cp > 0x10FFFF)
                malformed("reference to an invalid character");
        }
        // Rejects, for example, "&#0;" and references to surrogates.
        if (!is_xml_char(cp))
            malformed("reference to an invalid character");
    } else
        malformed(name.empty() || name[0] == '#' ? "malformed reference" : "undefined entity");
    p = q + 1;
    std::string encoded;
    append_utf8(encoded, cp);
    std::memcpy(out, encoded.data(), encoded.size());
    out += encoded.size();
    return Step::Done;
}

XmlScanner::Step XmlScanner::markup(const char*& p, const char* end) {
    // The second byte decides the kind of markup.
    if (end - p < 2)
        return Step::Incomplete;
    switch (p[1]) {
    case '/':
        return end_tag(p, end);
    case '?':
        return processing_instruction(p, end);
    case '!':
        return declaration(p, end);
    default:
        // Anything else after '<' is taken as a start tag; skip_name rejects a byte that cannot
        // start a name, as in "< a".
        return start_tag(p, end);
    }
}

namespace {

// Moves q past the name that starts there; Incomplete when the bytes end within it.
enum class NameEnd { Done, Incomplete };

NameEnd skip_name(const char*& q, const char* end) {
    if (q == end)
        return NameEnd::Incomplete;
    // A name may not begin with a digit, '-' or '.'.
    if (!(kClass[byte(*q)] & kNameStart))
        malformed("invalid name");
    const char* name = q;
    unsigned bytes = 0;
    // ORing the bytes shows in one test whether the name holds any byte from 0x80 on.
    while (q < end && (kClass[byte(*q)] & kName))
        bytes |= byte(*q++);
    // A name that reaches the end of the bytes may go on in the next piece, so the scan waits for
    // the byte after it.
    if (q == end)
        return NameEnd::Incomplete;
    // The bytes are checked up to the name's end, so a sequence cut by that end is invalid. Any
    // valid UTF-8 sequence counts as a name character.
    if (bytes >= 0x80)
        for (const char* c = name; c < q;) {
            if (byte(*c) < 0x80) {
                ++c;
                continue;
            }
            const int n = utf8_sequence(c, q);
            if (n <= 0)
                malformed("invalid UTF-8");
            c += n;
        }
    return NameEnd::Done;
}

// Checks comment and processing-instruction content: XML characters in valid UTF-8.
void check_chars(const char* p, const char* end) {
    while (p < end) {
        const unsigned c = byte(*p);
        if (c >= 0x80) {
            const int n = utf8_sequence(p, end);
            if (n <= 0)
                malformed("invalid UTF-8");
            p += n;
        } else if (c < 0x20 && !is_space(*p))
            malformed("invalid character");
        else
            ++p;
    }
}

} // namespace

XmlScanner::Step XmlScanner::start_tag(const char*& p, const char* end) {
    // A second document element is rejected.
    if (place_ == Place::Epilog)
        malformed("junk after the document element");
    const char* q = p + 1;
    const char* name = q;
    if (skip_name(q, end) == NameEnd::Incomplete)
        return Step::Incomplete;
    const std::string_view qname(name, static_cast<std::size_t>(q - name));
    // Names and decoded values, each ended by a NUL, never take more room than the tag's bytes.
    const auto room = static_cast<std::size_t>(end - p);
    // The tag lies within the remaining bytes, and its decoded output never exceeds them. The NUL
    // after a name takes the room of its '=', and the NUL after a value that of its closing quote.
    // "&amp;" shrinks from 5 bytes to 1, and CRLF to one blank.
    if (scratch_.size() < room)
        scratch_.resize(std::max(room, 2 * scratch_.size()));
    char* const base = scratch_.data();
    char* out = base;
    // Holds, for each attribute, the offset of its name and then of its value in scratch_.
    att_offsets_.clear();
    bool empty = false;
    while (true) {
        // gap marks where white space would begin. In <c r="A1"t="s"> the second attribute follows
        // its predecessor with none and is rejected.
        const char* gap = q;
        while (q < end && is_space(*q))
            ++q;
        if (q == end)
            return Step::Incomplete;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end)
                return Step::Incomplete;
            if (q[1] != '>')
                malformed("malformed start tag");
            q += 2;
            empty = true;
            break;
        }
        if (q == gap)
            malformed("attributes must be separated by white space");
        const char* att = q;
        if (skip_name(q, end) == NameEnd::Incomplete)
            return Step::Incomplete;
        // Names and values are ended by a NUL, so the handler receives C strings.
        att_offsets_.push_back(static_cast<std::size_t>(out - base));
        std::memcpy(out, att, static_cast<std::size_t>(q - att));
        out += q - att;
        *out++ = 0;
        while (q < end && is_space(*q))
            ++q;
        if (q == end)
            return Step::Incomplete;
        if (*q != '=')
            malformed("an attribute without a value");
        ++q;
        while (q < end && is_space(*q))
            ++q;
        if (q == end)
            return Step::Incomplete;
        // The value ends at the same kind of quote it opened with, so the other kind may appear
        // inside.
        const char quote = *q++;
        if (quote != '"' && quote != '\'')
            malformed("an attribute value without quotes");
        att_offsets_.push_back(static_cast<std::size_t>(out - base));
        while (true) {
            // Copies plain attribute bytes until a quote or a byte that needs attention.
            while (q < end && (kClass[byte(*q)] & kAttr) && *q != quote)
                *out++ = *q++;
            if (q == end)
                return Step::Incomplete;
            const unsigned c = byte(*q);
            if (*q == quote) {
                ++q;
                break;
            }
            if (c >= 0x80) {
                const int n = utf8_sequence(q, end);
                if (n < 0)
                    malformed("invalid UTF-8");
                if (n == 0)
                    return Step::Incomplete;
                std::memcpy(out, q, static_cast<std::size_t>(n));
                out += n;
                q += n;
            } else if (c == '&') {
                // The reference writes its decoded bytes straight at out and moves it on.
                if (reference(q, end, out) == Step::Incomplete)
                    return Step::Incomplete;
            } else if (c == '\t' || c == '\n') {
                *out++ = ' ';
                ++q;
            } else if (c == '\r') {
                if (q + 1 == end)
                    return Step::Incomplete;
                *out++ = ' ';
                // CR and CRLF become a single blank, so a CR at the end of the bytes waits for the
                // next one.
                q += q[1] == '\n' ? 2 : 1;
            } else
                malformed(c == '<' ? "\"<\" in an attribute value" : "invalid character");
        }
        *out++ = 0;
    }
    // atts_ holds name and value pointers in turn, ended by nullptr.
    atts_.clear();
    for (std::size_t i = 0; i < att_offsets_.size(); ++i) {
        const char* a = base + att_offsets_[i];
        // Each name is compared with the earlier names only, at the even indexes. Qualified names
        // are compared, so "a:x" and "b:x" differ.
        if (i % 2 == 0)
            for (std::size_t j = 0; j < i; j += 2)
                if (std::strcmp(atts_[j], a) == 0)
                    malformed("duplicate attribute");
        atts_.push_back(a);
    }
    atts_.push_back(nullptr);
    // Positions are recorded before the handler runs, so tag_begin and tag_end are valid inside
    // start.
    place_tag(p, q);
    p = q;
    place_ = Place::Inside;
    open_starts_.push_back(open_.size());
    // The qualified name is pushed before the handler runs, so open_elements includes it, and end
    // tags are matched against the qualified name.
    open_ += qname;
    const std::string_view local = local_name(qname);
    handler_.start(local, atts_.data());
    // An empty element is popped again and ended right away, unless the start handler set stop.
    if (empty) {
        open_.resize(open_starts_.back());
        open_starts_.pop_back();
        if (!handler_.stop)
            handler_.end(local);
        // An empty document element ends the document element at once.
        if (open_starts_.empty())
            place_ = Place::Epilog;
    }
    return Step::Done;
}

XmlScanner::Step XmlScanner::end_tag(const char*& p, const char* end) {
    // An end tag before or after the document element is rejected.
    if (place_ != Place::Inside)
        malformed("an end tag outside the document element");
    const char* q = p + 2;
    const char* name = q;
    if (skip_name(q, end) == NameEnd::Incomplete)
        return Step::Incomplete;
    const std::string_view qname(name, static_cast<std::size_t>(q - name));
    // White space is allowed between the name and '>'.
    while (q < end && is_space(*q))
        ++q;
    if (q == end)
        return Step::Incomplete;
    if (*q != '>')
        malformed("malformed end tag");
    // The qualified names must match: "<x:row>" closed by "</row>" is mismatched.
    if (std::string_view(open_).substr(open_starts_.back()) != qname)
        malformed("mismatched tag");
    // The element is popped before the end handler runs, so open_elements no longer lists it.
    open_.resize(open_starts_.back());
    open_starts_.pop_back();
    place_tag(p, q + 1);
    p = q + 1;
    if (open_starts_.empty())
        place_ = Place::Epilog;
    handler_.end(local_name(qname));
    return Step::Done;
}

XmlScanner::Step XmlScanner::processing_instruction(const char*& p, const char* end) {
    const char* q = p + 2;
    const char* target = q;
    if (skip_name(q, end) == NameEnd::Incomplete)
        return Step::Incomplete;
    const std::string_view name(target, static_cast<std::size_t>(q - target));
    // The whole instruction must be present. The search starts right after the target, so "<?a?>"
    // works.
    const char* close = find(q, end, "?>");
    if (!close)
        return Step::Incomplete;
    // The target "xml" in any case is reserved; only the exact lowercase form, as the very first
    // token, is the declaration.
    if (name.size() == 3 && (name[0] | 32) == 'x' && (name[1] | 32) == 'm' &&
        (name[2] | 32) == 'l') {
        if (!at_start_ || name != "xml")
            malformed("misplaced XML declaration");
        check_declaration(std::string_view(q, static_cast<std::size_t>(close - q)));
    } else {
        // The target must be followed by white space or directly by "?>".
        if (q != close && !is_space(*q))
            malformed("malformed processing instruction");
        check_chars(q, close);
    }
    p = close + 2;
    return Step::Done;
}

XmlScanner::Step XmlScanner::declaration(const char*& p, const char* end) {
    const Prefix comment = starts_with(p, end, "<!--");
    if (comment == Prefix::Short)
        return Step::Incomplete;
    if (comment == Prefix::Yes) {
        // The first "--" must be followed by '>', since "--" may not appear inside a comment. A
        // "--" at the very end waits for the byte after it.
        const char* dashes = find(p + 4, end, "--");
        if (!dashes || dashes + 2 == end)
            return Step::Incomplete;
        if (dashes[2] != '>')
            malformed("\"--\" in a comment");
        check_chars(p + 4, dashes);
        p = dashes + 3;
        return Step::Done;
    }
    const Prefix cdata = starts_with(p, end, "<![CDATA[");
    if (cdata == Prefix::Short)
        return Step::Incomplete;
    if (cdata == Prefix::Yes) {
        if (place_ != Place::Inside)
            malformed("a CDATA section outside the document element");
        // The content is delivered as character data without decoding references.
        const char* close = find(p + 9, end, "]]>");
        if (!close)
            return Step::Incomplete;
        checked_text(p + 9, close);
        p = close + 3;
        return Step::Done;
    }
    const Prefix doctype = starts_with(p, end, "<!DOCTYPE");
    if (doctype == Prefix::Short)
        return Step::Incomplete;
    // A separate kind, so the caller can hand the document to another parser.
    if (doctype == Prefix::Yes)
        throw XmlScanError(XmlScanError::Kind::DocumentType, "a document type declaration");
    malformed("malformed markup declaration");
}

// The content is complete, so a cut multibyte sequence is an error, and a CR just before the end
// becomes LF without waiting.
void XmlScanner::checked_text(const char* p, const char* end) {
    const char* run = p;
    while (p < end) {
        const unsigned c = byte(*p);
        if (c >= 0x80) {
            const int n = utf8_sequence(p, end);
            if (n <= 0)
                malformed("invalid UTF-8");
            p += n;
        } else if (c == '\r') {
            if (p > run)
                deliver(run, static_cast<std::size_t>(p - run));
            deliver("\n", 1);
            p += p + 1 < end && p[1] == '\n' ? 2 : 1;
            run = p;
        } else if (c < 0x20 && !is_space(*p))
            malformed("invalid character");
        else
            ++p;
    }
    if (p > run)
        deliver(run, static_cast<std::size_t>(p - run));
}

// The one place where character data reaches the handler.
void XmlScanner::deliver(const char* data, std::size_t size) {
    handler_.text(data, size);
}

} // namespace workbook::detail
