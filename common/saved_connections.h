#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Saved connections: MySQL connection settings kept under a name, which the
// two connection screens offer in their "preset connections" lists. They live
// in memory in saved_connections and on disk in "conn.txt" in the program
// folder.
//
// The file: UTF-8 text, CR LF line ends, five lines per connection in list
// order: name, host, user, the scrambled password (common/scramble_text.h),
// port. No header, no count, no separator; an empty field is an empty line.
// It is created readable and writable by its owner only.
//
// The list keeps one spare record at its end: after loading m connections it
// holds m + 1 records, and every reader uses all but the last. A saved
// connection updated in place leaves an empty record before the spare, which
// the file then holds as five empty lines and loading skips.

struct saved_connection {
    std::string name;
    std::string host;
    std::string user;
    std::string password; // in clear here, scrambled in the file
    std::string port;     // as typed
};

// The program's list; empty until the first load or add.
extern std::vector<saved_connection> saved_connections;

// The records in use: all but the spare.
std::size_t saved_connection_count();

// The saved-connections file: "conn.txt" in the program folder. Throws
// std::filesystem::filesystem_error when the program folder cannot be made.
std::string connections_file();

// True when something is at path: the file, or something in its place (a
// folder) that reading or deleting will then report.
bool check_file_exists(const std::string& path);

// Replaces the list by the connections of the file at path. Every five lines
// are one record (line number div 5), whatever lines are empty; a record
// whose name is empty is skipped; a last record cut short has empty fields.
// Lines may end LF or CR LF; a UTF-8 byte-order mark is skipped; a port is
// kept as its text. A missing file changes nothing and is no failure.
// Returns false, with the list unchanged and the reason in error (naming the
// file), when the file cannot be read or the scramble key setting is invalid.
[[nodiscard]] bool load_connections(const std::string& path, std::string& error);

// The index of the saved connection named name (exact, case-sensitive), or -1
// when there is none.
std::int16_t find_connection(std::string_view name);

// Rewrites the file at path from the list; with no record in use it writes
// nothing. The new file replaces the old one only once it is whole, so a
// failure leaves the old file as it was. Returns false with the reason in
// error (naming the file) when it cannot be written, a value holds a line
// break, a password cannot be stored (error is unstorable_password_message)
// or the scramble key setting is invalid.
[[nodiscard]] bool save_connections(const std::string& path, std::string& error);

// Adds a connection to the list, or updates host, user, password and port of
// the one with that name (exact, case-sensitive). When the saved-connections
// file is missing (or the list was never loaded) the list starts afresh with
// this connection alone.
void add_connection(const std::string& name, const std::string& host, const std::string& user,
                    const std::string& password, const std::string& port);

// Deletes the saved-connections file at path. Returns false with the reason
// in error when it is not a file or cannot be deleted.
[[nodiscard]] bool delete_connections_file(const std::string& path, std::string& error);
