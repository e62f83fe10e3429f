#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct zip;

// Reading side of the zip packages (.xlsx family, .xlsb): parts by name, their relationships,
// and expat-driven XML parsing with DOCTYPE rejected and every part's inflated size capped.
// A package that stores a part twice is damaged.

namespace workbook::detail {

inline constexpr std::size_t kMaxSmallPart = 64u << 20; // workbook, styles, relationships
inline constexpr std::size_t kMaxLargePart = 2u << 30;  // sheets and shared strings

class ZipPackage {
public:
    explicit ZipPackage(std::span<const std::uint8_t> bytes);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    bool has(const std::string& part) const;
    // Streams the inflated part in chunks until its end or until `sink` returns false; throws
    // Damaged past `cap` bytes or on a bad entry.
    void read(const std::string& part, std::size_t cap,
              const std::function<bool(const char* data, std::size_t size)>& sink) const;
    std::string read_all(const std::string& part, std::size_t cap) const;

private:
    zip* archive_ = nullptr;
};

// The name of a part that a zip archive stores twice (names compared without regard to ASCII
// case, as part names are), or nullopt. Readers take different copies of such a part, so a
// package holding one is damaged.
std::optional<std::string> part_stored_twice(zip* archive);

// A relationship target resolved against the folder of the part that holds it:
// ("xl/workbook.xml", "worksheets/sheet1.xml") -> "xl/worksheets/sheet1.xml".
std::string resolve_part(std::string_view source_part, std::string_view target);
// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string rels_part(std::string_view part);

struct Relationship {
    std::string id, type, target; // type: the last segment of the type URI ("worksheet")
};
// The relationship a Relationship element's attributes make (each nullptr when absent), as
// the readers take it: none without an id, a type or a target, nor for a target outside the
// package (TargetMode "External"). The target is as written, not yet resolved.
std::optional<Relationship> relationship_of(const char* id, const char* type, const char* target,
                                            const char* mode);
// The relationships of a part (empty when it has none), targets resolved.
std::vector<Relationship> read_relationships(const ZipPackage& package, std::string_view part);

// Event handler of the XML parser. Element and attribute names come without their namespace
// prefix, so transitional and strict documents read alike.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const char** attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(const char* data, std::size_t size) = 0;
    // Set to stop the parse early without an error.
    bool stop = false;
};

// Value of the attribute with this local name, or nullptr.
const char* attribute(const char** attributes, std::string_view name);

// Parses a part through the handler. Throws Damaged on malformed XML or a DOCTYPE.
void parse_xml(const ZipPackage& package, const std::string& part, std::size_t cap,
               XmlHandler& handler);

// The same through the streaming scanner of XmlScanner.h, for sheets and shared strings;
// documents in another encoding than UTF-8 go to expat.
void scan_xml(const ZipPackage& package, const std::string& part, std::size_t cap,
              XmlHandler& handler);

// Decodes the _xHHHH_ escapes of stored text in place.
void decode_x_escapes(std::string& text);

} // namespace workbook::detail
