#pragma once

#include "tests/support/TempDir.h"

#include <string>

// Fixture workbooks written by other programs, generated once per test run into a fresh
// temporary folder.

// Runs a shell command line; returns its exit status and puts its output in *output.
int run_command(const std::string& command, std::string* output = nullptr);

// Runs one of the Python scripts beside the tests with Debian's interpreter.
int run_script(const std::string& script_and_args, std::string* output = nullptr);

// Dumps a workbook with our reader to dump_path; returns the dump tool's exit status.
int dump_workbook(const std::string& workbook, const std::string& dump_path);
