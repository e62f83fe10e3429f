/*
 * Keeps named connection presets in memory and in a text file of five lines per record. Loading
 * reads the file whole, strips a byte-order mark, splits it into lines, fills records field by
 * field with the password unscrambled, then keeps the named records plus one empty spare. Saving
 * writes every record but the spare back, scrambled, through write_private_file. add_connection
 * grows the list and relies on that spare. The list is global state that every function here reads
 * or replaces.
 */
#include "common/saved_connections.h"

#include "common/private_file.h"
#include "common/scramble_text.h"
#include "platform/forms/Application.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::vector<saved_connection> saved_connections;

namespace {

constexpr int kLinesPerRecord = 5;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string read_failure(const std::string& path, const std::string& reason) {
    return "cannot read '" + path + "': " + reason;
}

// The whole file at path; false with the reason in error when it cannot be
// read (a folder in its place among others).
bool read_whole_file(const std::string& path, std::string& contents, std::string& error) {
    // Opening a folder read-only can succeed, so the fstat check below is what reports it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = read_failure(path, std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = read_failure(path, "it is a folder, not a file");
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = read_failure(path, std::strerror(errno));
            ::close(fd);
            return false;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// The lines of a text, each without its LF or CR LF; a last line without a
// line end counts too.
std::vector<std::string> lines_of(std::string_view text) {
    // Example: "a\r\nb" gives "a" and "b"; "a\n" gives only "a"; "\n\n" gives two empty lines.
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Field numbers follow the file's line order; 4, or any higher number, selects the port.
std::string& field_of(saved_connection& record, int field) {
    switch (field) {
    case 0:
        return record.name;
    case 1:
        return record.host;
    case 2:
        return record.user;
    case 3:
        return record.password;
    default:
        return record.port;
    }
}

bool holds_line_break(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::size_t saved_connection_count() {
    return saved_connections.empty() ? 0 : saved_connections.size() - 1;
}

std::string connections_file() {
    return forms::program_file("conn.txt").string();
}

bool check_file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool load_connections(const std::string& path, std::string& error) {
    if (!check_file_exists(path))
        return true;
    std::string contents;
    if (!read_whole_file(path, contents, error))
        return false;
    std::string_view text = contents;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());

    const std::vector<std::string> lines = lines_of(text);
    // The count rounds up: 7 lines make 2 records, and the second holds only a name and a host.
    std::vector<saved_connection> records((lines.size() + kLinesPerRecord - 1) / kLinesPerRecord);
    try {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const int field = static_cast<int>(k % kLinesPerRecord);
            // Line k goes to record k / 5, field k % 5. Field 3 is the scrambled password, and
            // scramble_text may throw when the key setting is invalid.
            field_of(records[k / kLinesPerRecord], field) =
                field == 3 ? scramble_text(lines[k]) : lines[k];
        }
    } catch (const std::invalid_argument& e) {
        error = read_failure(path, e.what());
        return false;
    }
    // The new list is built apart and moved in only at the end, so a failure above leaves
    // saved_connections untouched.
    std::vector<saved_connection> loaded;
    for (saved_connection& record : records)
        if (!record.name.empty())
            loaded.push_back(std::move(record));
    loaded.emplace_back();
    saved_connections = std::move(loaded);
    return true;
}

std::int16_t find_connection(std::string_view name) {
    // The index is into saved_connections; when names repeat, the first match wins.
    for (std::size_t i = 0; i < saved_connection_count(); ++i)
        if (saved_connections[i].name == name)
            return static_cast<std::int16_t>(i);
    return -1;
}

bool save_connections(const std::string& path, std::string& error) {
    // Fewer than two records means no record is in use, so the file is left as it is.
    if (saved_connections.size() < 2)
        return true;
    std::string contents;
    try {
        for (std::size_t i = 0; i < saved_connection_count(); ++i) {
            const saved_connection& c = saved_connections[i];
            // Each value becomes one line, so a line break inside a value would shift every later
            // field.
            for (const std::string* value : {&c.name, &c.host, &c.user, &c.port})
                if (holds_line_break(*value)) {
                    error = "cannot write '" + path + "': a value holds a line break";
                    return false;
                }
            // The password is checked in its scrambled form, which is what lands on the line.
            if (!password_can_be_stored(c.password)) {
                error = unstorable_password_message;
                return false;
            }
            for (const std::string& line :
                 {c.name, c.host, c.user, scramble_text(c.password), c.port}) {
                contents += line;
                contents += "\r\n";
            }
        }
    } catch (const std::invalid_argument& e) {
        error = "cannot write '" + path + "': " + e.what();
        return false;
    }
    return write_private_file(path, contents, error);
}

void add_connection(const std::string& name, const std::string& host, const std::string& user,
                    const std::string& password, const std::string& port) {
    bool file_there = false;
    try {
        file_there = check_file_exists(connections_file());
    } catch (const std::filesystem::filesystem_error&) {
        // No program folder: no file either.
    }
    // Trace with m loaded records (m + 1 with the spare): the new spare makes m + 2, and a new
    // name goes to index m, the old spare. Without a file, two empty records are set up and the
    // name lands at index 0.
    if (file_there && !saved_connections.empty())
        saved_connections.emplace_back();
    else
        saved_connections.assign(2, saved_connection{});
    // An existing name is updated in place, and the record just appended before the spare then
    // stays empty.
    for (saved_connection& record : saved_connections)
        if (record.name == name) {
            record.host = host;
            record.user = user;
            record.port = port;
            record.password = password;
            return;
        }
    saved_connections[saved_connections.size() - 2] = {name, host, user, password, port};
}

bool delete_connections_file(const std::string& path, std::string& error) {
    std::error_code ec;
    // is_regular_file rejects a folder and a missing path alike; without this check, remove would
    // delete an empty folder.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "cannot delete '" + path + "': it is not a file";
        return false;
    }
    if (!std::filesystem::remove(path, ec)) {
        error = "cannot delete '" + path + "': " + ec.message();
        return false;
    }
    return true;
}
