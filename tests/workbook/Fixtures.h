#pragma once

#include <string>

// Fixture workbooks written by other programs, generated once per test run into a fresh
// temporary folder.

// A fresh temporary folder (under $TABULON_TEST_TMP when set), removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a shell command line; returns its exit status and puts its output in *output.
int run_command(const std::string& command, std::string* output = nullptr);

// Runs one of the Python scripts beside the tests with Debian's interpreter.
int run_script(const std::string& script_and_args, std::string* output = nullptr);

// Dumps a workbook with our reader to dump_path; returns the dump tool's exit status.
int dump_workbook(const std::string& workbook, const std::string& dump_path);
