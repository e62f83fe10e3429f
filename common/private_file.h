#pragma once

#include <string>
#include <string_view>

// Files that hold a scrambled password (task files, the saved-connections
// file) are readable and writable by their owner only.
//
// Writes contents as the whole file at path: into a new file beside it
// (".<name>.XXXXXX", mode 0600), which is synced and then renamed over path. A
// new file keeps mode 0600; a file that existed keeps its own mode, so a
// rewrite never widens it. Through a symbolic link the file it names is
// replaced. Returns false and sets error (naming the path and the system's
// reason) when the file cannot be written; the earlier file at path is then
// whole and unchanged, and no partial file is left.
[[nodiscard]] bool write_private_file(const std::string& path, std::string_view contents,
                                      std::string& error);
