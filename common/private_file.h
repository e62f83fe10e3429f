#pragma once

#include <string>
#include <string_view>

// Files that hold a scrambled password (task files, the saved-connections
// file) are readable and writable by their owner only.
//
// Writes contents as the whole file at path. A new file is created with mode
// 0600; an existing file is emptied and rewritten and keeps its mode, so a
// rewrite never widens it. Returns false and sets error (naming the path and
// the system's reason) when the file cannot be opened or written.
[[nodiscard]] bool write_private_file(const std::string& path, std::string_view contents,
                                      std::string& error);

// Replaces the file at path by contents as a whole: the contents go to a new
// file of mode 0600 beside it, which is then renamed over path, so a failure
// at any point leaves the file at path as it was (and no temporary file
// behind). Returns false and sets error (naming the path and the system's
// reason) when the folder cannot take the new file or path cannot be replaced
// (a folder in its place, for instance).
[[nodiscard]] bool replace_private_file(const std::string& path, std::string_view contents,
                                        std::string& error);
