// libFuzzer target of the XML scanner of sheets and shared strings. The input is the XML itself.
// Besides crashes, leaks and overflows it catches two kinds of fault: a result that depends on
// where the document is cut into pieces, and a disagreement with expat on a document expat
// reads (the scanner rejecting it, or reporting other events). The scanner may accept a few
// documents expat rejects (it checks names less strictly); it rejects none that expat reads,
// except to hand a document in another encoding than UTF-8 back.

#include "tests/platform/workbook/XmlEvents.h"

#include <cstdlib>

namespace {

bool same(const xml_events::Outcome& a, const xml_events::Outcome& b) {
    if (a.ok != b.ok)
        return false;
    return a.ok ? a.events == b.events : a.error->kind() == b.error->kind();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view doc(reinterpret_cast<const char*>(data), size);
    const xml_events::Outcome whole = xml_events::scan(doc);
    if (!same(whole, xml_events::scan(doc, {size / 2})) ||
        !same(whole, xml_events::scan_in_pieces(doc, 1 + size % 7)))
        std::abort();
    const xml_events::Outcome reference = xml_events::expat(doc);
    if (reference.ok && whole.ok && whole.events != reference.events)
        std::abort();
    if (reference.ok && !whole.ok &&
        whole.error->kind() != workbook::detail::XmlScanError::Kind::OtherEncoding)
        std::abort();
    return 0;
}
