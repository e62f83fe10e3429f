#include "platform/workbook/writers/ooxml_writer.h"

#include "platform/workbook/WriteError.h"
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
};

OoxmlBook::OoxmlBook(const fs::path& file) : impl_(std::make_unique<Impl>()) {
    impl_->file = file;
    ZipReader zip(file);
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

void OoxmlBook::write(const fs::path& file, const std::vector<SheetSlot>& slots,
                      std::size_t active) const {
    ZipReader source(impl_->file);
    zip_t* src = source.get();
    const auto& sheets = impl_->sheets;
    std::vector<int> new_index(sheets.size(), -1);
    for (std::size_t k = 0; k < slots.size(); ++k)
        if (slots[k].existing)
            new_index[*slots[k].existing] = static_cast<int>(k);

    // Every relationship part, to tell which parts a deleted sheet alone refers to.
    std::map<std::string, pugi::xml_document> all_rels;
    const zip_int64_t entries = zip_get_num_entries(src, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const std::string name = zip_get_name(src, static_cast<zip_uint64_t>(i), 0);
        if (name.size() > 5 && name.substr(name.size() - 5) == ".rels")
            all_rels[name] = Impl::parse(impl_->read(src, name), name);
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

    std::set<std::string> removed;
    std::set<std::string> removed_ids;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (new_index[i] >= 0)
            continue;
        const std::string part = sheets[i].part;
        const std::string rels = rels_of(part);
        removed.insert(part);
        removed_ids.insert(sheets[i].rel_id);
        if (!all_rels.count(rels))
            continue;
        removed.insert(rels);
        for (const auto& target : targets_of(rels)) {
            bool shared = false;
            for (const auto& [name, doc] : all_rels) {
                if (name == rels || removed.count(name))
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
    const bool deleting = !removed.empty();

    // The workbook's relationships: sheets, styles, shared strings, calculation chain.
    pugi::xml_document rels =
        Impl::parse(impl_->read(src, impl_->workbook_rels), impl_->workbook_rels);
    auto rels_root = rels.document_element();
    std::string styles_part, sst_part, sheet_rel_type, rel_base = kRelTypeBase;
    std::set<std::string> ids;
    for (auto rel = rels_root.first_child(); rel;) {
        auto next = rel.next_sibling();
        const std::string type = rel.attribute("Type").value();
        const std::string id = rel.attribute("Id").value();
        const std::string target =
            resolve_part(folder_of(impl_->workbook_part), rel.attribute("Target").value());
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
    auto fresh_id = [&] {
        for (std::size_t n = ids.size() + 1;; ++n) {
            const std::string id = "rId" + std::to_string(n);
            if (ids.insert(id).second)
                return id;
        }
    };
    auto fresh_part = [&](const std::string& stem) {
        for (std::size_t n = 1;; ++n) {
            const std::string name = stem + std::to_string(n) + ".xml";
            if (!Impl::exists(src, name) && !removed.count(name) &&
                ids.insert("part:" + name).second)
                return name;
        }
    };

    // Styles: the new formats go after the workbook's own.
    Styles styles;
    pugi::xml_document styles_doc;
    if (!styles_part.empty()) {
        styles_doc = Impl::parse(impl_->read(src, styles_part), styles_part);
        const auto xfs = child_named(styles_doc.document_element(), "cellXfs");
        styles.base = static_cast<int>(std::distance(xfs.children().begin(), xfs.children().end()));
        if (styles.base == 0)
            unreadable("its styles have no cell formats");
    }

    // Shared strings: new texts are numbered after the workbook's own.
    SharedStrings sst;
    pugi::xml_document sst_doc;
    std::uint64_t old_total = 0;
    std::uint32_t old_unique = 0;
    if (!sst_part.empty()) {
        sst_doc = Impl::parse(impl_->read(src, sst_part), sst_part);
        const auto root = sst_doc.document_element();
        for (auto si : root.children())
            old_unique += local_name(si) == "si" ? 1 : 0;
        old_total = root.attribute("count").as_ullong(old_unique);
        sst.start_at(old_unique);
    }

    pugi::xml_document book =
        Impl::parse(impl_->read(src, impl_->workbook_part), impl_->workbook_part);
    auto book_root = book.document_element();
    const bool strict = declared_prefix(book_root, kStrictMainNs).has_value();
    const std::string main_ns = strict ? kStrictMainNs : kMainNs;
    const std::string rel_ns = strict ? kStrictRelNs : kRelNs;
    const std::string rel_prefix = declared_prefix(book_root, rel_ns).value_or("r:");
    if (!declared_prefix(book_root, rel_ns))
        book_root.append_attribute("xmlns:r") = rel_ns.c_str();
    const std::string p = prefix_of(book_root);

    std::list<SheetStream> streams;
    std::vector<std::pair<std::string, SheetStream*>> new_parts;
    auto sheets_node = child_named(book_root, "sheets");
    std::vector<pugi::xml_node> old_nodes;
    for (auto n : sheets_node.children())
        if (local_name(n) == "sheet")
            old_nodes.push_back(n);
    std::uint32_t max_id = 0;
    for (const auto& s : sheets)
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
        const std::string part = fresh_part(folder_of(impl_->workbook_part) + "worksheets/sheet");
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
        rel.append_attribute("Target") =
            part.substr(folder_of(impl_->workbook_part).size()).c_str();
        streams.emplace_back(*slot.fresh, k == active, styles, sst, main_ns, rel_ns);
        new_parts.emplace_back(part, &streams.back());
    }
    // Kept sheets whose selection, column widths or header formats change are rewritten.
    std::list<KeptSheetStream> kept_streams;
    std::map<std::string, KeptSheetStream*> kept_parts;
    std::list<SplicedPart> spliced;
    std::map<std::string, SplicedPart*> spliced_parts;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k].existing)
            continue;
        const std::string& part = sheets[*slots[k].existing].part;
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
    for (auto names = child_named(book_root, "definedNames"); names;) {
        for (auto n = names.first_child(); n;) {
            auto next = n.next_sibling();
            auto scope = n.attribute("localSheetId");
            if (scope && scope.as_uint() < sheets.size()) {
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
        break;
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

    // A workbook without shared strings gets a part for the new texts.
    const bool new_sst = sst_part.empty() && !new_parts.empty();
    if (new_sst) {
        sst_part = fresh_part(folder_of(impl_->workbook_part) + "sharedStrings");
        auto rel = rels_root.append_child("Relationship");
        rel.append_attribute("Id") = fresh_id().c_str();
        rel.append_attribute("Type") = (rel_base + "sharedStrings").c_str();
        rel.append_attribute("Target") =
            sst_part.substr(folder_of(impl_->workbook_part).size()).c_str();
    }

    std::string styles_text;
    if (!styles_part.empty()) {
        auto root = styles_doc.document_element();
        const std::string sp = prefix_of(root);
        auto ensure = [&](const char* local, pugi::xml_node before) {
            auto n = child_named(root, local);
            if (!n)
                n = before ? root.insert_child_before((sp + local).c_str(), before)
                           : root.append_child((sp + local).c_str());
            return n;
        };
        auto count_children = [](pugi::xml_node n) {
            return static_cast<unsigned>(std::distance(n.children().begin(), n.children().end()));
        };
        auto num_fmts = ensure("numFmts", root.first_child());
        unsigned max_fmt = 163;
        for (auto f : num_fmts.children())
            max_fmt = std::max(max_fmt, f.attribute("numFmtId").as_uint());
        for (const char* code : {"yyyy\\-mm\\-dd", "yyyy\\-mm\\-dd\\ hh:mm:ss"}) {
            auto f = num_fmts.append_child((sp + "numFmt").c_str());
            f.append_attribute("numFmtId") = ++max_fmt;
            f.append_attribute("formatCode") = code;
        }
        num_fmts.remove_attribute("count");
        num_fmts.append_attribute("count") = count_children(num_fmts);
        auto fills = ensure("fills", child_named(root, "borders"));
        const unsigned first_fill = count_children(fills);
        for (const auto rgb : styles.fills) {
            char argb[9];
            std::snprintf(argb, sizeof argb, "FF%06X", static_cast<unsigned>(rgb));
            auto pattern = fills.append_child((sp + "fill").c_str())
                               .append_child((sp + "patternFill").c_str());
            pattern.append_attribute("patternType") = "solid";
            pattern.append_child((sp + "fgColor").c_str()).append_attribute("rgb") = argb;
            pattern.append_child((sp + "bgColor").c_str()).append_attribute("indexed") = 64;
        }
        fills.remove_attribute("count");
        fills.append_attribute("count") = count_children(fills);
        auto borders = ensure("borders", child_named(root, "cellStyleXfs"));
        const unsigned thin = count_children(borders);
        auto border = borders.append_child((sp + "border").c_str());
        for (const char* edge : {"left", "right", "top", "bottom"}) {
            auto e = border.append_child((sp + edge).c_str());
            e.append_attribute("style") = "thin";
            e.append_child((sp + "color").c_str()).append_attribute("auto") = 1;
        }
        border.append_child((sp + "diagonal").c_str());
        borders.remove_attribute("count");
        borders.append_attribute("count") = count_children(borders);
        auto xfs = child_named(root, "cellXfs");
        auto add_xf = [&](unsigned fmt, unsigned fill, unsigned border_id) {
            auto x = xfs.append_child((sp + "xf").c_str());
            x.append_attribute("numFmtId") = fmt;
            x.append_attribute("fontId") = 0;
            x.append_attribute("fillId") = fill;
            x.append_attribute("borderId") = border_id;
            x.append_attribute("xfId") = 0;
            if (fmt != 0)
                x.append_attribute("applyNumberFormat") = 1;
            if (fill != 0)
                x.append_attribute("applyFill") = 1;
            if (border_id != 0)
                x.append_attribute("applyBorder") = 1;
        };
        add_xf(max_fmt - 1, 0, 0);
        add_xf(max_fmt, 0, 0);
        std::vector<pugi::xml_node> old_xfs;
        for (auto x : xfs.children())
            old_xfs.push_back(x);
        for (const Styles::Added& a : styles.added) {
            const unsigned fill = a.fill_rgb < 0 ? 0 : styles.fill_index(a.fill_rgb, first_fill);
            if (a.copy_of < 0) {
                add_xf(0, fill, a.border ? thin : 0);
                continue;
            }
            // The cell's own format with the fill and border replaced: font, number format,
            // alignment and protection stay.
            auto x = xfs.append_copy(old_xfs.at(static_cast<std::size_t>(a.copy_of)));
            auto set = [&](const char* name, unsigned value, const char* apply) {
                x.remove_attribute(name);
                x.append_attribute(name) = value;
                x.remove_attribute(apply);
                x.append_attribute(apply) = 1;
            };
            if (a.fill_rgb >= 0)
                set("fillId", fill, "applyFill");
            if (a.border)
                set("borderId", thin, "applyBorder");
        }
        xfs.remove_attribute("count");
        xfs.append_attribute("count") = count_children(xfs);
        styles_text = serialize(styles_doc);
    } else if (!new_parts.empty() || !styles.added.empty()) {
        styles_part = fresh_part(folder_of(impl_->workbook_part) + "styles");
        styles_text = styles.xml();
        auto rel = rels_root.append_child("Relationship");
        rel.append_attribute("Id") = fresh_id().c_str();
        rel.append_attribute("Type") = (rel_base + "styles").c_str();
        rel.append_attribute("Target") =
            styles_part.substr(folder_of(impl_->workbook_part).size()).c_str();
    }

    pugi::xml_document types =
        Impl::parse(impl_->read(src, "[Content_Types].xml"), "[Content_Types].xml");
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

    std::map<std::string, std::string> replaced{
        {impl_->workbook_part, serialize(book)},
        {impl_->workbook_rels, serialize(rels)},
        {"[Content_Types].xml", serialize(types)},
    };
    if (!styles_text.empty())
        replaced[styles_part] = styles_text;
    if (!impl_->app_part.empty() && Impl::exists(src, impl_->app_part)) {
        pugi::xml_document app = Impl::parse(impl_->read(src, impl_->app_part), impl_->app_part);
        std::vector<std::string> names, gone;
        std::set<std::string> added;
        for (const auto& slot : slots) {
            names.push_back(slot.existing ? sheets[*slot.existing].name : slot.fresh->name);
            if (!slot.existing)
                added.insert(slot.fresh->name);
        }
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (new_index[i] < 0)
                gone.push_back(sheets[i].name);
        if (update_app_properties(app, names, added, gone))
            replaced[impl_->app_part] = serialize(app);
    }

    // The shared strings: the workbook's own entries, then the new ones, split where a
    // marker stands for them.
    std::string sst_text;
    if (!new_sst && !sst_part.empty()) {
        auto root = sst_doc.document_element();
        if (!prefix_of(root).empty() && !root.attribute("xmlns"))
            root.append_attribute("xmlns") = main_ns.c_str();
        root.append_child(pugi::node_pi).set_name("tabulon-new-strings");
        sst_text = serialize(sst_doc);
    }
    const std::string marker = "<?tabulon-new-strings?>";
    const auto cut = sst_text.find(marker);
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
            return text.substr(0, text.find(marker));
        },
        sst_text.empty() ? std::string("</sst>") : sst_text.substr(cut + marker.size()));

    PackageWriter pkg(file);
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

} // namespace workbook
