/*
 * Implements the file helpers over std::filesystem and a process-wide table of numbered files. The
 * table maps each number to its mode and an fstream, and lives in a function-local static so it is
 * built on first use. Open adds an entry, and file() looks one up for the reading and stream
 * calls, throwing when the number is absent. Close and CloseAll erase entries, which closes their
 * streams as the unique_ptrs are destroyed.
 */
#include "platform/forms/FileSystem.h"

#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace forms {
namespace {

struct NumberedFile {
    FileMode mode;
    std::fstream stream;
};

std::map<int, std::unique_ptr<NumberedFile>>& files() {
    static std::map<int, std::unique_ptr<NumberedFile>> table;
    return table;
}

NumberedFile& file(int number) {
    auto it = files().find(number);
    if (it == files().end())
        throw std::runtime_error("no file is open under number " + std::to_string(number));
    return *it->second;
}

} // namespace

// The error_code overload does not throw: a missing path, or one that cannot be examined, gives
// false.
bool FileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite) {
    std::filesystem::copy_file(from, to,
                               overwrite ? std::filesystem::copy_options::overwrite_existing
                                         : std::filesystem::copy_options::none);
}

// Force only adds the owner write bit; the throwing remove overload reports any failure to delete
// as filesystem_error.
void DeleteFile(const std::filesystem::path& path, bool force) {
    if (!FileExists(path))
        throw std::filesystem::filesystem_error(
            "cannot delete file", path, std::make_error_code(std::errc::no_such_file_or_directory));
    if (force)
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    std::filesystem::remove(path);
}

// For example, with 1, 2 and 4 open it returns 3. It reserves nothing, so two calls before an Open
// return the same number.
int FreeFile() {
    int number = 1;
    while (files().count(number))
        ++number;
    return number;
}

void Open(int number, const std::filesystem::path& path, FileMode mode, bool owner_only) {
    // The number is checked first, so a clash leaves every file untouched.
    if (files().count(number))
        throw std::runtime_error("file number " + std::to_string(number) + " is already open");
    // O_CREAT applies 0600 only when it creates the file; without O_TRUNC an existing file keeps
    // its contents and permissions here.
    if (mode != FileMode::Input && owner_only) {
        // Create the file with owner-only permissions before the stream opens it.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path.string());
        ::close(fd);
    }
    auto entry = std::make_unique<NumberedFile>();
    entry->mode = mode;
    // Binary mode reads bytes unchanged; LineInput drops the CR of CR LF itself.
    std::ios::openmode flags = std::ios::binary;
    switch (mode) {
    case FileMode::Input:
        flags |= std::ios::in;
        break;
    case FileMode::Output:
        flags |= std::ios::out | std::ios::trunc;
        break;
    case FileMode::Append:
        flags |= std::ios::out | std::ios::app;
        break;
    }
    entry->stream.open(path, flags);
    if (!entry->stream.is_open())
        throw std::runtime_error("cannot open " + path.string());
    // The entry is stored only after the stream opened, so a failed Open leaves the number free.
    files().emplace(number, std::move(entry));
}

bool IsOpen(int number) {
    return files().count(number) != 0;
}

// For example, "abc\r\n" yields abc. A last line without a line end still returns true; false
// comes only when nothing was read.
bool LineInput(int number, std::string& line) {
    auto& f = file(number);
    if (!std::getline(f.stream, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool Eof(int number) {
    auto& f = file(number);
    // peek reads ahead without consuming; at the end it also sets the stream's eofbit.
    return f.stream.peek() == std::char_traits<char>::eof();
}

std::istream& InputStream(int number) {
    return file(number).stream;
}

std::ostream& OutputStream(int number) {
    return file(number).stream;
}

void Close(int number) {
    // Erasing destroys the entry and so closes its stream; a missing number erases nothing.
    files().erase(number);
}

void CloseAll() {
    files().clear();
}

} // namespace forms
