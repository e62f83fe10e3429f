// A "php" run replaces the user's import script only when it has reached its
// end without errors. A run that stops on the way (a damaged, unreadable or
// missing workbook, a column gone, a write that fails, a kill) leaves the
// previous script byte for byte, and its log says so. The real program runs
// each task; the workbooks are written by openpyxl.

#include "tests/runs/run_support.h"

#include "platform/workbook/safe_save.h"
#include "tests/support/SharedFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <poll.h>

using namespace e2e;
using namespace runs;

namespace {

// Three sheets of `rows` rows each: "old.xlsx" small, "new.xlsx" large enough
// that its script is written in many blocks; a package cut in half and a file
// of text.
const char* workbooks = R"(
import sys, openpyxl
folder = sys.argv[1]
def book(path, rows):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "First"
    for title in ("First", "Second", "Third"):
        ws = wb[title] if title == "First" else wb.create_sheet(title)
        ws.append(["id", "name"])
        for i in range(1, rows + 1):
            ws.append([i, "%s row %d %s" % (title, i, "x" * 60)])
    wb.save(path)
book(folder + "/old.xlsx", 3)
book(folder + "/new.xlsx", 2000)
data = open(folder + "/new.xlsx", "rb").read()
open(folder + "/truncated.xlsx", "wb").write(data[:len(data) // 2])
open(folder + "/notabook.xlsx", "wb").write(b"just some text\n" * 10)
)";

const std::vector<task_sheet> three_sheets = {
    {"First", {"id", "name"}}, {"Second", {"id", "name"}}, {"Third", {"id", "name"}}};

// A run that had errors says what it left.
std::string kept_record(const std::string& script) {
    return "The run had errors, so the previous PHP script '" + script + "' is left as it was";
}

// The files beside path that a run writing it left (platform/workbook/safe_save.h).
std::vector<std::string> leftovers_beside(const std::string& path) {
    const std::filesystem::path target(path);
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        if (workbook::is_temporary_name_of(entry.path().filename().string(),
                                           target.filename().string()))
            found.push_back(entry.path().string());
    return found;
}

// A "php" task on the three sheets of workbook, its script at script and its
// log at log.
excel_task php_task(const std::string& workbook, const std::string& script,
                    const std::string& log) {
    excel_task t;
    t.php = true;
    t.log_path = log;
    t.source_workbook = workbook;
    t.host = "localhost";
    t.user = "anna";
    t.password = "secret";
    t.database = "shop";
    t.php_file = script;
    t.sheets = three_sheets;
    return t;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        run_python(workbooks, {home.path()});
        std::filesystem::copy_file(home.file("old.xlsx"), workbook);
    }

    // A "php" task on the workbook at `workbook`, its script at `script`.
    void write_task(const std::string& name, const std::string& log_path) const {
        std::string error;
        ASSERT_TRUE(write_excel_task(home.file(task_file_name(name)),
                                     php_task(workbook, script, log_path), error))
            << error;
    }

    // Puts a workbook of the folder in place of the task's workbook.
    void use_workbook(const std::string& name) const {
        std::filesystem::copy_file(home.file(name), workbook,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    TempDir home;
    const std::string workbook = home.file("items.xlsx");
    const std::string script = home.file("import.php");
    const std::string log = home.file("run log.txt");
};

} // namespace

TEST_F(ScriptRun, ARunThatStopsLeavesThePreviousScriptByteForByte) {
    write_task("import", log);
    ASSERT_EQ(run_to_end(home, "import").status, 0) << read_file(log);
    const std::string previous = read_file(script);
    ASSERT_NE(previous.find("'First row 3 "), std::string::npos) << previous;
    // A new script holds the password: only its owner may read it.
    EXPECT_EQ(mode_of(script), 0600u);

    struct stop_case {
        std::string what;
        std::function<void()> prepare;
        std::vector<std::string> shell; // the run started through /bin/sh -c with these
        std::string failure;            // a part of the record of the failure
    };
    const std::vector<stop_case> cases = {
        {"a damaged workbook",
         [&] { use_workbook("truncated.xlsx"); },
         {},
         "The workbook is damaged"},
        {"a file that is no workbook",
         [&] { use_workbook("notabook.xlsx"); },
         {},
         "is not a workbook"},
        {"a missing workbook",
         [&] { std::filesystem::remove(workbook); },
         {},
         "Conversion was Canceled because Source Excel file '" + workbook + "'  was not found"},
        {"a column gone from a sheet",
         [&] {
             run_python(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb["Second"].delete_cols(2)
wb.save(sys.argv[2])
)",
                        {home.file("new.xlsx"), workbook});
         },
         {},
         "The column [name] does not exist in the sheet 'Second$'."},
        // Files may grow to 32 KiB only: the script's writes fail with EFBIG
        // ("File too large") as on a full disk, while the log's records fit.
        {"a write that fails",
         [&] { use_workbook("new.xlsx"); },
         {"trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$1\""},
         "File too large"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        c.prepare();
        int status = 0;
        if (c.shell.empty()) {
            status = run_to_end(home, "import").status;
        } else {
            status = run_program("/bin/sh", {"-c", c.shell[0], TABULON_EXE, "import"},
                                 {"TABULON_HOME=" + home.path()},
                                 {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(read_file(script), previous);
        EXPECT_EQ(mode_of(script), 0600u);
        EXPECT_EQ(leftovers_beside(script), std::vector<std::string>{});
        const std::string text = read_file(log);
        EXPECT_NE(text.find(c.failure), std::string::npos) << text;
        EXPECT_NE(text.find(kept_record(script) + "\r\n\r\ntask finished with errors  at:"),
                  std::string::npos)
            << text;
    }

    // A script the user made readable to the web server keeps its mode when
    // a good run replaces it.
    ::chmod(script.c_str(), 0644);
    use_workbook("new.xlsx");
    std::filesystem::remove(log);
    ASSERT_EQ(run_to_end(home, "import").status, 0) << read_file(log);
    const std::string replaced = read_file(script);
    EXPECT_NE(replaced.find("'Third row 2000 "), std::string::npos);
    EXPECT_EQ(replaced.find("'First row 3 x"), replaced.rfind("'First row 3 x"));
    EXPECT_EQ(mode_of(script), 0644u);
}

// A run killed while it writes the script (SIGKILL, as when the machine is
// shut down or the run is stopped by hand) leaves the previous one, and the
// next run removes what the killed one left beside it. The log is a named
// pipe: each record opens it, which waits until the test reads. Once the first
// sheet's rows are being written the test stops reading, so the run stands
// still at its next record, and kills it there.
TEST_F(ScriptRun, ARunKilledWhileItWritesLeavesThePreviousScript) {
    write_task("import", log);
    ASSERT_EQ(run_to_end(home, "import").status, 0) << read_file(log);
    const std::string previous = read_file(script);

    const std::string pipe = home.file("pipe log.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    write_task("killed", pipe);
    use_workbook("new.xlsx");
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A writing end of the test's own keeps reads waiting between records.
    const int holder = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ::fcntl(reader, F_SETFL, 0);
    {
        running_program program(home, "killed");
        std::string records;
        constexpr int give_up_ms = 120000;
        pollfd waiting{reader, POLLIN, 0};
        while (records.find("#-----populating tabelFirst") == std::string::npos &&
               ::poll(&waiting, 1, give_up_ms) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n <= 0)
                break;
            records.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(reader);
        ::close(holder);
        ASSERT_NE(records.find("#-----populating tabelFirst"), std::string::npos) << records;
        // The new script is under way beside the old one.
        EXPECT_EQ(leftovers_beside(script).size(), 1u);
    } // killed here (running_program ends a program it did not wait for with SIGKILL)
    EXPECT_EQ(read_file(script), previous);
    EXPECT_EQ(leftovers_beside(script).size(), 1u);

    ASSERT_EQ(run_to_end(home, "import").status, 0) << read_file(log);
    EXPECT_NE(read_file(script), previous);
    EXPECT_EQ(leftovers_beside(script), std::vector<std::string>{});
}

// A workbook the run's user may not read (mode 000). As root, who may read
// anything, the program runs as nobody; its files lie in a folder that user
// reaches.
TEST(ScriptRunUnprivileged, AnUnreadableWorkbookLeavesThePreviousScript) {
    const SharedFolder shared;
    const std::string program = shared.copy(TABULON_EXE, "bin");
    const std::string home = shared.folder("home", 0777);
    run_python(workbooks, {home});
    const std::string workbook = home + "/old.xlsx";
    const std::string script = home + "/import.php";
    const std::string log = home + "/run log.txt";
    const std::string task_path = home + "/" + task_file_name("import");
    std::string error;
    ASSERT_TRUE(write_excel_task(task_path, php_task(workbook, script, log), error)) << error;
    ::chmod(task_path.c_str(), 0644);
    ::chmod(workbook.c_str(), 0644);

    ASSERT_EQ(run_unprivileged(program, home, "import", shared.path()).status, 0) << read_file(log);
    const std::string previous = read_file(script);
    ASSERT_NE(previous.find("'First row 3 "), std::string::npos) << previous;

    ::chmod(workbook.c_str(), 0);
    std::filesystem::remove(log);
    EXPECT_EQ(run_unprivileged(program, home, "import", shared.path()).status, 1);
    EXPECT_EQ(read_file(script), previous);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    EXPECT_NE(text.find(kept_record(script)), std::string::npos) << text;
}
