#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

// The file-system calls the program makes (a file exists, copy, delete even
// when read-only) and numbered files: a file opened under a small number that
// one routine opens and another reads and closes. Ending the program closes
// every numbered file that is still open.
namespace forms {

// True when the path names an existing regular file (a folder is not a file).
bool FileExists(const std::filesystem::path& path);

// Copies a file, replacing the destination when `overwrite` is true. Throws
// std::filesystem::filesystem_error on failure (also when the destination
// exists and `overwrite` is false).
void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to,
              bool overwrite = true);

// Deletes a file. With `force` a read-only file is deleted too (its owner
// write bit is set first). Throws std::filesystem::filesystem_error when the
// file is missing or cannot be deleted.
void DeleteFile(const std::filesystem::path& path, bool force = true);

enum class FileMode { Input, Output, Append };

// The lowest file number from 1 that no open file uses.
int FreeFile();

// Opens a file under a number: Input reads, Output creates or empties, Append
// writes at the end (creating the file). Files created by Output or Append get
// mode 0600 when `owner_only` is set. Throws std::runtime_error when the
// number is in use or the file cannot be opened.
void Open(int number, const std::filesystem::path& path, FileMode mode, bool owner_only = false);

// True when a file is open under the number.
bool IsOpen(int number);

// Reads the next line of a file opened for Input, without its line end (a
// line ends at LF; a CR before it is dropped too). Returns false at the end of
// the file. Throws std::runtime_error when no file is open under the number.
bool LineInput(int number, std::string& line);

// True when a file opened for Input has nothing more to read.
bool Eof(int number);

// The stream of a numbered file, for readers that take a stream. Throws
// std::runtime_error when no file is open under the number.
std::istream& InputStream(int number);
std::ostream& OutputStream(int number);

// Closes the file under the number; a number with no open file is ignored.
void Close(int number);

// Closes every numbered file.
void CloseAll();

} // namespace forms
