#include "platform/workbook/writers/ooxml_writer.h"

#include "platform/workbook/WriteError.h"
#include "platform/workbook/containers/Package.h"
#include "platform/workbook/containers/package_writer.h"
#include "platform/workbook/containers/part_deflate.h"
#include "platform/workbook/writers/ooxml_dom.h"
#include "platform/workbook/writers/ooxml_kept_sheet.h"
#include "platform/workbook/writers/ooxml_sheet.h"
#include "platform/workbook/writers/ooxml_styles_strings.h"
#include "platform/workbook/writers/xml_text.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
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

// The start of a sheet part up to its cells (or the whole part when it has none).
std::string sheet_head(zip_t* za, const std::string& name) {
    zip_file_t* f = zip_fopen(za, name.c_str(), 0);
    if (!f)
        unreadable("the part " + name + " cannot be read");
    std::string out;
    char buffer[1 << 14];
    for (;;) {
        const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) {
            zip_fclose(f);
            unreadable("the part " + name + " cannot be read");
        }
        if (n == 0)
            break;
        const std::size_t from = out.size() > 16 ? out.size() - 16 : 0;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.find("sheetData", from) != std::string::npos)
            break;
    }
    zip_fclose(f);
    return out;
}

class ZipReader {
public:
    explicit ZipReader(const fs::path& file) {
        int err = 0;
        za_ = zip_open(file.c_str(), ZIP_RDONLY, &err);
        if (!za_)
            throw WriteError(WriteErrorKind::Unreadable,
                             "The workbook " + file.string() + " is no readable package.");
    }
    ~ZipReader() { zip_discard(za_); }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    zip_t* get() const { return za_; }

private:
    zip_t* za_;
};

} // namespace

struct OoxmlBook::Impl {
    fs::path file;
    std::string workbook_part, workbook_rels;
    std::string app_part; // the extended properties, when the package has them
    struct SheetPart {
        std::string name, rel_id, part;
        std::uint32_t sheet_id = 0;
    };
    std::vector<SheetPart> sheets;
    std::size_t active = 0;

    std::string read(zip_t* za, const std::string& name) const {
        zip_stat_t st;
        if (zip_stat(za, name.c_str(), 0, &st) != 0)
            unreadable("the part " + name + " is missing");
        zip_file_t* f = zip_fopen(za, name.c_str(), 0);
        if (!f)
            unreadable("the part " + name + " cannot be read");
        std::string out(st.size, '\0');
        const zip_int64_t n = zip_fread(f, out.data(), st.size);
        zip_fclose(f);
        if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
            unreadable("the part " + name + " cannot be read");
        return out;
    }

    static bool exists(zip_t* za, const std::string& name) {
        return zip_name_locate(za, name.c_str(), 0) >= 0;
    }

    static pugi::xml_document parse(const std::string& text, const std::string& name) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size(),
                             pugi::parse_default | pugi::parse_declaration |
                                 pugi::parse_ws_pcdata_single))
            unreadable("the part " + name + " is no well-formed XML");
        return doc;
    }

    struct Rewrite;
};

OoxmlBook::OoxmlBook(const fs::path& file) : impl_(std::make_unique<Impl>()) {
    impl_->file = file;
    ZipReader zip(file);
    if (const auto twice = detail::part_stored_twice(zip.get()))
        unreadable("the part " + *twice + " is stored twice");
    const auto root_rels = Impl::parse(impl_->read(zip.get(), "_rels/.rels"), "_rels/.rels");
    for (auto rel : root_rels.document_element().children()) {
        const std::string type = rel.attribute("Type").value();
        if (type.size() >= 15 && type.substr(type.size() - 15) == "/officeDocument")
            impl_->workbook_part = resolve_part("", rel.attribute("Target").value());
        else if (type.size() >= 20 && type.substr(type.size() - 20) == "/extended-properties")
            impl_->app_part = resolve_part("", rel.attribute("Target").value());
    }
    if (impl_->workbook_part.empty())
        unreadable("it names no workbook part");
    if (impl_->workbook_part.size() > 5 &&
        impl_->workbook_part.substr(impl_->workbook_part.size() - 4) == ".bin")
        throw WriteError(WriteErrorKind::ReadOnlyFormat,
                         "Binary .xlsb workbooks are read, never written.");
    impl_->workbook_rels = rels_of(impl_->workbook_part);
    const auto rels =
        Impl::parse(impl_->read(zip.get(), impl_->workbook_rels), impl_->workbook_rels);
    std::map<std::string, std::string> targets;
    for (auto rel : rels.document_element().children())
        targets[rel.attribute("Id").value()] =
            resolve_part(folder_of(impl_->workbook_part), rel.attribute("Target").value());
    const auto book =
        Impl::parse(impl_->read(zip.get(), impl_->workbook_part), impl_->workbook_part);
    const auto root = book.document_element();
    std::string rel_prefix =
        declared_prefix(root, kRelNs).value_or(declared_prefix(root, kStrictRelNs).value_or("r:"));
    for (auto sheet : child_named(root, "sheets").children()) {
        if (local_name(sheet) != "sheet")
            continue;
        Impl::SheetPart part;
        part.name = sheet.attribute("name").value();
        part.sheet_id = sheet.attribute("sheetId").as_uint();
        part.rel_id = attribute_ns(sheet, rel_prefix, "id").value();
        part.part = targets[part.rel_id];
        impl_->sheets.push_back(part);
    }
    if (auto view = child_named(child_named(root, "bookViews"), "workbookView"))
        impl_->active = view.attribute("activeTab").as_uint(0);
}

OoxmlBook::~OoxmlBook() = default;

std::size_t OoxmlBook::active_sheet() const {
    return impl_->active;
}

double OoxmlBook::default_column_width(std::size_t index) const {
    ZipReader zip(impl_->file);
    const std::string head = sheet_head(zip.get(), impl_->sheets.at(index).part);
    if (const auto element = find_element(head, "sheetFormatPr")) {
        pugi::xml_document doc;
        std::string text = head.substr(element->first, element->second - element->first);
        if (text.size() >= 2 && text[text.size() - 2] != '/')
            text.insert(text.size() - 1, "/");
        if (doc.load_buffer(text.data(), text.size())) {
            const auto pr = doc.document_element();
            if (const auto width = pr.attribute("defaultColWidth"))
                return width.as_double();
            return workbook::default_column_width(pr.attribute("baseColWidth").as_double(8));
        }
    }
    return workbook::default_column_width(8);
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
                out.push_back(resolve_part(owner_folder, rel.attribute("Target").value()));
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
    for (auto rel = rels_root.first_child(); rel;) {
        auto next = rel.next_sibling();
        const std::string type = rel.attribute("Type").value();
        const std::string id = rel.attribute("Id").value();
        const std::string target = resolve_part(workbook_folder(), rel.attribute("Target").value());
        const auto slash = type.rfind('/');
        const std::string kind = slash == std::string::npos ? type : type.substr(slash + 1);
        if (kind == "worksheet")
            rel_base = type.substr(0, slash + 1);
        if (kind == "styles")
            styles_part = target;
        else if (kind == "sharedStrings")
            sst_part = target;
        if (removed_ids.count(id) || (deleting && kind == "calcChain")) {
            if (kind == "calcChain")
                removed.insert(target);
            rels_root.remove_child(rel);
        } else {
            ids.insert(id);
        }
        rel = next;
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
        const auto xfs = child_named(styles_doc.document_element(), "cellXfs");
        styles.base = static_cast<int>(std::distance(xfs.children().begin(), xfs.children().end()));
        if (styles.base == 0)
            unreadable("its styles have no cell formats");
    }
    if (!sst_part.empty()) {
        sst_doc = Impl::parse(book.read(src, sst_part), sst_part);
        const auto root = sst_doc.document_element();
        for (auto si : root.children())
            old_unique += local_name(si) == "si" ? 1 : 0;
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
    const std::string rel_prefix = declared_prefix(book_root, rel_ns).value_or("r:");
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
                        unreadable("the part " + part + " changed while it was written");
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
    types = Impl::parse(book.read(src, "[Content_Types].xml"), "[Content_Types].xml");
    auto types_root = types.document_element();
    std::set<std::string> overridden;
    for (auto o = types_root.first_child(); o;) {
        auto next = o.next_sibling();
        const std::string part = resolve_part("", o.attribute("PartName").value());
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
        {"[Content_Types].xml", serialize(types)},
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
    ZipReader source(impl_->file);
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
