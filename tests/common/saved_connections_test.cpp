/*
 * Tests the global list of saved connections and its file conn.txt: five CR LF lines per record,
 * the password scrambled under a key, a spare empty record appended on load, and case-sensitive
 * lookup by name. The fixture points TABULON_HOME at a temporary folder so connections_file()
 * lands there, and clears the list and the scramble key variable so each test starts alike.
 * Loading accepts hand-written and damaged files record by five lines; a failing load or save
 * leaves both the list and the file as they were.
 */
#include "common/saved_connections.h"
#include "common/scramble_text.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode, so the line ends written are exactly those in the test's strings.
void write_file(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// The records in use, as "name|host|user|password|port".
std::vector<std::string> listed() {
    std::vector<std::string> out;
    // Runs to saved_connection_count(), not the vector's size, so the spare record loading adds is
    // left out.
    for (std::size_t i = 0; i < saved_connection_count(); ++i) {
        const saved_connection& c = saved_connections[i];
        out.push_back(c.name + "|" + c.host + "|" + c.user + "|" + c.password + "|" + c.port);
    }
    return out;
}

// A fresh program folder (TABULON_HOME) and an empty list for each test,
// under the built-in scramble key.
class SavedConnections : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TABULON_HOME", home.path().c_str(), 1);
        ::unsetenv(scramble_key_variable);
        // The list is global and outlives each test, so it is emptied here.
        saved_connections.clear();
        file = connections_file();
    }
    void TearDown() override {
        ::unsetenv("TABULON_HOME");
        ::unsetenv(scramble_key_variable);
    }

    TempDir home;
    std::string file;
    std::string error;
};

} // namespace

TEST_F(SavedConnections, FileHoldsFiveCrLfLinesPerConnectionWithTheScrambledPassword) {
    EXPECT_EQ(file, home.file("conn.txt"));
    add_connection("office", "db.example", "anna", "pw", "3306");
    ASSERT_TRUE(save_connections(file, error)) << error;
    add_connection("home", "localhost", "root", "", "3307");
    ASSERT_TRUE(save_connections(file, error)) << error;
    // "pw" under the built-in key 21: p ^ 0x15 = e, w ^ 0x15 = b. Written by
    // hand: every stored file depends on this layout.
    EXPECT_EQ(read_file(file), "office\r\ndb.example\r\nanna\r\neb\r\n3306\r\n"
                               "home\r\nlocalhost\r\nroot\r\n\r\n3307\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Exactly one entry in the folder: saving leaves nothing beside conn.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);

    saved_connections.clear();
    ASSERT_TRUE(load_connections(file, error)) << error;
    EXPECT_EQ(listed(), (std::vector<std::string>{"office|db.example|anna|pw|3306",
                                                  "home|localhost|root||3307"}));
    // Two connections listed, but the vector holds three.
    EXPECT_EQ(saved_connections.size(), 3u); // the spare record
    EXPECT_EQ(find_connection("home"), 1);
    // Lookup is case-sensitive, and -1 means no match.
    EXPECT_EQ(find_connection("HOME"), -1);
}

TEST_F(SavedConnections, SavingUnderAnExistingNameUpdatesItAndLeavesFiveEmptyLines) {
    add_connection("office", "db.example", "anna", "pw", "3306");
    ASSERT_TRUE(save_connections(file, error)) << error;
    ASSERT_TRUE(load_connections(file, error)) << error;

    add_connection("office", "db2.example", "bert", "xy", "3310");
    ASSERT_TRUE(save_connections(file, error)) << error;
    // "xy" becomes "ml" under key 21: 0x78 ^ 0x15 = 0x6D 'm', 0x79 ^ 0x15 = 0x6C 'l'. The five
    // empty lines are the spare record left by the load before the update.
    EXPECT_EQ(read_file(file), "office\r\ndb2.example\r\nbert\r\nml\r\n3310\r\n"
                               "\r\n\r\n\r\n\r\n\r\n");
    ASSERT_TRUE(load_connections(file, error)) << error;
    EXPECT_EQ(listed(), std::vector<std::string>{"office|db2.example|bert|xy|3310"});

    // A name that differs only in case is another connection.
    add_connection("Office", "h", "u", "", "1");
    ASSERT_TRUE(save_connections(file, error)) << error;
    ASSERT_TRUE(load_connections(file, error)) << error;
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"office|db2.example|bert|xy|3310", "Office|h|u||1"}));
}

TEST_F(SavedConnections, WithoutTheFileTheListStartsAfresh) {
    // With no file yet, this add starts a new list, so "a" is lost once "b" is added.
    add_connection("a", "h1", "u1", "p1", "1");
    add_connection("b", "h2", "u2", "p2", "2");
    // No conn.txt yet: each add starts a new list (the file was deleted, or
    // never written).
    EXPECT_EQ(listed(), std::vector<std::string>{"b|h2|u2|p2|2"});
    EXPECT_TRUE(save_connections(file, error)) << error;
    // Once the file exists, an add appends to the list.
    add_connection("c", "h3", "u3", "p3", "3");
    EXPECT_EQ(listed(), (std::vector<std::string>{"b|h2|u2|p2|2", "c|h3|u3|p3|3"}));

    // Nothing to write: the file stays as it is.
    saved_connections.clear();
    EXPECT_TRUE(save_connections(file, error));
    // "p2" is stored as "e'": 0x70 ^ 0x15 = 0x65 'e', 0x32 ^ 0x15 = 0x27 '\''.
    EXPECT_EQ(read_file(file), "b\r\nh2\r\nu2\r\ne'\r\n2\r\n");
}

TEST_F(SavedConnections, HandWrittenAndDamagedFilesLoadRecordByFiveLines) {
    // Scrambled through the library, so the cases hold no hand-computed bytes.
    const std::string pw = scramble_text("secret");
    struct Case {
        const char* what;
        std::string contents;
        std::vector<std::string> expected;
    } cases[] = {
        {"an empty port in the middle",
         "a\r\nh\r\nu\r\n" + pw + "\r\n\r\nb\r\nh2\r\nu2\r\n\r\n3307\r\n",
         {"a|h|u|secret|", "b|h2|u2||3307"}},
        {"LF line ends",
         "a\nh\nu\n" + pw + "\n3306\nb\nh2\nu2\n\n1\n",
         {"a|h|u|secret|3306", "b|h2|u2||1"}},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "a\r\nh\r\nu\r\n\r\n3306\r\n",
         {"a|h|u||3306"}},
        {"a last record cut short, no last line end",
         "a\r\nh\r\nu\r\n\r\n1\r\nb\r\nh2",
         {"a|h|u||1", "b|h2|||"}},
        {"spare blocks of five empty lines",
         "\r\n\r\n\r\n\r\n\r\na\r\nh\r\nu\r\n\r\n1\r\n\r\n\r\n\r\n\r\n\r\n",
         {"a|h|u||1"}},
        {"a port that is no number", "a\r\nh\r\nu\r\n\r\nabc\r\n", {"a|h|u||abc"}},
        {"an empty file", "", {}},
        {"Greek names and hosts",
         "σύνδεση\nδιακομιστής\nχρήστης\n\n1\n",
         {"σύνδεση|διακομιστής|χρήστης||1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, c.contents);
        // The list starts with four stale records, so each case checks that a load replaces it
        // whole and adds one spare record.
        saved_connections.assign(4, saved_connection{"old", "", "", "", ""});
        ASSERT_TRUE(load_connections(file, error)) << error;
        EXPECT_EQ(listed(), c.expected);
        EXPECT_EQ(saved_connections.size(), c.expected.size() + 1);
    }
}

TEST_F(SavedConnections, UnreadableFilesAndBadKeysLeaveTheListAsItWas) {
    add_connection("kept", "h", "u", "p", "1");
    const std::vector<std::string> before = listed();

    // A missing file is no failure and changes nothing.
    EXPECT_TRUE(load_connections(file, error));
    EXPECT_EQ(listed(), before);

    // A folder in the file's place.
    fs::create_directory(file);
    // A folder counts as existing here, so it is the load that must refuse it by kind.
    EXPECT_TRUE(check_file_exists(file));
    EXPECT_FALSE(load_connections(file, error));
    EXPECT_EQ(error, "cannot read '" + file + "': it is a folder, not a file");
    EXPECT_EQ(listed(), before);
    EXPECT_FALSE(save_connections(file, error));
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(file));
    // Deleting refuses the folder too, leaving it in place.
    EXPECT_FALSE(delete_connections_file(file, error));
    EXPECT_EQ(error, "cannot delete '" + file + "': it is not a file");
    EXPECT_TRUE(fs::is_directory(file));
    fs::remove(file);

    // A scramble key setting that is not a key.
    write_file(file, "a\r\nh\r\nu\r\nx\r\n1\r\n");
    ::setenv(scramble_key_variable, "99", 1);
    EXPECT_FALSE(load_connections(file, error));
    EXPECT_NE(error.find("TABULON_SCRAMBLE_KEY"), std::string::npos) << error;
    EXPECT_EQ(listed(), before);
    EXPECT_FALSE(save_connections(file, error));
    EXPECT_EQ(read_file(file), "a\r\nh\r\nu\r\nx\r\n1\r\n");
}

TEST_F(SavedConnections, AFailedSaveLeavesTheOldFileWhole) {
    add_connection("a", "h", "u", "p", "1");
    ASSERT_TRUE(save_connections(file, error)) << error;
    const std::string old = read_file(file);

    // A password that would scramble to a line end cannot be stored: 0x18 ^
    // 0x15 is CR.
    ASSERT_TRUE(load_connections(file, error)) << error;
    // Loaded first so the list holds "a" again before "b" is added.
    add_connection("b", "h", "u", "x\x18y", "1");
    EXPECT_FALSE(save_connections(file, error));
    EXPECT_EQ(error, unstorable_password_message);
    EXPECT_EQ(read_file(file), old);

    // A file in a folder that does not exist: nothing is left behind.
    ASSERT_TRUE(load_connections(file, error)) << error;
    const std::string elsewhere = home.file("missing/conn.txt");
    EXPECT_FALSE(save_connections(elsewhere, error));
    EXPECT_EQ(error.rfind("cannot write '" + elsewhere + "': ", 0), 0u) << error;
    // The failed save in a missing folder creates neither the folder nor any other file in home.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);

    // Deleting a plain file succeeds, and afterwards it no longer exists.
    EXPECT_TRUE(delete_connections_file(file, error)) << error;
    EXPECT_FALSE(check_file_exists(file));
}
