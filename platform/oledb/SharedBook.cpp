#include "platform/oledb/SharedBook.h"

#include <filesystem>

namespace oledb {

namespace {

std::map<std::string, std::weak_ptr<SharedBook>>& registry() {
    static std::map<std::string, std::weak_ptr<SharedBook>> books;
    return books;
}

std::string normal_path(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        p = std::filesystem::absolute(path, ec).lexically_normal();
    return p.string();
}

} // namespace

std::shared_ptr<SharedBook> SharedBook::acquire(const std::string& path) {
    const std::string key = normal_path(path);
    auto& books = registry();
    std::erase_if(books, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = books.find(key); it != books.end())
        return it->second.lock();
    auto book = std::make_shared<SharedBook>(key);
    books[key] = book;
    return book;
}

void SharedBook::load() {
    if (reader_)
        return;
    translate_workbook_errors([&] {
        reader_ = workbook::open_workbook_reader(path_);
        const auto& sheets = reader_->info().sheets;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (sheets[i].kind != workbook::SheetKind::Worksheet)
                continue;
            names_.push_back(sheets[i].name);
            reader_sheet_.push_back(i);
        }
    });
}

const std::vector<std::string>& SharedBook::sheet_names() {
    load();
    return names_;
}

const workbook::TableView& SharedBook::view(std::size_t sheet) {
    load();
    auto& slot = views_[sheet];
    if (!slot)
        slot = translate_workbook_errors([&] {
            return std::make_unique<workbook::TableView>(*reader_, reader_sheet_.at(sheet));
        });
    return *slot;
}

} // namespace oledb
