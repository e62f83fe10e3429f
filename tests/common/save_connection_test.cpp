/*
 * Tests frmSaveConnection, the modal dialog that stores a connection under a typed name and tells
 * the screen that opened it, plus the frmConn notice. The fixture's modal hook drives every
 * dialog: message boxes are answered by recording their text and pressing OK, and the save dialog
 * is answered by typing each name from typed_names and pressing Save or Return until the dialog
 * unloads, then Cancel. Two caller_screen objects stand in for the screens of direction 1 and 0,
 * so a test sees which one heard of a save. Renders of both dialogs are checked for layout and
 * size.
 */
#include "common/saved_connections.h"
#include "common/scramble_text.h"
#include "common/screens/frmConn.h"
#include "common/screens/frmSaveConnection.h"
#include "tests/app/app_fixture.h"
#include "tests/support/keys.h"
#include "tests/support/layout_shot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Read in binary so CR LF pairs come back unchanged for the exact comparisons.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A connection screen as the dialog sees it.
class caller_screen : public save_connection_caller {
public:
    void connection_saved(const std::string& name) override {
        // Cleared on a save, so a test can tell whether the screen was told; Cancel or a refused
        // save leaves it true.
        trigger = false;
        names.push_back(name);
    }
    bool trigger = true;
    std::vector<std::string> names;
};

// Answers the save dialog by typing a name and pressing a button, once per
// showing, after the message boxes the fixture answers.
class SaveDialog : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        saved_connections.clear();
        // Direction 1 reaches excel_side and direction 0 mysql_side, as the tests' `show` calls
        // check.
        set_save_connection_caller(1, &excel_side);
        set_save_connection_caller(0, &mysql_side);
        forms::set_modal_hook([this](forms::Form& f) {
            if (f.Name() == "frmMessage") {
                auto* text = dynamic_cast<forms::Label*>(f.control("lblMessage"));
                // Records the box text before OK closes it, so tests can compare the exact
                // messages shown.
                messages.push_back(text->Caption());
                forms::click(*f.control("cmdok"));
                return;
            }
            if (f.Name() != "frmSaveConnection")
                return;
            auto& dialog = static_cast<frmSaveConnection&>(f);
            // The labels as shown, spaces kept, so a test can see what is saved and that no
            // password appears.
            shown.push_back(dialog.lblUser->Caption() + "@" + dialog.lblHost->Caption() + ":" +
                            dialog.lblPort->Caption());
            // The name box must have focus when the dialog opens.
            EXPECT_EQ(dialog.window()->focusWidget(), dialog.txtConnectionName->widget());
            for (const std::string& name : typed_names) {
                dialog.txtConnectionName->SetText(name);
                if (by_return)
                    press_key(dialog, Qt::Key_Return);
                else
                    forms::click(*dialog.cmdsave);
                // A saved name unloads the dialog; a refused one leaves it loaded after its
                // message box, and the next name is tried.
                if (!dialog.IsLoaded())
                    return;
            }
            // With the names used up the dialog is cancelled, so every `show` returns.
            forms::click(*dialog.cmdcancel);
        });
    }
    void TearDown() override {
        set_save_connection_caller(1, nullptr);
        set_save_connection_caller(0, nullptr);
        AppTest::TearDown();
    }

    void show(std::int16_t direction, const std::string& host, const std::string& user,
              const std::string& password, const std::string& port) {
        // One dialog instance is reused across showings, so every field is set afresh each time.
        frmSaveConnection& dialog = frmSaveConnection_instance();
        dialog.direction = direction;
        dialog.saved_host = host;
        dialog.saved_username = user;
        dialog.saved_password = password;
        dialog.saved_port = port;
        dialog.Show(forms::ShowMode::Modal);
        EXPECT_FALSE(dialog.IsLoaded());
    }

    caller_screen excel_side;
    caller_screen mysql_side;
    std::vector<std::string> typed_names;
    // Return in the name box in place of a click on Save.
    bool by_return = false;
    std::vector<std::string> shown;
};

} // namespace

TEST_F(SaveDialog, SaveStoresTheConnectionAndTellsTheScreenThatOpenedIt) {
    typed_names = {"", "office"};
    // The host's spaces are kept both in the label and in the file.
    show(1, " db.example ", "anna", "pw", "3306");
    // The empty name is refused first; the dialog shows what it saves, but
    // not the password.
    EXPECT_EQ(messages, std::vector<std::string>{"please enter a valid connection name"});
    EXPECT_EQ(shown, std::vector<std::string>{"anna@ db.example :3306"});
    EXPECT_FALSE(excel_side.trigger);
    EXPECT_EQ(excel_side.names, std::vector<std::string>{"office"});
    EXPECT_TRUE(mysql_side.trigger);
    const fs::path conn = home.path() / "conn.txt";
    // "pw" is stored scrambled as "eb"; the file must be readable and writable by its owner only.
    EXPECT_EQ(read_file(conn), "office\r\n db.example \r\nanna\r\neb\r\n3306\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(conn.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The other direction reaches the other screen; a second name is added,
    // by Return in the name box (Save is the default button).
    typed_names = {"home"};
    by_return = true;
    show(0, "localhost", "root", "", "3307");
    by_return = false;
    EXPECT_EQ(mysql_side.names, std::vector<std::string>{"home"});
    EXPECT_EQ(read_file(conn), "office\r\n db.example \r\nanna\r\neb\r\n3306\r\n"
                               "home\r\nlocalhost\r\nroot\r\n\r\n3307\r\n");

    // Cancel saves nothing and leaves the screen's trigger.
    const std::string both = read_file(conn);
    // No names: the hook goes straight to Cancel.
    typed_names = {};
    mysql_side.trigger = true;
    show(0, "x", "y", "z", "1");
    EXPECT_TRUE(mysql_side.trigger);
    EXPECT_EQ(mysql_side.names.size(), 1u);
    EXPECT_EQ(read_file(conn), both);
}

TEST_F(SaveDialog, AConnectionThatCannotBeSavedKeepsTheDialogAndTheOldFile) {
    const fs::path conn = home.path() / "conn.txt";
    typed_names = {"office"};
    // A first save creates the file; each failing case must leave it byte for byte as now.
    show(1, "h", "u", "p", "1");
    const std::string old = read_file(conn);
    messages.clear();

    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string password;
        std::string message_start;
    } cases[] = {
        // 0x18 scrambles to CR under the built-in key.
        {"a password with a control character", [] {}, "a\x18", unstorable_password_message},
        {"a bad scramble key", [] { ::setenv(scramble_key_variable, "0", 1); }, "p",
         "The connection could not be saved: TABULON_SCRAMBLE_KEY must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        excel_side.trigger = true;
        // Spoils the setting for this case only: the key variable is unset right after the show so
        // the next case uses the built-in key.
        c.spoil();
        typed_names = {"second"};
        show(1, "h2", "u2", c.password, "2");
        ::unsetenv(scramble_key_variable);
        ASSERT_EQ(messages.size(), 1u);
        // rfind at position 0 checks only that the message starts with the expected text.
        EXPECT_EQ(messages[0].rfind(c.message_start, 0), 0u) << messages[0];
        EXPECT_TRUE(excel_side.trigger);
        EXPECT_EQ(read_file(conn), old);
    }

    // A folder in the file's place cannot be read, so it is not written over.
    fs::remove(conn);
    // A folder holding an entry where the file should be; reading it fails first, and the folder
    // must still be there afterwards.
    fs::create_directories(conn / "inside");
    messages.clear();
    show(1, "h2", "u2", "p", "2");
    EXPECT_EQ(messages,
              std::vector<std::string>{"The connection could not be saved: cannot read '" +
                                       conn.string() + "': it is a folder, not a file"});
    EXPECT_TRUE(excel_side.trigger);
    EXPECT_TRUE(fs::is_directory(conn / "inside"));
}

TEST_F(SaveDialog, TheDialogAndTheNoticeAreLaidOut) {
    const fs::path dir = TABULON_RENDER_DIR;
    fs::create_directories(dir);
    forms::set_modal_hook([&](forms::Form& f) {
        // Checks the form's layout, saves its picture under the form's name, and unloads it so
        // Show returns.
        expect_laid_out(f, dir / (f.Name() + ".png"));
        f.Unload();
    });
    frmSaveConnection& dialog = frmSaveConnection_instance();
    dialog.saved_host = "db.example";
    dialog.saved_username = "anna";
    dialog.saved_port = "3306";
    dialog.Show(forms::ShowMode::Modal);
    const QImage shot(QString::fromStdString((dir / "frmSaveConnection.png").string()));
    // The saved picture must be exactly this size in pixels.
    EXPECT_EQ(shot.size(), QSize(304, 192));

    frmConn& notice = frmConn_instance();
    // Loaded without showing: its caption and the placeholder label text, trailing space included,
    // are checked as designed.
    notice.Load();
    EXPECT_EQ(notice.Caption(), "Tabulon");
    EXPECT_EQ(notice.lblMessage->Caption(), "Message Text ");
    notice.Unload();
    const std::string text =
        "Unable to connect your MySQL server, please revise your connection parameters. If you "
        "are not allowed to connect your MySQL server remotely then please click the back button "
        "and select indirect conversion.";
    notice.show_notice(text);
    // show_notice shows the notice modally, and it is unloaded once the hook returns.
    EXPECT_FALSE(notice.IsLoaded());
    const QImage notice_shot(QString::fromStdString((dir / "frmConn.png").string()));
    EXPECT_EQ(notice_shot.size(), QSize(461, 106));

    // The server's reason below: the notice grows to hold it, and lays out.
    forms::set_modal_hook([&](forms::Form& f) {
        expect_laid_out(f, dir / "frmConn_reason.png");
        f.Unload();
    });
    // A CR starts the reason line; the width stays 461 while the height must grow past the plain
    // notice's 106.
    notice.show_notice(text + "\rReason: Access denied for user 'anna'@'localhost' (using "
                              "password: YES)");
    const QImage reason_shot(QString::fromStdString((dir / "frmConn_reason.png").string()));
    EXPECT_EQ(reason_shot.width(), 461);
    EXPECT_GT(reason_shot.height(), 106);

    // OK unloads the notice; so does Return, OK being its default button.
    forms::set_modal_hook([](forms::Form& f) { forms::click(*f.control("cmdok")); });
    notice.show_notice(text);
    EXPECT_FALSE(notice.IsLoaded());
    forms::set_modal_hook([](forms::Form& f) { press_key(f, Qt::Key_Return); });
    notice.show_notice(text);
    EXPECT_FALSE(notice.IsLoaded());
}
