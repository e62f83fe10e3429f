/*
 * Holds the streaming XML scanner to expat's verdict through the xml_events helpers. Well-formed
 * documents must give the same event text as expat whether fed whole, cut at every single
 * position, or fed one byte at a time. Malformed documents, which expat must reject too, must fail
 * with the Malformed kind and a message. Document types and non-UTF-8 input get error kinds of
 * their own. The last two tests cover the token length limit and a handler that asks the scanner
 * to stop.
 */
#include "tests/platform/workbook/XmlEvents.h"

#include <gtest/gtest.h>

using workbook::detail::XmlScanError;

namespace {

const std::string kWorksheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<sheetData><row r=\"1\" spans=\"1:3\"><c r=\"A1\" s=\"2\" t=\"s\"><v>3</v></c>"
    "<c r=\"B1\"><f>SUM(A1:A3)</f><v>4.5</v></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><r><t>rich </t></r><r><t xml:space=\"preserve\"> run "
    "</t></r></is></c></row>\n</sheetData></worksheet>\n";

// Well-formed documents: the scanner reports what expat reports, wherever the pieces are cut.
const char* const kWellFormed[] = {
    kWorksheet.c_str(),
    // Prefixed names (strict and transitional documents alike), attributes in any order and
    // quoting style, blanks around "=", empty elements.
    "<x:worksheet xmlns:x='urn:main'><x:sheetData><x:row><x:c t = 'inlineStr' x:r=\"B2\">"
    "<x:is><x:t>a  b</x:t></x:is></x:c><x:c/><x:c s='1' /></x:row></x:sheetData></x:worksheet>",
    // Entity and character references in text and attribute values.
    "<t a=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600;&#10;\">x &amp; y &#233;&#xE9; "
    "&#x10FFFF;&#0000065;&lt;v&gt;</t>",
    // CDATA, comments and processing instructions.
    "<!-- before --><?style sheet?><t><![CDATA[<not a tag> & ]] ]]><!-- in --><?p?>z"
    "<![CDATA[]]></t><!-- after -->\n<?end?>",
    // Line ends become LF in text; white space in attribute values becomes blanks.
    "<t a=\"x\ty\nz\r\nw\rv\" b='\"q\"' c=\"'p'\">l1\r\nl2\rl3\n\r</t>",
    // Non-ASCII text and names, a byte order mark, "]" and ">" in text, blanks in end tags.
    "\xEF\xBB\xBF<\xC3\xBC a=\"\xC3\xA9\">Gr\xC3\xBC\xC3\x9F\x65 \xE6\x9D\xB1\xE4\xBA\xAC "
    "\xF0\x9F\x98\x80 a]b]]c>d</\xC3\xBC >",
    "<?xml version='1.0' encoding='us-ascii'?><a/>",
    "<a></a>  \n",
};

// Every entry must also fail in expat, as the test asserts, so the list cannot hold a document
// that expat accepts.
const char* const kMalformed[] = {
    "",
    "   ",
    "<a><b></a></b>",
    "<a>",
    "<a></a><b/>",
    "<a></a>junk",
    "junk<a/>",
    "<a x=\"1\" x=\"2\"/>",
    "<a x=1/>",
    "<a x/>",
    "<a x=\"<\"/>",
    "<a x=\"1\"y=\"2\"/>",
    "<a/ >",
    "</a>",
    "<1a/>",
    "< a/>",
    "<a>&foo;</a>",
    "<a>&#0;</a>",
    "<a>&#xD800;</a>",
    "<a>&#x110000;</a>",
    "<a>&#99999999999999999999;</a>",
    "<a>&#;</a>",
    "<a>&#x;</a>",
    "<a>&#12a;</a>",
    "<a>&amp</a>",
    "<a>& b</a>",
    "<a>\x01</a>",
    "<a>\xC3</a>",
    "<a>\xC0\x80</a>",
    "<a>\xED\xA0\x80</a>",
    "<a>\xEF\xBF\xBE</a>",
    "<a>\xF4\x90\x80\x80</a>",
    "<a>\x80</a>",
    "<a x=\"\xFF\"/>",
    "<a>]]></a>",
    "<a><!-- a -- b --></a>",
    "<a><!-- a ---></a>",
    " <?xml version=\"1.0\"?><a/>",
    "<a><?xml version=\"1.0\"?></a>",
    "<a><![CDATA[x</a>",
    "<![CDATA[x]]><a/>",
    "<a><!ELEMENT a ANY></a>",
    "<a><!-- unterminated </a>",
    "<a>text",
    "<a x=\"1",
};

// Turns each byte outside printable ASCII into "\x" and two lowercase hex digits, so traces and
// failure messages stay readable. For example, 0xC3 becomes "\xc3".
std::string printable(std::string_view s) {
    std::string out;
    for (const unsigned char c : s)
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    return out;
}

} // namespace

// The whole document is compared through printable for a readable difference, and the split and
// byte-by-byte runs are compared raw.
TEST(XmlScanner, ReportsWhatExpatReportsWhereverThePiecesAreCut) {
    for (const std::string doc : kWellFormed) {
        SCOPED_TRACE(printable(doc));
        const xml_events::Outcome reference = xml_events::expat(doc);
        ASSERT_TRUE(reference.ok);
        const xml_events::Outcome whole = xml_events::scan(doc);
        ASSERT_TRUE(whole.ok) << whole.error->what();
        EXPECT_EQ(printable(whole.events), printable(reference.events));
        // Each cut from 1 to size - 1 gives two pieces that are not empty, so a break falls inside
        // every token at least once.
        for (std::size_t cut = 1; cut < doc.size(); ++cut) {
            const xml_events::Outcome split = xml_events::scan(doc, {cut});
            ASSERT_TRUE(split.ok) << "cut at " << cut << ": " << split.error->what();
            EXPECT_EQ(split.events, reference.events) << "cut at " << cut;
        }
        const xml_events::Outcome bytes = xml_events::scan_in_pieces(doc, 1);
        ASSERT_TRUE(bytes.ok) << bytes.error->what();
        EXPECT_EQ(bytes.events, reference.events);
    }
}

TEST(XmlScanner, RejectsWhatIsNotWellFormedWhereverThePiecesAreCut) {
    for (const std::string doc : kMalformed) {
        SCOPED_TRACE(printable(doc));
        ASSERT_FALSE(xml_events::expat(doc).ok);
        // A piece size of 0 stands for feeding the whole document in one call.
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            const xml_events::Outcome outcome =
                piece ? xml_events::scan_in_pieces(doc, piece) : xml_events::scan(doc);
            ASSERT_FALSE(outcome.ok) << "pieces of " << piece;
            EXPECT_EQ(outcome.error->kind(), XmlScanError::Kind::Malformed);
            EXPECT_STRNE(outcome.error->what(), "");
        }
    }
}

// Each case must fail with its own kind rather than Malformed. A DOCTYPE is reported as a document
// type. A declared ISO-8859-1 encoding, UTF-16 text with or without a byte order mark, and a
// declaration without a version all count as another encoding.
TEST(XmlScanner, DocumentTypesAndOtherEncodingsAreToldApart) {
    const struct {
        std::string doc;
        XmlScanError::Kind kind;
    } cases[] = {
        {"<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
         XmlScanError::Kind::DocumentType},
        {"<!DOCTYPE a><a/>", XmlScanError::Kind::DocumentType},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>",
         XmlScanError::Kind::OtherEncoding},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), XmlScanError::Kind::OtherEncoding},
        {std::string("<\0a\0/\0>\0", 8), XmlScanError::Kind::OtherEncoding},
        // A declaration the scanner does not take apart is left to expat, which judges it.
        {"<?xml encoding=\"UTF-8\"?><a/>", XmlScanError::Kind::OtherEncoding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(printable(c.doc));
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
            const xml_events::Outcome outcome =
                piece ? xml_events::scan_in_pieces(c.doc, piece) : xml_events::scan(c.doc);
            ASSERT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.error->kind(), c.kind);
        }
    }
}

TEST(XmlScanner, LongTextAndTagsCrossManyPiecesWithinTheTokenLimit) {
    // The text repeats a 10-byte group 20000 times: "x", "&amp;" (5 bytes), a two-byte "é" and
    // CRLF. That makes 200000 bytes, which sit between a 100000-byte attribute value and 70000
    // bytes of CDATA.
    std::string doc = "<t a=\"" + std::string(100000, 'v') + "\">";
    for (int i = 0; i < 20000; ++i)
        doc += "x&amp;\xC3\xA9\r\n";
    doc += "<![CDATA[" + std::string(70000, 'c') + "]]></t>";
    const xml_events::Outcome reference = xml_events::expat(doc);
    ASSERT_TRUE(reference.ok);
    for (std::size_t piece : {std::size_t{7}, std::size_t{4096}, std::size_t{65536}}) {
        const xml_events::Outcome outcome = xml_events::scan_in_pieces(doc, piece);
        ASSERT_TRUE(outcome.ok) << outcome.error->what();
        EXPECT_EQ(outcome.events, reference.events) << "pieces of " << piece;
    }

    // The unterminated attribute value is one byte longer than kMaxXmlToken. The failure must be
    // the "too long" error, not some other complaint about the unfinished document.
    const std::string huge = "<a b=\"" + std::string(workbook::detail::kMaxXmlToken + 1, 'x');
    const xml_events::Outcome outcome = xml_events::scan_in_pieces(huge, 65536);
    ASSERT_FALSE(outcome.ok);
    EXPECT_NE(std::string(outcome.error->what()).find("too long"), std::string::npos);
}

// The first feed ends inside "<b" at byte 5. Stopper sets stop at the second start, and the test
// expects that the later elements, the unknown entity "&bad;" and the unclosed tags raise nothing,
// even at finish.
TEST(XmlScanner, StopsWhenTheHandlerSaysSo) {
    struct Stopper : workbook::detail::XmlHandler {
        int starts = 0;
        void start(std::string_view, const char**) override { stop = ++starts == 2; }
        void end(std::string_view) override {}
        void text(const char*, std::size_t) override {}
    } handler;
    workbook::detail::XmlScanner scanner(handler);
    const std::string doc = "<a><b/><c/><d>&bad;";
    scanner.feed(doc.data(), 5);
    scanner.feed(doc.data() + 5, doc.size() - 5);
    scanner.finish();
    // Exactly 2, so "<c/>" was never reported after the stop.
    EXPECT_EQ(handler.starts, 2);
}
