#include "platform/workbook/writers/ooxml_writer.h"

#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/WriteError.h"
#include "platform/workbook/containers/Package.h"
#include "platform/workbook/containers/package_writer.h"
#include "platform/workbook/containers/part_deflate.h"
#include "platform/workbook/readers/Readers.h"
#include "platform/workbook/writers/ooxml_dom.h"
#include "platform/workbook/writers/ooxml_kept_sheet.h"
#include "platform/workbook/writers/ooxml_sheet.h"
#include "platform/workbook/writers/ooxml_styles_strings.h"
#include "platform/workbook/writers/xml_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <zip.h>

namespace workbook {
namespace fs = std::filesystem;
using namespace ooxml;

namespace {

// Brings the document's list of parts (the extended properties' heading pairs and titles)
// in line with the sheets: the worksheet titles become those of `sheets` that were listed or
// are `added`, in that order, and the named ranges of the sheets in `gone` are left out.
// False when the part has no such lists.
bool update_app_properties(pugi::xml_document& app, const std::vector<std::string>& sheets,
                           const std::set<std::string>& added,
                           const std::vector<std::string>& gone) {
    const auto root = app.document_element();
    auto pairs = child_named(child_named(root, "HeadingPairs"), "vector");
    auto titles = child_named(child_named(root, "TitlesOfParts"), "vector");
    if (!pairs || !titles)
        return false;
    const std::string vt = prefix_of(titles);
    std::vector<pugi::xml_node> variants, parts;
    for (auto v : pairs.children())
        variants.push_back(v);
    for (auto t : titles.children())
        parts.push_back(t);
    std::size_t offset = 0;
    for (std::size_t k = 0; k + 1 < variants.size(); k += 2) {
        const std::string heading = variants[k].first_child().text().get();
        auto count = variants[k + 1].first_child().text();
        const std::size_t n = std::min<std::size_t>(count.as_uint(), parts.size() - offset);
        const auto first = parts.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto last = first + static_cast<std::ptrdiff_t>(n);
        offset += n;
        std::size_t kept = n;
        if (heading == "Worksheets") {
            const pugi::xml_node before = last == parts.end() ? pugi::xml_node() : *last;
            std::set<std::string> listed;
            for (auto it = first; it != last; ++it) {
                listed.insert(it->text().get());
                titles.remove_child(*it);
            }
            kept = 0;
            for (const std::string& name : sheets) {
                if (!listed.count(name) && !added.count(name))
                    continue;
                ++kept;
                auto t = before ? titles.insert_child_before((vt + "lpstr").c_str(), before)
                                : titles.append_child((vt + "lpstr").c_str());
                t.text() = name.c_str();
            }
        } else if (heading == "Named Ranges") {
            for (auto it = first; it != last; ++it) {
                const std::string title = it->text().get();
                for (const std::string& sheet : gone)
                    if (title.rfind(sheet + "!", 0) == 0 ||
                        title.rfind("'" + sheet + "'!", 0) == 0) {
                        titles.remove_child(*it);
                        --kept;
                        break;
                    }
            }
        }
        count.set(static_cast<unsigned>(kept));
    }
    const auto size =
        static_cast<unsigned>(std::distance(titles.children().begin(), titles.children().end()));
    titles.attribute("size").set_value(size);
    return true;
}

// The package of the workbook open as `fd`, read through a descriptor of its own.
class ZipReader {
public:
    explicit ZipReader(int fd) {
        const int own = ::dup(fd);
        int err = 0;
        za_ = own < 0 ? nullptr : zip_fdopen(own, 0, &err);
        if (!za_) {
            if (own >= 0)
                ::close(own);
            damaged("its zip package cannot be opened");
        }
    }
    ~ZipReader() { zip_discard(za_); }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    zip_t* get() const { return za_; }

private:
    zip_t* za_;
};

// Deflate makes at most this many bytes of one compressed byte.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Every entry's sizes against the file, before anything is read or held: the bytes it stores
// lie within the file, and it inflates to no more than they can make. Its stored bytes are read
// through once, so that a part past the end of the file shows now and not half way through a
// save.
void check_entries(zip_t* za, std::uint64_t file_size) {
    const zip_int64_t entries = zip_get_num_entries(za, 0);
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(za, index, 0, &st) != 0)
            damaged("an entry of its zip package cannot be read");
        const std::string name = st.name ? st.name : "";
        if (st.comp_size > file_size)
            damaged("the part " + name + " claims more bytes than the file holds");
        const bool stored = st.comp_method == ZIP_CM_STORE;
        const std::uint64_t most = stored ? st.comp_size
                                   : st.comp_method == ZIP_CM_DEFLATE
                                       ? st.comp_size * kMaxDeflateRatio + 64
                                       : detail::kMaxLargePart;
        if (st.size > most)
            damaged("the part " + name + " claims to hold more than its stored bytes make");
        zip_file_t* f = zip_fopen_index(za, index, ZIP_FL_COMPRESSED);
        if (!f)
            damaged("the part " + name + " cannot be read");
        std::uint64_t total = 0;
        zip_int64_t n = 0;
        while ((n = zip_fread(f, buffer.data(), buffer.size())) > 0)
            total += static_cast<std::uint64_t>(n);
        zip_fclose(f);
        if (n < 0 || total != st.comp_size)
            damaged("the part " + name + " lies past the end of the file");
    }
}

// A relationship of a relationships part as the readers take it (detail::relationship_of),
// its target resolved against `folder`; its type is the type's last segment.
using detail::Relationship;
std::optional<Relationship> relationship(const pugi::xml_node& rel, const std::string& folder) {
    if (local_name(rel) != "Relationship")
        return std::nullopt;
    const auto value = [&](const char* name) {
        const auto a = attribute_named(rel, name);
        return a ? a.value() : nullptr;
    };
    auto r =
        detail::relationship_of(value("Id"), value("Type"), value("Target"), value("TargetMode"));
    if (r)
        r->target = resolve_part(folder, r->target);
    return r;
}

std::vector<Relationship> relationships(const pugi::xml_document& rels, const std::string& folder) {
    std::vector<Relationship> out;
    for (auto rel : rels.document_element().children())
        if (auto r = relationship(rel, folder))
            out.push_back(std::move(*r));
    return out;
}

// The prefix (with ":") new sheets name their relationship with: the one the workbook part's
// root declares for the relationships' namespace (strict or transitional, as its own), else
// "r:", which the edit declares. A root that declares "r" for another namespace is damage: a
// second declaration would make the part no XML.
std::string relationship_prefix(const pugi::xml_node& root, const std::string& part) {
    const bool strict = declared_prefix(root, kStrictMainNs).has_value();
    if (const auto prefix = declared_prefix(root, strict ? kStrictRelNs : kRelNs))
        return *prefix;
    if (root.attribute("xmlns:r"))
        damaged("the workbook part " + part +
                " declares the prefix r for another namespace than that of relationships");
    return "r:";
}

// Every element of local name `local` in the document.
std::size_t count_elements(pugi::xml_node root, std::string_view local) {
    struct Counter : pugi::xml_tree_walker {
        std::string_view local;
        std::size_t count = 0;
        bool for_each(pugi::xml_node& n) override {
            count += n.type() == pugi::node_element && local_name(n) == local;
            return true;
        }
    } counter;
    counter.local = local;
    root.traverse(counter);
    return counter.count;
}

} // namespace

struct OoxmlBook::Impl {
    int fd = -1; // the workbook open; the editor keeps it open
    std::string workbook_part, workbook_rels;
    std::string app_part; // the extended properties, when the package has them
    struct SheetPart {
        std::string name, rel_id, part;
        std::uint32_t sheet_id = 0;
    };
    std::vector<SheetPart> sheets;
    std::size_t active = 0;

    // A part whole: read to its end, so that its CRC is checked, and no larger than `cap` or
    // than its entry says.
    static std::string read(zip_t* za, const std::string& name,
                            std::size_t cap = detail::kMaxSmallPart) {
        const zip_int64_t index = zip_name_locate(za, name.c_str(), ZIP_FL_NOCASE);
        zip_stat_t st;
        if (index < 0 || zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0)
            damaged("the part " + name + " is missing");
        if (st.size > cap)
            damaged("the part " + name + " is too large");
        EntryReader reader(za, name);
        std::string out;
        out.reserve(static_cast<std::size_t>(st.size));
        while (reader.read(out))
            if (out.size() > st.size)
                break;
        if (out.size() != st.size)
            damaged("the part " + name + " is not as large as its entry says");
        return out;
    }

    static bool exists(zip_t* za, const std::string& name) {
        return zip_name_locate(za, name.c_str(), ZIP_FL_NOCASE) >= 0;
    }

    // The name the package stores a part under (part names are compared without regard to
    // ASCII case), or `name` when it holds no such part.
    static std::string stored(zip_t* za, const std::string& name) {
        const zip_int64_t index = zip_name_locate(za, name.c_str(), ZIP_FL_NOCASE);
        const char* own =
            index < 0 ? nullptr : zip_get_name(za, static_cast<zip_uint64_t>(index), 0);
        return own ? own : name;
    }

    static pugi::xml_document parse(const std::string& text, const std::string& name) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size(),
                             pugi::parse_default | pugi::parse_declaration |
                                 pugi::parse_ws_pcdata_single))
            damaged("the part " + name + " is no well-formed XML");
        return doc;
    }

    void read_sheets(zip_t* za);
    // Returns the part of the workbook's formats, "" when it has none.
    std::string check_relationships(zip_t* za) const;
    void check_styles(zip_t* za, const std::string& part) const;

    struct Rewrite;
};

// The sheets the workbook part lists, as the readers list them: its sheet elements, which must
// all stand in its list of sheets, where new ones go, with their names and the parts their
// relationships name.
void OoxmlBook::Impl::read_sheets(zip_t* za) {
    const auto rels = parse(read(za, workbook_rels), workbook_rels);
    std::map<std::string, std::string> targets;
    for (const Relationship& r : relationships(rels, folder_of(workbook_part)))
        targets[r.id] = r.target;
    const auto book = parse(read(za, workbook_part), workbook_part);
    auto root = book.document_element();
    const auto list = child_named(root, "sheets");
    if (!list)
        damaged("the workbook part " + workbook_part + " has no list of sheets");
    for (auto sheet : list.children()) {
        if (local_name(sheet) != "sheet")
            continue;
        SheetPart part;
        part.name = attribute_named(sheet, "name").value();
        part.sheet_id = sheet.attribute("sheetId").as_uint();
        part.rel_id = attribute_named(sheet, "id").value();
        part.part = stored(za, targets[part.rel_id]);
        sheets.push_back(part);
    }
    if (count_elements(root, "sheet") != sheets.size())
        damaged("the workbook part " + workbook_part + " names sheets outside its list of sheets");
    relationship_prefix(root, workbook_part);
    if (auto view = child_named(child_named(root, "bookViews"), "workbookView"))
        active = view.attribute("activeTab").as_uint(0);
}

// A workbook's formats and its shared strings are read from one part each: two relationships
// of one of those kinds leave the edit no single part to extend.
std::string OoxmlBook::Impl::check_relationships(zip_t* za) const {
    const auto rels = parse(read(za, workbook_rels), workbook_rels);
    int styles = 0, strings = 0;
    std::string styles_part;
    for (const Relationship& r : relationships(rels, folder_of(workbook_part))) {
        styles += r.type == "styles";
        strings += r.type == "sharedStrings";
        if (r.type == "styles")
            styles_part = stored(za, r.target);
    }
    if (styles > 1 || strings > 1)
        damaged("the workbook part " + workbook_part + " has two parts of " +
                (styles > 1 ? "formats" : "shared strings"));
    return styles_part;
}

// New cell formats go after the workbook's and plain new cells take its first, as the readers
// number them: its cell formats must stand in one list (of the part's root), and the first
// must show numbers as numbers.
void OoxmlBook::Impl::check_styles(zip_t* za, const std::string& part) const {
    if (part.empty() || !exists(za, part))
        return;
    const auto doc = parse(read(za, part), part);
    auto root = doc.document_element();
    if (count_elements(root, "cellXfs") != 1 || !child_named(root, "cellXfs"))
        damaged("the part " + part + " does not hold one list of cell formats");
    const auto first = child_named(root, "cellXfs").find_node([](const pugi::xml_node& n) {
        return n.type() == pugi::node_element && local_name(n) == "xf";
    });
    if (!first)
        damaged("the part " + part + " holds no cell formats");
    struct Formats : pugi::xml_tree_walker {
        std::unordered_map<unsigned, std::string> custom;
        bool for_each(pugi::xml_node& n) override {
            if (n.type() == pugi::node_element && local_name(n) == "numFmt")
                custom[attribute_named(n, "numFmtId").as_uint()] =
                    attribute_named(n, "formatCode").value();
            return true;
        }
    } formats;
    root.traverse(formats);
    WorkbookInfo info;
    detail::FormatTable table(info);
    const auto format = table.for_id(attribute_named(first, "numFmtId").as_uint(), formats.custom);
    if (is_date_kind(info.formats[format].kind))
        damaged("the first cell format of the part " + part +
                " shows numbers as dates, which new cells would show so");
}

OoxmlBook::OoxmlBook(int fd) : impl_(std::make_unique<Impl>()) {
    impl_->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw WorkbookError(ErrorKind::Unreadable,
                            std::string("Cannot read the workbook: ") + std::strerror(errno) + ".");
    ZipReader zip(fd);
    if (const auto twice = detail::part_stored_twice(zip.get()))
        damaged("the part " + *twice + " is stored twice");
    check_entries(zip.get(), static_cast<std::uint64_t>(st.st_size));
    const auto root_rels = Impl::parse(Impl::read(zip.get(), "_rels/.rels"), "_rels/.rels");
    for (const Relationship& r : relationships(root_rels, "")) {
        if (r.type == "officeDocument")
            impl_->workbook_part = Impl::stored(zip.get(), r.target);
        else if (r.type == "extended-properties")
            impl_->app_part = Impl::stored(zip.get(), r.target);
    }
    if (impl_->workbook_part.empty())
        damaged("it names no workbook part");
    if (impl_->workbook_part.size() > 5 &&
        impl_->workbook_part.substr(impl_->workbook_part.size() - 4) == ".bin")
        throw WriteError(WriteErrorKind::ReadOnlyFormat,
                         "Binary .xlsb workbooks are read, never written.");
    impl_->workbook_rels = Impl::stored(zip.get(), rels_of(impl_->workbook_part));
    impl_->read_sheets(zip.get());
    impl_->check_styles(zip.get(), impl_->check_relationships(zip.get()));
}

OoxmlBook::~OoxmlBook() = default;

std::size_t OoxmlBook::active_sheet() const {
    return impl_->active;
}

double OoxmlBook::default_column_width(std::size_t index) const {
    ZipReader zip(impl_->fd);
    return kept_default_column_width(zip.get(), impl_->sheets.at(index).part);
}

std::size_t OoxmlBook::sheet_count() const {
    return impl_->sheets.size();
}

const std::string& OoxmlBook::sheet_name(std::size_t index) const {
    return impl_->sheets.at(index).name;
}

// Where the new texts go in the workbook's own shared strings.
constexpr const char* kNewStrings = "<?tabulon-new-strings?>";

// One write of the edited package: the state its phases share, in the order they fill it.
struct OoxmlBook::Impl::Rewrite {
    Rewrite(const Impl& book, zip_t* src, const std::vector<SheetSlot>& slots, std::size_t active)
        : book(book), src(src), slots(slots), active(active),
          new_index(kept_sheet_places(slots, book.sheets.size())) {}

    // The parts of deleted sheets, the relationships of those parts and every part only they
    // refer to are left out.
    void leave_out_deleted_sheets();
    // The workbook's relationships: sheets, styles, shared strings, calculation chain. Those of
    // deleted sheets go, and the calculation chain with them.
    void read_workbook_relationships();
    // New formats go after the workbook's own, new texts are numbered after its own.
    void read_styles_and_strings();
    // The workbook part lists the sheets in their new order; new sheets get a part, a
    // relationship and the stream that writes them.
    void list_sheets();
    // Kept sheets whose selection, column widths or header formats change are rewritten.
    void rewrite_kept_sheets();
    // Names local to a sheet follow it (or go with it), the tab shown is `active`, and a
    // deletion makes the application recalculate.
    void update_workbook_settings();
    // A workbook without shared strings or styles gets the parts the new sheets need.
    void add_strings_and_styles();
    // Every new part gets its content type, and the parts left out lose theirs.
    void update_content_types();
    // The document's list of sheets follows the new ones.
    void update_document_properties();
    // The shared strings: the workbook's own entries, then the new ones, split where a
    // marker stands for them.
    void mark_new_strings();
    // Every entry of the package in its order, kept, replaced or left out, then the new parts.
    void write_package(const fs::path& file);

    std::string fresh_id();
    std::string fresh_part(const std::string& stem);
    std::string workbook_folder() const { return folder_of(book.workbook_part); }
    void add_relationship(const std::string& type, const std::string& part);

    const Impl& book;
    zip_t* src;
    const std::vector<SheetSlot>& slots;
    std::size_t active;
    std::vector<int> new_index; // each of the package's sheets: its place among slots, or -1

    std::set<std::string> removed;     // parts left out
    std::set<std::string> removed_ids; // relationships of the workbook left out
    bool deleting = false;

    pugi::xml_document rels;
    pugi::xml_node rels_root;
    std::string styles_part, sst_part, rel_base = kRelTypeBase;
    std::set<std::string> ids; // relationship ids and new part names taken

    Styles styles;
    pugi::xml_document styles_doc;
    SharedStrings sst;
    pugi::xml_document sst_doc;
    std::uint64_t old_total = 0;
    std::uint32_t old_unique = 0;

    pugi::xml_document book_doc;
    pugi::xml_node book_root;
    std::string main_ns, rel_ns;
    std::list<SheetStream> streams;
    std::vector<std::pair<std::string, SheetStream*>> new_parts;

    std::list<KeptSheetStream> kept_streams;
    std::map<std::string, KeptSheetStream*> kept_parts;
    std::list<SplicedPart> spliced;
    std::map<std::string, SplicedPart*> spliced_parts;

    bool new_sst = false;
    std::string styles_text; // the styles part, when it changes
    std::string types_part;  // the content types, under the name the package stores them by
    pugi::xml_document types;
    std::string app_text; // the document properties, when they change
    std::string sst_text; // the workbook's own shared strings, kNewStrings where new ones go
};

void OoxmlBook::Impl::Rewrite::leave_out_deleted_sheets() {
    // Every relationship part, to tell which parts a deleted sheet alone refers to.
    std::map<std::string, pugi::xml_document> all_rels;
    const zip_int64_t entries = zip_get_num_entries(src, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const std::string name = zip_get_name(src, static_cast<zip_uint64_t>(i), 0);
        if (name.size() > 5 && name.substr(name.size() - 5) == ".rels")
            all_rels[name] = Impl::parse(book.read(src, name), name);
    }
    auto targets_of = [&](const std::string& rels_name) {
        std::vector<std::string> out;
        const auto it = all_rels.find(rels_name);
        if (it == all_rels.end())
            return out;
        std::string owner_folder = folder_of(rels_name); // ".../_rels/"
        owner_folder.resize(owner_folder.size() >= 6 ? owner_folder.size() - 6 : 0);
        for (auto rel : it->second.document_element().children())
            if (std::string_view(rel.attribute("TargetMode").value()) != "External")
                out.push_back(
                    Impl::stored(src, resolve_part(owner_folder, rel.attribute("Target").value())));
        return out;
    };

    const auto& sheets = book.sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (new_index[i] >= 0)
            continue;
        const std::string part = sheets[i].part;
        const std::string sheet_rels = rels_of(part);
        removed.insert(part);
        removed_ids.insert(sheets[i].rel_id);
        if (!all_rels.count(sheet_rels))
            continue;
        removed.insert(sheet_rels);
        for (const auto& target : targets_of(sheet_rels)) {
            bool shared = false;
            for (const auto& [name, doc] : all_rels) {
                if (name == sheet_rels || removed.count(name))
                    continue;
                for (const auto& t : targets_of(name))
                    shared = shared || t == target;
            }
            if (!shared && Impl::exists(src, target)) {
                removed.insert(target);
                if (all_rels.count(rels_of(target)))
                    removed.insert(rels_of(target));
            }
        }
    }
    deleting = !removed.empty();
}

void OoxmlBook::Impl::Rewrite::read_workbook_relationships() {
    rels = Impl::parse(book.read(src, book.workbook_rels), book.workbook_rels);
    rels_root = rels.document_element();
    for (auto node = rels_root.first_child(); node;) {
        auto next = node.next_sibling();
        ids.insert(attribute_named(node, "Id").value());
        if (const auto rel = relationship(node, workbook_folder())) {
            const std::string type = attribute_named(node, "Type").value();
            if (rel->type == "worksheet")
                rel_base = type.substr(0, type.rfind('/') + 1);
            if (rel->type == "styles")
                styles_part = Impl::stored(src, rel->target);
            else if (rel->type == "sharedStrings")
                sst_part = Impl::stored(src, rel->target);
            if (removed_ids.count(rel->id) || (deleting && rel->type == "calcChain")) {
                if (rel->type == "calcChain")
                    removed.insert(Impl::stored(src, rel->target));
                ids.erase(rel->id);
                rels_root.remove_child(node);
            }
        }
        node = next;
    }
}

std::string OoxmlBook::Impl::Rewrite::fresh_id() {
    for (std::size_t n = ids.size() + 1;; ++n) {
        const std::string id = "rId" + std::to_string(n);
        if (ids.insert(id).second)
            return id;
    }
}

std::string OoxmlBook::Impl::Rewrite::fresh_part(const std::string& stem) {
    for (std::size_t n = 1;; ++n) {
        const std::string name = stem + std::to_string(n) + ".xml";
        if (!Impl::exists(src, name) && !removed.count(name) && ids.insert("part:" + name).second)
            return name;
    }
}

// A relationship of the workbook of the last segment `type` to a new part.
void OoxmlBook::Impl::Rewrite::add_relationship(const std::string& type, const std::string& part) {
    auto rel = rels_root.append_child("Relationship");
    rel.append_attribute("Id") = fresh_id().c_str();
    rel.append_attribute("Type") = (rel_base + type).c_str();
    rel.append_attribute("Target") = part.substr(workbook_folder().size()).c_str();
}

void OoxmlBook::Impl::Rewrite::read_styles_and_strings() {
    if (!styles_part.empty()) {
        styles_doc = Impl::parse(book.read(src, styles_part), styles_part);
        styles.base = static_cast<int>(
            count_elements(child_named(styles_doc.document_element(), "cellXfs"), "xf"));
    }
    if (!sst_part.empty()) {
        sst_doc = Impl::parse(book.read(src, sst_part, detail::kMaxLargePart), sst_part);
        const auto root = sst_doc.document_element();
        // Numbered as the readers number them: every string item, wherever it stands.
        old_unique = static_cast<std::uint32_t>(count_elements(root, "si"));
        old_total = root.attribute("count").as_ullong(old_unique);
        sst.start_at(old_unique);
    }
}

void OoxmlBook::Impl::Rewrite::list_sheets() {
    book_doc = Impl::parse(book.read(src, book.workbook_part), book.workbook_part);
    book_root = book_doc.document_element();
    const bool strict = declared_prefix(book_root, kStrictMainNs).has_value();
    main_ns = strict ? kStrictMainNs : kMainNs;
    rel_ns = strict ? kStrictRelNs : kRelNs;
    const std::string rel_prefix = relationship_prefix(book_root, book.workbook_part);
    if (!declared_prefix(book_root, rel_ns))
        book_root.append_attribute("xmlns:r") = rel_ns.c_str();
    const std::string p = prefix_of(book_root);

    auto sheets_node = child_named(book_root, "sheets");
    std::vector<pugi::xml_node> old_nodes;
    for (auto n : sheets_node.children())
        if (local_name(n) == "sheet")
            old_nodes.push_back(n);
    std::uint32_t max_id = 0;
    for (const auto& s : book.sheets)
        max_id = std::max(max_id, s.sheet_id);
    pugi::xml_document holder;
    for (auto n : old_nodes)
        holder.append_copy(n);
    while (sheets_node.first_child())
        sheets_node.remove_child(sheets_node.first_child());
    std::vector<pugi::xml_node> held(holder.children().begin(), holder.children().end());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const SheetSlot& slot = slots[k];
        if (slot.existing) {
            sheets_node.append_copy(held.at(*slot.existing));
            continue;
        }
        const std::string part = fresh_part(workbook_folder() + "worksheets/sheet");
        const std::string id = fresh_id();
        auto node = sheets_node.append_child((p + "sheet").c_str());
        node.append_attribute("name") = slot.fresh->name.c_str();
        node.append_attribute("sheetId") = ++max_id;
        node.append_attribute((rel_prefix + "id").c_str()) = id.c_str();
        auto rel = rels_root.append_child(
            prefix_of(rels_root.first_child() ? rels_root.first_child() : rels_root)
                .append("Relationship")
                .c_str());
        rel.append_attribute("Id") = id.c_str();
        rel.append_attribute("Type") = (rel_base + "worksheet").c_str();
        rel.append_attribute("Target") = part.substr(workbook_folder().size()).c_str();
        streams.emplace_back(*slot.fresh, k == active, styles, sst, main_ns, rel_ns);
        new_parts.emplace_back(part, &streams.back());
    }
}

void OoxmlBook::Impl::Rewrite::rewrite_kept_sheets() {
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k].existing)
            continue;
        const std::string& part = book.sheets[*slots[k].existing].part;
        auto edit = edit_kept_sheet(
            src, part, slots[k].edits, k == active, [&](int own, const HeaderStyle& style) {
                const bool known = !styles_part.empty() && own >= 0 && own < styles.base;
                return styles.styled(known ? own : -1, style);
            });
        if (!edit)
            continue;
        // A part this process compressed gets only its start compressed again: one whose CRC,
        // sizes and compressed start are those of a part compressed here.
        zip_stat_t st;
        const zip_int64_t index = zip_name_locate(src, part.c_str(), 0);
        if (index >= 0 && zip_stat_index(src, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
            st.comp_method == ZIP_CM_DEFLATE) {
            const DeflatedPart old{st.crc, st.size, st.comp_size};
            const auto point = flush_point_of(old);
            if (point && edit->skip <= point->text_offset && point->text_offset <= old.size &&
                stored_start_crc(src, static_cast<zip_uint64_t>(index), point->data_offset) ==
                    point->data_crc) {
                EntryReader reader(src, part);
                std::string original;
                while (original.size() < point->text_offset)
                    if (!reader.read(original, point->text_offset - original.size()))
                        damaged("the part " + part + " changed while it was written");
                spliced.emplace_back(src, static_cast<zip_uint64_t>(index),
                                     edit->prefix + original.substr(edit->skip), old, *point);
                spliced_parts[part] = &spliced.back();
                continue;
            }
        }
        kept_streams.emplace_back(src, part, std::move(*edit));
        kept_parts[part] = &kept_streams.back();
    }
}

void OoxmlBook::Impl::Rewrite::update_workbook_settings() {
    if (auto names = child_named(book_root, "definedNames")) {
        for (auto n = names.first_child(); n;) {
            auto next = n.next_sibling();
            auto scope = n.attribute("localSheetId");
            if (scope && scope.as_uint() < book.sheets.size()) {
                const int to = new_index[scope.as_uint()];
                if (to < 0)
                    names.remove_child(n);
                else
                    scope = to;
            }
            n = next;
        }
        if (!names.first_child())
            book_root.remove_child(names);
    }
    if (auto view = child_named(child_named(book_root, "bookViews"), "workbookView")) {
        if (auto a = view.attribute("activeTab"))
            a = active;
        else
            view.append_attribute("activeTab") = active;
        if (auto a = view.attribute("firstSheet"))
            a = 0;
    }
    if (auto pr = child_named(book_root, "calcPr"); pr && deleting)
        pr.remove_attribute("calcId");
}

void OoxmlBook::Impl::Rewrite::add_strings_and_styles() {
    new_sst = sst_part.empty() && !new_parts.empty();
    if (new_sst) {
        sst_part = fresh_part(workbook_folder() + "sharedStrings");
        add_relationship("sharedStrings", sst_part);
    }
    if (!styles_part.empty()) {
        styles_text = styles.added_to(styles_doc);
    } else if (!new_parts.empty() || !styles.added.empty()) {
        styles_part = fresh_part(workbook_folder() + "styles");
        styles_text = styles.xml();
        add_relationship("styles", styles_part);
    }
}

void OoxmlBook::Impl::Rewrite::update_content_types() {
    types_part = Impl::stored(src, "[Content_Types].xml");
    types = Impl::parse(book.read(src, types_part), types_part);
    auto types_root = types.document_element();
    std::set<std::string> overridden;
    for (auto o = types_root.first_child(); o;) {
        auto next = o.next_sibling();
        const std::string part =
            Impl::stored(src, resolve_part("", o.attribute("PartName").value()));
        if (local_name(o) == "Override") {
            if (removed.count(part))
                types_root.remove_child(o);
            else
                overridden.insert(part);
        }
        o = next;
    }
    auto override_type = [&](const std::string& part, const char* type) {
        if (overridden.count(part))
            return;
        auto o = types_root.append_child((prefix_of(types_root) + "Override").c_str());
        o.append_attribute("PartName") = ("/" + part).c_str();
        o.append_attribute("ContentType") = type;
    };
    for (const auto& [part, stream] : new_parts)
        override_type(part,
                      "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
    if (new_sst)
        override_type(
            sst_part,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
    if (!styles_part.empty())
        override_type(styles_part,
                      "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
}

void OoxmlBook::Impl::Rewrite::update_document_properties() {
    if (book.app_part.empty() || !Impl::exists(src, book.app_part))
        return;
    pugi::xml_document app = Impl::parse(book.read(src, book.app_part), book.app_part);
    std::vector<std::string> names, gone;
    std::set<std::string> added;
    for (const auto& slot : slots) {
        names.push_back(slot.existing ? book.sheets[*slot.existing].name : slot.fresh->name);
        if (!slot.existing)
            added.insert(slot.fresh->name);
    }
    for (std::size_t i = 0; i < book.sheets.size(); ++i)
        if (new_index[i] < 0)
            gone.push_back(book.sheets[i].name);
    if (update_app_properties(app, names, added, gone))
        app_text = serialize(app);
}

void OoxmlBook::Impl::Rewrite::mark_new_strings() {
    if (new_sst || sst_part.empty())
        return;
    auto root = sst_doc.document_element();
    if (!prefix_of(root).empty() && !root.attribute("xmlns"))
        root.append_attribute("xmlns") = main_ns.c_str();
    root.append_child(pugi::node_pi).set_name("tabulon-new-strings");
    sst_text = serialize(sst_doc);
}

void OoxmlBook::Impl::Rewrite::write_package(const fs::path& file) {
    const auto cut = sst_text.find(kNewStrings);
    SharedStringStream sst_stream(
        sst,
        [&] {
            if (sst_text.empty())
                return std::string(kXmlHead) + "<sst xmlns=\"" + main_ns + "\" count=\"" +
                       std::to_string(sst.total()) + "\" uniqueCount=\"" +
                       std::to_string(sst.unique()) + "\">";
            auto root = sst_doc.document_element();
            root.remove_attribute("count");
            root.remove_attribute("uniqueCount");
            root.append_attribute("count") = old_total + sst.total();
            root.append_attribute("uniqueCount") = old_unique + sst.unique();
            const std::string text = serialize(sst_doc);
            return text.substr(0, text.find(kNewStrings));
        },
        sst_text.empty() ? std::string("</sst>")
                         : sst_text.substr(cut + std::string_view(kNewStrings).size()));

    // The parts written anew, by name.
    std::map<std::string, std::string> replaced{
        {book.workbook_part, serialize(book_doc)},
        {book.workbook_rels, serialize(rels)},
        {types_part, serialize(types)},
    };
    if (!styles_text.empty())
        replaced[styles_part] = styles_text;
    if (!app_text.empty())
        replaced[book.app_part] = app_text;

    PackageWriter pkg(file);
    const zip_int64_t entries = zip_get_num_entries(src, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const std::string name = zip_get_name(src, index, 0);
        if (removed.count(name) || name == sst_part)
            continue;
        const auto it = replaced.find(name);
        if (const auto kept = kept_parts.find(name); kept != kept_parts.end()) {
            pkg.add_stream(name, *kept->second);
        } else if (const auto splice = spliced_parts.find(name); splice != spliced_parts.end()) {
            pkg.add_spliced(name, *splice->second);
        } else if (it != replaced.end()) {
            pkg.add_text(name, it->second);
            replaced.erase(it);
        } else {
            pkg.add_raw(name, src, index);
        }
    }
    for (auto& [name, text] : replaced)
        pkg.add_text(name, text);
    for (auto& [part, stream] : new_parts)
        pkg.add_stream(part, *stream);
    if (!sst_part.empty())
        pkg.add_stream(sst_part, sst_stream);
    pkg.close();
}

void OoxmlBook::write(const fs::path& file, const std::vector<SheetSlot>& slots,
                      std::size_t active) const {
    ZipReader source(impl_->fd);
    Impl::Rewrite edit(*impl_, source.get(), slots, active);
    edit.leave_out_deleted_sheets();
    edit.read_workbook_relationships();
    edit.read_styles_and_strings();
    edit.list_sheets();
    edit.rewrite_kept_sheets();
    edit.update_workbook_settings();
    edit.add_strings_and_styles();
    edit.update_content_types();
    edit.update_document_properties();
    edit.mark_new_strings();
    edit.write_package(file);
}

} // namespace workbook
