/*
 * Tests the saved connections as a connection screen uses them. The screen is reduced to a combo
 * box of names and host, user, password and port boxes. port_of_box turns box text into a port.
 * saved_connection_list::refresh reloads conn.txt in the test home on every form activation. It
 * replaces the combo list only when the read succeeds and shows a read failure in a message box
 * only once. pick copies a saved connection into the four boxes. clear asks first, then deletes
 * the file and empties the combo while keeping the list in memory. Files are written with CRLF or
 * LF endings, and passwords are written through scramble_text.
 */
#include "common/saved_connections.h"
#include "common/scramble_text.h"
#include "common/screens/connection_boxes.h"
#include "tests/app/app_fixture.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A connection screen reduced to what the saved connections touch: it fills
// its list at every activation, as both connection screens do.
class ConnectionScreen : public forms::Form {
public:
    ConnectionScreen() : forms::Form("ConnectionScreen") {}
    forms::ComboBox* combconnections = nullptr;
    // Holds the four text boxes that pick fills; they are assigned in Design once the controls
    // exist.
    connection_boxes boxes;
    saved_connection_list saved;

protected:
    void Design() override {
        SetClientSize(6000, 3000);
        combconnections = add<forms::ComboBox>("combconnections", 120, 120, 3000, 315);
        combconnections->SetText("Default");
        // Choosing an entry, including through SetListIndex, runs pick and copies the saved
        // connection of that name into the boxes.
        combconnections->Click = [this] { saved.pick(*combconnections, boxes); };
        boxes.host = add<forms::TextBox>("txtHost", 120, 600, 3000, 315);
        boxes.user = add<forms::TextBox>("txtuser_name", 120, 1000, 3000, 315);
        boxes.password = add<forms::TextBox>("txtpassword", 120, 1400, 3000, 315);
        boxes.port = add<forms::TextBox>("txtPort", 120, 1800, 3000, 315);
    }
    // Refreshing on every activation is what makes each message box, which reactivates the screen
    // when it closes, trigger another read.
    void Form_Activate() override { saved.refresh(*combconnections); }
};

// Binary mode writes the bytes exactly as given, so CRLF, LF and the byte-order mark reach the
// reader unchanged.
void write_file(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

class SavedConnectionList : public AppTest {
protected:
    // The global saved_connections list is emptied so records loaded by an earlier test are not
    // counted here; conn lies in this test's temporary home.
    void SetUp() override {
        AppTest::SetUp();
        saved_connections.clear();
        conn = home.path() / "conn.txt";
    }
    // The bad-key case sets the scramble key variable; unsetting it here keeps that key out of
    // later tests.
    void TearDown() override {
        ::unsetenv(scramble_key_variable);
        AppTest::TearDown();
    }
    fs::path conn;
};

} // namespace

// Only whole decimal numbers in 0..65535 are accepted, with blanks allowed around them; a sign, a
// decimal point, letters, empty text and values too large for the range all give no port.
TEST(PortOfBox, WholeNumbersFrom0To65535WithBlanksAround) {
    const struct {
        const char* text;
        std::optional<std::int32_t> port;
    } cases[] = {{"3306", 3306}, {" 3307 ", 3307}, {"0", 0},       {"65535", 65535},
                 {"65536", {}},  {"70000", {}},    {"-1", {}},     {"abc", {}},
                 {"", {}},       {"33x6", {}},     {"3306.0", {}}, {"99999999999", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(port_of_box(c.text), c.port) << '"' << c.text << '"';
}

// Each case starts with no conn.txt and a combo holding only "kept", then creates its file state
// before the first Show. A successful read replaces "kept" with the names read. A failed read
// leaves "kept" and must add exactly one message, however often the screen is activated again.
TEST_F(SavedConnectionList, EveryActivationListsTheFileAndEachFailureIsShownOnce) {
    const std::string pw = scramble_text("pw");
    const struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> listed;
        std::vector<std::string> messages;
    } cases[] = {
        {"no file: the box keeps what it had", [] {}, {"kept"}, {}},
        {"an empty port in the middle",
         [&] { write_file(conn, "a\r\nh\r\nu\r\n" + pw + "\r\n\r\nb\r\nh2\r\nu2\r\n\r\n1\r\n"); },
         {"a", "b"},
         {}},
        {"LF only and a byte-order mark",
         [&] {
             write_file(conn, "\xEF\xBB\xBF"
                              "a\nh\nu\n\n1\n\n\n\n\n\nc\nh\nu\n\n2\n");
         },
         {"a", "c"},
         {}},
        {"a truncated last record",
         [&] { write_file(conn, "a\r\nh\r\nu\r\n\r\n1\r\nb\r\nh"); },
         {"a", "b"},
         {}},
        {"a folder named conn.txt",
         [&] { fs::create_directories(conn / "inside"); },
         {"kept"},
         {"The saved connections could not be read: cannot read '" + conn.string() +
          "': it is a folder, not a file"}},
        {"a bad scramble key",
         [&] {
             write_file(conn, "a\r\nh\r\nu\r\n\r\n1\r\n");
             ::setenv(scramble_key_variable, "0x20", 1);
         },
         {"kept"},
         {"The saved connections could not be read: cannot read '" + conn.string() +
          "': TABULON_SCRAMBLE_KEY must be a number from 1 to 31, not \"0x20\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all also removes the folder made by the folder case, so each case starts without
        // conn.txt.
        fs::remove_all(conn);
        ::unsetenv(scramble_key_variable);
        messages.clear();
        ConnectionScreen screen;
        screen.Load();
        screen.combconnections->AddItem("kept");
        c.make();
        // The first activation reads the file the case just made.
        screen.Show();
        // Every message box that closes activates the screen again; three
        // more activations show nothing new.
        for (int i = 0; i < 3; ++i) {
            screen.Hide();
            screen.Show();
        }
        EXPECT_EQ(entries(*screen.combconnections), c.listed);
        EXPECT_EQ(messages, c.messages);
        screen.Unload();
    }
}

TEST_F(SavedConnectionList, PickingFillsTheBoxesAndClearingDeletesTheFile) {
    // The password has blanks around it, so the check below shows pick keeps it unchanged rather
    // than trimmed.
    write_file(conn, "office\r\ndb.example\r\nanna\r\n" + scramble_text(" pw ") +
                         "\r\n3306\r\nhome\r\nlocalhost\r\nroot\r\n\r\n3307\r\n");
    ConnectionScreen screen;
    screen.Show();
    ASSERT_EQ(entries(*screen.combconnections), (std::vector<std::string>{"office", "home"}));
    // Selecting index 0 fires Click, so pick fills the boxes from "office".
    screen.combconnections->SetListIndex(0);
    EXPECT_EQ(screen.boxes.host->Text(), "db.example");
    EXPECT_EQ(screen.boxes.user->Text(), "anna");
    EXPECT_EQ(screen.boxes.password->Text(), " pw ");
    EXPECT_EQ(screen.boxes.port->Text(), "3306");
    EXPECT_EQ(screen.combconnections->Text(), "office");

    // An entry whose connection is no longer in the list keeps the boxes.
    screen.combconnections->AddItem("gone");
    // "gone" names no saved connection, so pick leaves the boxes as "office" set them.
    screen.combconnections->SetListIndex(2);
    EXPECT_EQ(screen.boxes.host->Text(), "db.example");

    // Clearing asks; No keeps everything, Yes deletes the file and empties
    // the box, and the list in memory stays.
    answer = "cmdno";
    // The confirmation is answered No, so the file must still exist afterwards.
    screen.saved.clear(*screen.combconnections);
    EXPECT_EQ(messages,
              std::vector<std::string>{"Do you really want to clear saved connections!? "});
    EXPECT_TRUE(fs::exists(conn));
    answer = "cmdyes";
    screen.saved.clear(*screen.combconnections);
    EXPECT_FALSE(fs::exists(conn));
    EXPECT_EQ(screen.combconnections->ListCount(), 0);
    // Two connections remain in memory even though the file and the combo entries are gone.
    EXPECT_EQ(saved_connection_count(), 2u);

    // No file: nothing is asked.
    messages.clear();
    // With no file there is nothing to delete, and no question is asked.
    screen.saved.clear(*screen.combconnections);
    EXPECT_TRUE(messages.empty());

    // A folder in its place cannot be deleted: said so, the box kept (the
    // screen, active again once the question is answered, says first that it
    // cannot read it).
    fs::create_directories(conn / "inside");
    screen.combconnections->AddItem("office");
    screen.saved.clear(*screen.combconnections);
    // Order matters: the question comes first, then the read failure raised when the screen
    // reactivates after the question closes, and last the delete failure.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Do you really want to clear saved connections!? ",
                            "The saved connections could not be read: cannot read '" +
                                conn.string() + "': it is a folder, not a file",
                            "The saved connections could not be cleared: cannot delete '" +
                                conn.string() + "': it is not a file"}));
    EXPECT_EQ(entries(*screen.combconnections), std::vector<std::string>{"office"});
    screen.Unload();
}
