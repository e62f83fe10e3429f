/*
 * Exercises the forms application layer: the argument list and executable names, the program
 * folder chosen from TABULON_HOME or XDG_DATA_HOME, where shipped files are looked up, and the
 * file helpers for existence, copying, forced deletion and numbered files. The tests change
 * process-wide state: the environment, the argument list, the table of numbered files, the end
 * hook and the exit status. They reset the hooks and variables they set before returning.
 */
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The binary mode keeps "\r\n" unchanged, and the temporary stream is flushed and closed at the
// end of the statement, so the file is complete before the next line reads it.
void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace

TEST(Application, CommandLineIsTheArgumentsJoinedBySingleBlanks) {
    const char* none[] = {"/opt/x/tabulon"};
    // exe_name is taken from the file name of argv[0], while exe_path names the running test
    // binary, so the two differ.
    forms::set_arguments(1, none);
    EXPECT_EQ(forms::command_line(), "");
    EXPECT_EQ(forms::exe_name(), "tabulon");
    EXPECT_EQ(forms::exe_path().filename(), "forms_core_tests");
    EXPECT_EQ(forms::exe_folder(), forms::exe_path().parent_path());

    // Each argument after argv[0] is joined by one blank and keeps its own blanks: "sales", " "
    // and " x " give "sales  x ", then " " and "-platform" complete the line.
    const char* args[] = {"tabulon", "daily", "sales", " x ", "-platform"};
    forms::set_arguments(5, args);
    EXPECT_EQ(forms::command_line(), "daily sales  x  -platform");
}

TEST(Application, ProgramFolderComesFromTheEnvironmentAndIsPrivate) {
    const TempDir temp;
    const fs::path dir = temp.path();
    // getenv returns null for an unset variable, so the old value is read only when there is one.
    std::string old_home = std::getenv("TABULON_HOME") ? std::getenv("TABULON_HOME") : "";

    ::setenv("TABULON_HOME", (dir / "home" / "deep").c_str(), 1);
    EXPECT_EQ(forms::program_folder(), dir / "home" / "deep");
    struct stat st {};
    // program_folder has created the missing "home" and "deep" folders, and the mask 0777 drops
    // the file-type bits from st_mode.
    ASSERT_EQ(::stat((dir / "home" / "deep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(forms::program_file("conn.txt"), dir / "home" / "deep" / "conn.txt");

    ::unsetenv("TABULON_HOME");
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    EXPECT_EQ(forms::program_folder(), dir / "xdg" / "tabulon");

    // A shipped file is taken from the program folder when it is there, else
    // from beside the executable.
    EXPECT_EQ(forms::shipped_file("emptyexcelsheet.xls"),
              forms::exe_folder() / "emptyexcelsheet.xls");
    write(dir / "xdg" / "tabulon" / "emptyexcelsheet.xls", "x");
    EXPECT_EQ(forms::shipped_file("emptyexcelsheet.xls"),
              dir / "xdg" / "tabulon" / "emptyexcelsheet.xls");

    ::unsetenv("XDG_DATA_HOME");
    // An empty saved value leaves TABULON_HOME unset.
    if (!old_home.empty())
        ::setenv("TABULON_HOME", old_home.c_str(), 1);
}

TEST(FileSystem, ExistsCopyAndForcedDelete) {
    const TempDir temp;
    const fs::path dir = temp.path();
    write(dir / "a.txt", "one");
    EXPECT_TRUE(forms::FileExists(dir / "a.txt"));
    EXPECT_FALSE(forms::FileExists(dir / "b.txt"));
    EXPECT_FALSE(forms::FileExists(dir)); // a folder is no file

    forms::CopyFile(dir / "a.txt", dir / "b.txt");
    write(dir / "a.txt", "two");
    // Passing false refuses to replace the existing b.txt, while true on the next line replaces it
    // with "two".
    EXPECT_THROW(forms::CopyFile(dir / "a.txt", dir / "b.txt", false), fs::filesystem_error);
    forms::CopyFile(dir / "a.txt", dir / "b.txt", true);
    std::ifstream in(dir / "b.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "two");

    // The read-only file is removed anyway because the delete is forced.
    fs::permissions(dir / "b.txt", fs::perms::owner_read);
    forms::DeleteFile(dir / "b.txt", true);
    EXPECT_FALSE(forms::FileExists(dir / "b.txt"));
    // Deleting a file that is gone throws.
    EXPECT_THROW(forms::DeleteFile(dir / "b.txt"), fs::filesystem_error);
}

TEST(FileSystem, NumberedFilesReadLinesAndCloseAtTheEnd) {
    const TempDir temp;
    const fs::path dir = temp.path();
    // The three lines end with "\r\n", "\n" and nothing, so LineInput must strip both endings and
    // still return a last line that has no terminator.
    write(dir / "t.mdc", "mysql\r\nsecond line\nlast");
    int n = forms::FreeFile();
    // FreeFile returns 1 only when no numbered file is open, and after Open it returns the next
    // unused number.
    EXPECT_EQ(n, 1);
    forms::Open(n, dir / "t.mdc", forms::FileMode::Input);
    EXPECT_EQ(forms::FreeFile(), 2);
    EXPECT_THROW(forms::Open(n, dir / "t.mdc", forms::FileMode::Input), std::runtime_error);

    std::string line;
    ASSERT_TRUE(forms::LineInput(n, line));
    EXPECT_EQ(line, "mysql");
    ASSERT_TRUE(forms::LineInput(n, line));
    EXPECT_EQ(line, "second line");
    EXPECT_FALSE(forms::Eof(n));
    ASSERT_TRUE(forms::LineInput(n, line));
    EXPECT_EQ(line, "last");
    // Eof turns true once the last line is read, and the following LineInput returns false.
    EXPECT_TRUE(forms::Eof(n));
    EXPECT_FALSE(forms::LineInput(n, line));

    // Output files for passwords are created owner-only.
    int m = forms::FreeFile();
    // The final true creates the file with mode 0600.
    forms::Open(m, dir / "secret.txt", forms::FileMode::Output, true);
    forms::OutputStream(m) << "pw\r\n";
    struct stat st {};
    ASSERT_EQ(::stat((dir / "secret.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Ending the program closes every numbered file (flushing what was written).
    int status = -1;
    // The hook receives the status in place of the process exit, so end_program returns here after
    // closing every numbered file.
    forms::set_end_hook([&](int s) { status = s; });
    forms::set_exit_status(3);
    forms::end_program();
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(forms::program_ending());
    EXPECT_FALSE(forms::IsOpen(n));
    EXPECT_FALSE(forms::IsOpen(m));
    std::ifstream secret(dir / "secret.txt", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(secret)), {});
    EXPECT_EQ(content, "pw\r\n");
    forms::set_end_hook(nullptr);
    forms::set_exit_status(0);
    // Clearing the hook and the status ends program_ending, and number n stays closed, so reading
    // it throws.
    EXPECT_FALSE(forms::program_ending());
    EXPECT_THROW(forms::LineInput(n, line), std::runtime_error);
}

// EXPECT_EXIT runs the block in a child process. With no end hook set, end_program ends that
// process with the status.
TEST(Application, EndProgramExitsAtOnceWithTheStatus) {
    EXPECT_EXIT(
        {
            forms::set_exit_status(4);
            forms::end_program();
        },
        ::testing::ExitedWithCode(4), "");
}
