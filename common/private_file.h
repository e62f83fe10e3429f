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
