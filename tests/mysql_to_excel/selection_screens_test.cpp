// The connection, table and field screens of the MySQL-to-Excel wizard, driven
// as a user drives them from the start-up screen, against the private MariaDB
// server: what they list, what they put into source_db, every message they
// show, and how they end the program.

#include "tests/support/wizard_fixture.h"

#include "app/screens/frmMain.h"
#include "common/globals.h"
#include "common/saved_connections.h"
#include "common/screens/HTMLHelpViewer.h"
#include "common/screens/frmSaveConnection.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/screens/Form2.h"
#include "mysql_to_excel/screens/form1.h"
#include "mysql_to_excel/screens/form2a.h"
#include "platform/forms/Application.h"
#include "platform/forms/Runtime.h"
#include "tests/support/layout_shot.h"

#include <QImage>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace wizard;
using forms::click;

namespace {

// A column as the field screen's records hold it.
struct field_text {
    std::string name, data_type, size;
    bool operator==(const field_text&) const = default;
};

std::ostream& operator<<(std::ostream& out, const field_text& f) {
    return out << "{" << f.name << ", " << f.data_type << ", " << f.size << "}";
}

std::vector<field_text> texts(const std::vector<field_rec>& fields, int count) {
    std::vector<field_text> out;
    for (int j = 0; j < count; ++j) {
        const field_rec& f = fields.at(static_cast<std::size_t>(j));
        out.push_back({f.name, f.data_type, f.size});
    }
    return out;
}

// The worksheet column types the fixture's columns map to, written out by hand
// from the type table: the first entry whose text occurs in the MySQL type.
const std::vector<field_text> orders_fields{
    {"id", "identity", ""},    {"code", "varchar", "(20)"}, {"flag", "char", "(1)"},
    {"qty", "integer", ""},    {"big", "integer", ""},      {"price", "number", ""},
    {"ratio", "double", ""},   {"weight", "double", ""},    {"placed", "char(255)", ""},
    {"due", "date", ""},       {"stamp", "number", ""},     {"spent", "time", ""},
    {"yr", "number", ""},      {"note", "memo", ""},        {"memo", "memo", ""},
    {"tiny", "char(255)", ""}, {"state", "char(20)", ""},
};
const std::vector<field_text> details_fields{
    {"line no", "integer", ""},
    {"item`name", "varchar", "(30)"},
    {"описание", "memo", ""},
};

std::vector<std::string> texts_of(const std::vector<field_rec>& fields, int count) {
    std::vector<std::string> out;
    for (int j = 0; j < count; ++j)
        out.push_back(fields.at(static_cast<std::size_t>(j)).name);
    return out;
}

std::vector<bool> ticks(const forms::ListBox& list) {
    std::vector<bool> out;
    for (int i = 0; i < list.ListCount(); ++i)
        out.push_back(list.Selected(i));
    return out;
}

// The first column of every row of a query on the test server.
std::vector<std::string> first_column(const TestServer& s, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : e2e::query(s, sql))
        out.push_back(row.at(0));
    return out;
}

// A loopback port that nothing listens on.
std::string closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return std::to_string(ntohs(address.sin_port));
}

// The text the MySQL client gives for a failed connection, from a connection
// of the test's own.
std::string connect_failure(const std::string& host, const std::string& user,
                            const std::string& password, const std::string& port) {
    auto conn = mysql_client::MYSQL_CONNECTION::create();
    conn->OpenConnection(host, user, password, "", std::stoi(port), 0);
    return conn->Error().Description();
}

class SelectionScreens : public MysqlRoad {
protected:
    void SetUp() override {
        MysqlRoad::SetUp();
        if (HasFatalFailure())
            return;
        create_fixture();
    }

    // The tables of the fixture database in the server's listing order.
    std::vector<std::string> fixture_tables() const {
        return first_column(mysql, "SHOW TABLES FROM `" + fixture.db + "`");
    }
};

TEST_F(SelectionScreens, WalkFromTheStartUpScreenToTheFieldScreen) {
    open_connection_screen();
    form1& f1 = form1_instance();
    EXPECT_EQ(f1.Caption(), "Tabulon ( MySQL->Excel)");
    EXPECT_EQ(f1.HelpContextID(), 2);
    EXPECT_EQ(conversion_direction, 0);
    EXPECT_FALSE(frmMain_instance().Visible());
    EXPECT_EQ(f1.listDb->Text(), "<select db name or type it>");
    EXPECT_EQ(f1.combconnections->Text(), "Default");

    // Next is disabled until Connect: a click does nothing.
    EXPECT_FALSE(f1.cmdnext->Enabled());
    EXPECT_FALSE(f1.listDb->Enabled());
    click(*f1.cmdnext);
    EXPECT_TRUE(f1.Visible());

    // Back shows the start-up screen, whose Next brings the screen back as it was.
    const std::string typed = screen_state(f1);
    click(*f1.cmdback);
    EXPECT_FALSE(f1.Visible());
    ASSERT_TRUE(frmMain_instance().Visible());
    EXPECT_TRUE(frmMain_instance().optZeph->Value());
    click(*frmMain_instance().cmdnext);
    ASSERT_TRUE(f1.Visible());
    EXPECT_EQ(screen_state(f1), typed);

    click(*f1.cmdconnect);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(f1.cmdnext->Enabled());
    EXPECT_TRUE(f1.listDb->Enabled());
    EXPECT_FALSE(f1.cmdconnect->Enabled());
    EXPECT_TRUE(f1.cmddisconnect->Enabled());
    EXPECT_TRUE(f1.trigger);
    EXPECT_EQ(mysql_conn()->state(), 0);
    // Other tests make and drop databases on the server meanwhile: the lists
    // are compared on the databases in both, each in its own order.
    const std::vector<std::string> in_list = entries(*f1.listDb);
    const std::vector<std::string> on_server = first_column(mysql, "SHOW DATABASES");
    const auto common_to = [](const std::vector<std::string>& these,
                              const std::vector<std::string>& those) {
        std::vector<std::string> kept;
        std::copy_if(these.begin(), these.end(), std::back_inserter(kept),
                     [&](const std::string& name) {
                         return std::find(those.begin(), those.end(), name) != those.end();
                     });
        return kept;
    };
    EXPECT_EQ(common_to(in_list, on_server), common_to(on_server, in_list));
    for (const std::string& ours : {fixture.db, fixture.empty_db, std::string("mysql")})
        EXPECT_NE(std::find(in_list.begin(), in_list.end(), ours), in_list.end()) << ours;
    EXPECT_EQ(f1.listDb->Text(), "<select db name or type it>");

    const std::vector<std::string> databases = entries(*f1.listDb);
    const auto listed = std::find(databases.begin(), databases.end(), fixture.db);
    ASSERT_NE(listed, databases.end());
    f1.listDb->SetListIndex(static_cast<int>(listed - databases.begin()));
    click(*f1.cmdnext);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(f1.Visible());
    Form2& f2 = Form2_instance();
    ASSERT_TRUE(f2.Visible());
    EXPECT_EQ(f2.Caption(), "Tabulon ( MySQL->Excel)");
    EXPECT_EQ(f2.HelpContextID(), 3);

    EXPECT_EQ(source_db.host, mysql.host);
    EXPECT_EQ(source_db.user, mysql.user);
    EXPECT_EQ(source_db.password, mysql.password);
    EXPECT_EQ(source_db.db_name, fixture.db);
    EXPECT_EQ(source_db.port, mysql.port);
    const std::vector<std::string> tables = fixture_tables();
    ASSERT_EQ(tables.size(), 4u);
    ASSERT_EQ(source_db.table_count, 4);
    ASSERT_EQ(source_db.all_tables.size(), 5u);
    for (std::size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(source_db.all_tables[i].name, tables[i]);

    EXPECT_EQ(entries(*f2.lstAll), tables);
    EXPECT_TRUE(entries(*f2.lstselected).empty());
    EXPECT_EQ(f2.lblTablesCount->Caption(), "Available Tables = 4");
    EXPECT_EQ(f2.lblSelectedTables->Caption(), "Selected Tables = 0");
    EXPECT_EQ(f2.lstAll->ListIndex(), 0);

    // ">" on the last entry: it moves, the new last entry is selected.
    f2.lstAll->SetListIndex(3);
    click(*f2.cmdRightOne);
    EXPECT_EQ(entries(*f2.lstselected), std::vector<std::string>{tables[3]});
    EXPECT_EQ(entries(*f2.lstAll), (std::vector<std::string>{tables[0], tables[1], tables[2]}));
    EXPECT_EQ(f2.lstAll->ListIndex(), 2);
    EXPECT_EQ(f2.lstselected->ListIndex(), 0);
    EXPECT_EQ(f2.lblSelectedTables->Caption(), "Selected Tables = 1");
    // "<<" then ">>": everything goes back and forth, the last moved selected.
    click(*f2.cmdLeftAll);
    EXPECT_EQ(entries(*f2.lstAll), tables);
    EXPECT_EQ(f2.lstAll->ListIndex(), 3);
    EXPECT_EQ(f2.lstselected->ListCount(), 0);
    EXPECT_EQ(f2.lblSelectedTables->Caption(), "Selected Tables = 0");
    click(*f2.cmdRightAll);
    EXPECT_EQ(entries(*f2.lstselected), tables);
    EXPECT_EQ(f2.lstselected->ListIndex(), 3);
    EXPECT_EQ(f2.lstAll->ListCount(), 0);
    EXPECT_EQ(f2.lblSelectedTables->Caption(), "Selected Tables = 4");
    // "<" on the middle entry selects the entry now at its place.
    f2.lstselected->SetListIndex(1);
    click(*f2.cmdLeftOne);
    EXPECT_EQ(f2.lstselected->ListIndex(), 1);
    EXPECT_EQ(entries(*f2.lstAll), std::vector<std::string>{tables[1]});
    EXPECT_EQ(f2.lstAll->ListIndex(), 0);
    click(*f2.cmdLeftOne);
    EXPECT_EQ(entries(*f2.lstselected), (std::vector<std::string>{tables[0], tables[3]}));
    EXPECT_EQ(f2.lblSelectedTables->Caption(), "Selected Tables = 2");

    // Back and Next again: form1 shows, and its Next lists the tables afresh.
    click(*f2.cmdback);
    ASSERT_TRUE(f1.Visible());
    click(*f1.cmdnext);
    ASSERT_TRUE(f2.Visible());
    EXPECT_EQ(entries(*f2.lstAll), tables);
    EXPECT_EQ(f2.lstselected->ListCount(), 0);
    // "order details" and "orders", in that order.
    const auto position = [&](const std::string& name) {
        return static_cast<int>(std::find(tables.begin(), tables.end(), name) - tables.begin());
    };
    f2.lstAll->SetListIndex(position("order details"));
    click(*f2.cmdRightOne);
    f2.lstAll->SetListIndex(position("orders") - 1);
    click(*f2.cmdRightOne);
    ASSERT_EQ(entries(*f2.lstselected), (std::vector<std::string>{"order details", "orders"}));

    click(*f2.cmdnext);
    EXPECT_TRUE(messages.empty());
    form2a& f3 = form2a_instance();
    ASSERT_TRUE(f3.Visible());
    EXPECT_FALSE(f2.Visible());
    EXPECT_EQ(f3.HelpContextID(), 4);
    ASSERT_EQ(source_db.sel_table_count, 2);
    ASSERT_EQ(source_db.sel_tables.size(), 3u);
    const table_rec& details = source_db.sel_tables[0];
    const table_rec& orders = source_db.sel_tables[1];
    EXPECT_EQ(details.name, "order details");
    EXPECT_EQ(orders.name, "orders");
    EXPECT_EQ(details.field_count, 3);
    EXPECT_EQ(details.sel_field_count, 3);
    EXPECT_EQ(texts(details.all_fields, 3), details_fields);
    EXPECT_EQ(texts(details.sel_fields, 3), details_fields);
    EXPECT_EQ(orders.field_count, 17);
    EXPECT_EQ(orders.sel_field_count, 17);
    EXPECT_EQ(texts(orders.all_fields, 17), orders_fields);
    EXPECT_EQ(texts(orders.sel_fields, 17), orders_fields);
    EXPECT_EQ(orders.all_fields.size(), 18u);

    // Both tables listed, the first shown with every field ticked.
    EXPECT_EQ(entries(*f3.lstTable), (std::vector<std::string>{"order details", "orders"}));
    EXPECT_EQ(f3.lstTable->ListIndex(), 0);
    EXPECT_EQ(entries(*f3.lstFields),
              (std::vector<std::string>{"line no", "item`name", "описание"}));
    EXPECT_EQ(ticks(*f3.lstFields), std::vector<bool>(3, true));
    EXPECT_EQ(f3.lstFields->ListIndex(), 0);

    // Untick a field, show the other table, come back.
    f3.lstFields->SetSelected(1, false);
    f3.lstTable->SetListIndex(1);
    EXPECT_EQ(details.sel_field_count, 2);
    EXPECT_EQ(texts(details.sel_fields, 2),
              (std::vector<field_text>{details_fields[0], details_fields[2]}));
    EXPECT_EQ(details.sel_fields.size(), 3u);
    EXPECT_EQ(ticks(*f3.lstFields), std::vector<bool>(17, true));
    EXPECT_EQ(f3.lstFields->List(16), "state");
    f3.lstFields->SetSelected(5, false); // price
    f3.lstTable->SetListIndex(0);
    EXPECT_EQ(orders.sel_field_count, 16);
    EXPECT_EQ(ticks(*f3.lstFields), (std::vector<bool>{true, false, true}));
    f3.lstTable->SetListIndex(1);
    std::vector<bool> without_price(17, true);
    without_price[5] = false;
    EXPECT_EQ(ticks(*f3.lstFields), without_price);
    EXPECT_TRUE(messages.empty());

    // Back to the tables and Next again: every field starts selected again.
    click(*f3.cmdback);
    ASSERT_TRUE(f2.Visible());
    EXPECT_FALSE(f3.Visible());
    click(*f2.cmdnext);
    ASSERT_TRUE(f3.Visible());
    EXPECT_EQ(source_db.sel_tables[0].sel_field_count, 3);
    EXPECT_EQ(source_db.sel_tables[1].sel_field_count, 17);
    EXPECT_EQ(f3.lstTable->ListIndex(), 0);
    EXPECT_EQ(ticks(*f3.lstFields), std::vector<bool>(3, true));

    // Next commits the table shown and leaves for the target-workbook screen.
    f3.lstFields->SetSelected(0, false);
    click(*f3.cmdnext);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(f3.Visible());
    forms::Form* target = nullptr;
    for (forms::Form* form : forms::loaded_forms())
        if (form->Name() == "Form3")
            target = form;
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->Visible());
    EXPECT_EQ(source_db.sel_tables[0].sel_field_count, 2);
    EXPECT_EQ(source_db.sel_tables[0].sel_fields[0].name, "item`name");
    EXPECT_EQ(source_db.sel_tables[1].sel_field_count, 17);
    EXPECT_FALSE(ended_with);
}

// Every message of the three screens: each leaves its screen as it was.
TEST_F(SelectionScreens, EveryMessageLeavesTheScreenAsItWas) {
    form1& f1 = form1_instance();
    Form2& f2 = Form2_instance();
    form2a& f3 = form2a_instance();
    // form1 with the server's boxes typed, not connected.
    const auto fresh = [&] {
        for (forms::Form* form : forms::loaded_forms())
            form->Hide();
        open_connection_screen();
        if (f1.cmddisconnect->Enabled())
            click(*f1.cmddisconnect);
        f1.listDb->SetText(form1::kNoDatabase);
    };
    const auto connected = [&] {
        fresh();
        click(*f1.cmdconnect);
        ASSERT_TRUE(f1.listDb->Enabled());
    };
    const auto on_fields = [&] {
        fresh();
        open_table_screen(fixture.db);
        click(*f2.cmdRightAll);
        click(*f2.cmdnext);
        ASSERT_TRUE(f3.Visible());
    };
    const std::string closed = closed_port();
    const std::string missing_db = fixture.db + "_missing";
    // The server's text for a database that does not exist.
    std::string unknown_database;
    {
        auto conn = mysql_client::MYSQL_CONNECTION::create();
        conn->OpenConnection(mysql.host, mysql.user, mysql.password, "", mysql.port, 0);
        conn->Execute("show tables from `" + missing_db + "`");
        unknown_database = conn->Error().Description();
    }
    ASSERT_NE(unknown_database.find(missing_db), std::string::npos) << unknown_database;

    struct message_case {
        const char* name;
        std::function<void()> arrange;
        forms::Form& screen;
        std::function<void()> act;
        std::string message;
        forms::Control* focused = nullptr;
    };
    const std::vector<message_case> cases{
        {"empty host",
         [&] {
             fresh();
             type_into(*f1.txtHost, "");
         },
         f1, [&] { click(*f1.cmdconnect); }, "please enter a valid host"},
        {"blank host",
         [&] {
             fresh();
             type_into(*f1.txtHost, "   ");
         },
         f1, [&] { click(*f1.cmdconnect); }, "please enter a valid host"},
        {"closed port",
         [&] {
             fresh();
             type_into(*f1.txtPort, closed);
         },
         f1, [&] { click(*f1.cmdconnect); },
         connect_failure(mysql.host, mysql.user, mysql.password, closed)},
        {"wrong password",
         [&] {
             fresh();
             type_into(*f1.txtPW, mysql.password + "x");
         },
         f1, [&] { click(*f1.cmdconnect); },
         connect_failure(mysql.host, mysql.user, mysql.password + "x", std::to_string(mysql.port))},
        {"port abc",
         [&] {
             fresh();
             type_into(*f1.txtPort, "abc");
         },
         f1, [&] { click(*f1.cmdconnect); }, "please enter a valid port number", f1.txtPort},
        {"empty port",
         [&] {
             fresh();
             type_into(*f1.txtPort, "");
         },
         f1, [&] { click(*f1.cmdconnect); }, "please enter a valid port number", f1.txtPort},
        {"port 70000",
         [&] {
             fresh();
             type_into(*f1.txtPort, "70000");
         },
         f1, [&] { click(*f1.cmdconnect); }, "please enter a valid port number", f1.txtPort},
        {"port -1",
         [&] {
             fresh();
             type_into(*f1.txtPort, "-1");
         },
         f1, [&] { click(*f1.cmdconnect); }, "please enter a valid port number", f1.txtPort},
        {"Next before Connect", fresh, f1, [&] { f1.cmdnext_Click(); },
         "Please Connect to MySQL Server first", f1.cmdconnect},
        {"the placeholder", connected, f1, [&] { click(*f1.cmdnext); },
         "Please select Mysql database or type its name", f1.listDb},
        {"no database",
         [&] {
             connected();
             type_into(*f1.listDb, "");
         },
         f1, [&] { click(*f1.cmdnext); }, "Please select Mysql database or type its name",
         f1.listDb},
        {"port changed after Connect",
         [&] {
             connected();
             type_into(*f1.listDb, fixture.db);
             type_into(*f1.txtPort, "port");
         },
         f1, [&] { click(*f1.cmdnext); }, "please enter a valid port number", f1.txtPort},
        {"a database that does not exist",
         [&] {
             connected();
             type_into(*f1.listDb, missing_db);
         },
         f1, [&] { click(*f1.cmdnext); }, unknown_database},
        {"no table selected",
         [&] {
             fresh();
             open_table_screen(fixture.db);
         },
         f2, [&] { click(*f2.cmdnext); }, "Select at least one table to convert."},
        {"an empty database",
         [&] {
             fresh();
             open_table_screen(fixture.empty_db);
         },
         f2, [&] { click(*f2.cmdnext); }, "Select at least one table to convert."},
        {"a table dropped since it was listed",
         [&] {
             fresh();
             open_table_screen(fixture.db);
             click(*f2.cmdRightAll);
             e2e::execute(mysql, {"DROP TABLE `" + fixture.db + "`.`odd``name`"});
         },
         f2, [&] { click(*f2.cmdnext); }, "Table '" + fixture.db + ".odd`name' doesn't exist"},
        {"every field unticked, another table clicked",
         [&] {
             on_fields();
             click(*f3.SelectNone);
         },
         f3,
         [&] {
             // The mouse on the second table: the list stays on the first.
             QListWidget* list = static_cast<QListWidget*>(f3.lstTable->widget());
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualItemRect(list->item(1)).center());
             EXPECT_EQ(f3.lstTable->ListIndex(), 0);
             ASSERT_EQ(list->selectedItems().size(), 1);
             EXPECT_EQ(list->selectedItems().front(), list->item(0));
         },
         "at least one field should be selected"},
        {"every field unticked, Next",
         [&] {
             on_fields();
             click(*f3.SelectNone);
         },
         f3, [&] { click(*f3.cmdnext); }, "at least one field should be selected"},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(c.screen.Visible());
        messages.clear();
        const std::string before = screen_state(c.screen);
        const database_rec source = source_db;
        c.act();
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(c.screen.Visible());
        EXPECT_EQ(screen_state(c.screen), before);
        EXPECT_EQ(source_db.db_name, source.db_name);
        EXPECT_EQ(source_db.table_count, source.table_count);
        EXPECT_EQ(source_db.sel_table_count, source.sel_table_count);
        for (std::size_t i = 0; i < source.sel_tables.size(); ++i) {
            EXPECT_EQ(source_db.sel_tables.at(i).name, source.sel_tables[i].name);
            EXPECT_EQ(source_db.sel_tables.at(i).sel_field_count,
                      source.sel_tables[i].sel_field_count);
        }
        if (c.focused) {
            EXPECT_TRUE(has_window_focus(*c.focused));
        }
    }
    EXPECT_FALSE(ended_with);
}

// A port with blanks around it is read as a task run reads it.
TEST_F(SelectionScreens, APortWithBlanksAroundItConnects) {
    open_connection_screen();
    form1& f1 = form1_instance();
    type_into(*f1.txtPort, " " + std::to_string(mysql.port) + " ");
    type_into(*f1.txtHost, "  " + mysql.host + " ");
    type_into(*f1.txtUser, " " + mysql.user);
    click(*f1.cmdconnect);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(f1.listDb->Enabled());
    // Next stores host and user as the connection used them.
    type_into(*f1.listDb, fixture.db);
    click(*f1.cmdnext);
    ASSERT_TRUE(Form2_instance().Visible());
    EXPECT_EQ(source_db.port, mysql.port);
    EXPECT_EQ(source_db.host, mysql.host);
    EXPECT_EQ(source_db.user, mysql.user);
    EXPECT_EQ(source_db.table_count, 4);
}

// After every field of a table was unticked, ticking one and clicking another
// table shows that table's fields at once.
TEST_F(SelectionScreens, AFieldTickedAgainLetsTheOtherTableShow) {
    open_table_screen(fixture.db);
    Form2& f2 = Form2_instance();
    click(*f2.cmdRightAll);
    click(*f2.cmdnext);
    form2a& f3 = form2a_instance();
    ASSERT_TRUE(f3.Visible()) << (messages.empty() ? "" : messages.back());
    const std::vector<std::string> first_fields = entries(*f3.lstFields);
    click(*f3.SelectNone);
    click(*f3.cmdnext);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(ticks(*f3.lstFields), std::vector<bool>(first_fields.size(), false));
    f3.lstFields->SetSelected(0, true);
    f3.lstTable->SetListIndex(2);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(f3.lstTable->ListIndex(), 2);
    EXPECT_EQ(entries(*f3.lstFields),
              texts_of(source_db.sel_tables[2].all_fields, source_db.sel_tables[2].field_count));
    EXPECT_EQ(source_db.sel_tables[0].sel_field_count, 1);
    EXPECT_EQ(source_db.sel_tables[0].sel_fields[0].name, first_fields[0]);
    // The same after a table click that was refused.
    click(*f3.SelectNone);
    f3.lstTable->SetListIndex(0);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(f3.lstTable->ListIndex(), 2);
    f3.lstFields->SetSelected(0, true);
    f3.lstTable->SetListIndex(0);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(entries(*f3.lstFields), first_fields);
    EXPECT_EQ(ticks(*f3.lstFields)[0], true);
}

// Disconnect empties the database list; Cancel and the close box ask before
// the program ends, on each screen; Help opens each screen's topic.
TEST_F(SelectionScreens, DisconnectCancelAndHelp) {
    open_connection_screen();
    form1& f1 = form1_instance();
    click(*f1.cmdconnect);
    ASSERT_GT(f1.listDb->ListCount(), 0);
    type_into(*f1.listDb, fixture.db);
    f1.trigger = false;
    click(*f1.cmddisconnect);
    EXPECT_EQ(f1.listDb->ListCount(), 0);
    EXPECT_EQ(f1.listDb->Text(), "");
    EXPECT_FALSE(f1.listDb->Enabled());
    EXPECT_FALSE(f1.cmdnext->Enabled());
    EXPECT_FALSE(f1.cmddisconnect->Enabled());
    EXPECT_TRUE(f1.cmdconnect->Enabled());
    EXPECT_TRUE(f1.trigger);
    EXPECT_NE(mysql_conn()->state(), 0);

    // Help on each screen.
    click(*f1.cmdhelp);
    EXPECT_EQ(help_viewer().LastContext(), 2);
    EXPECT_EQ(help_viewer().HelpFile(), forms::help_file());
    open_table_screen(fixture.db);
    Form2& f2 = Form2_instance();
    click(*f2.cmdhelp);
    EXPECT_EQ(help_viewer().LastContext(), 3);
    click(*f2.cmdRightAll);
    click(*f2.cmdnext);
    form2a& f3 = form2a_instance();
    ASSERT_TRUE(f3.Visible());
    click(*f3.cmdhelp);
    EXPECT_EQ(help_viewer().LastContext(), 4);

    struct exit_case {
        forms::Form& screen;
        forms::Control& cancel;
        bool by_frame;
        std::string answer; // "" closes the question by its frame
        bool ends;
    };
    const std::vector<exit_case> cases{
        {f3, *f3.cmdcancel, false, "cmdno", false}, {f3, *f3.cmdcancel, true, "", false},
        {f3, *f3.cmdcancel, true, "cmdyes", true},  {f2, *f2.cmdcancel, false, "", false},
        {f2, *f2.cmdcancel, true, "cmdno", false},  {f2, *f2.cmdcancel, false, "cmdyes", true},
        {f1, *f1.cmdcancel, true, "cmdno", false},  {f1, *f1.cmdcancel, false, "", false},
        {f1, *f1.cmdcancel, true, "cmdyes", true},
    };
    for (const exit_case& c : cases) {
        SCOPED_TRACE(c.screen.Name() + (c.by_frame ? " frame " : " Cancel ") + c.answer);
        // A new end hook lets screens show again after an end.
        forms::set_end_hook([this](int status) { ended_with = status; });
        c.screen.Show();
        messages.clear();
        ended_with.reset();
        answers = {c.answer};
        const bool was_connected = mysql_conn()->state() == 0;
        if (c.by_frame)
            forms::close_by_frame(c.screen);
        else
            click(c.cancel);
        EXPECT_EQ(messages, std::vector<std::string>{"Do you really want to exit!? "});
        EXPECT_EQ(ended_with.has_value(), c.ends);
        EXPECT_TRUE(c.screen.IsLoaded());
        // Yes on the connection screen closes the connection first.
        if (&c.screen == &f1) {
            EXPECT_EQ(mysql_conn()->state() == 0, was_connected && !c.ends);
        }
        c.screen.Hide();
    }
}

// The saved connections as the connection screen uses them: listed from
// "conn.txt" at each showing, picked into the boxes, cleared, and offered for
// saving by "remember" on the first Next after a connection.
TEST_F(SelectionScreens, SavedConnections) {
    const std::string conn_txt = (home.path() / "conn.txt").string();
    // Written as the save dialog writes them: a connection added while the
    // file is missing starts the list afresh.
    saved_connections.clear();
    std::string error;
    add_connection("office", "db.example", "clerk", "pa ss", "3307");
    ASSERT_TRUE(save_connections(conn_txt, error)) << error;
    add_connection("laptop", "127.0.0.1", "me", "", "3306");
    ASSERT_TRUE(save_connections(conn_txt, error)) << error;
    saved_connections.clear();

    form1& f1 = form1_instance();
    f1.Show();
    EXPECT_EQ(entries(*f1.combconnections), (std::vector<std::string>{"office", "laptop"}));
    // Each showing reads the file again.
    add_connection("spare", "h", "u", "p", "1");
    ASSERT_TRUE(save_connections(conn_txt, error)) << error;
    f1.Hide();
    f1.Show();
    EXPECT_EQ(entries(*f1.combconnections),
              (std::vector<std::string>{"office", "laptop", "spare"}));

    // A pick fills the four boxes.
    f1.combconnections->SetListIndex(0);
    EXPECT_EQ(f1.txtHost->Text(), "db.example");
    EXPECT_EQ(f1.txtUser->Text(), "clerk");
    EXPECT_EQ(f1.txtPW->Text(), "pa ss");
    EXPECT_EQ(f1.txtPort->Text(), "3307");
    EXPECT_EQ(f1.combconnections->Text(), "office");

    // Clearing asks first; No keeps the file.
    answers = {"cmdno"};
    click(*f1.Label1);
    EXPECT_EQ(messages,
              std::vector<std::string>{"Do you really want to clear saved connections!? "});
    EXPECT_TRUE(std::filesystem::exists(conn_txt));
    EXPECT_EQ(f1.combconnections->ListCount(), 3);
    answers = {"cmdyes"};
    click(*f1.Label1);
    EXPECT_FALSE(std::filesystem::exists(conn_txt));
    EXPECT_EQ(f1.combconnections->ListCount(), 0);
    // Without the file there is nothing to ask.
    messages.clear();
    click(*f1.Label1);
    EXPECT_TRUE(messages.empty());

    // "remember": the first Next after Connect opens the save dialog and stays;
    // a dialog closed without saving offers it again; after Save, Next goes on.
    open_connection_screen();
    click(*f1.cmdconnect);
    ASSERT_TRUE(f1.listDb->Enabled());
    type_into(*f1.listDb, fixture.db);
    click(*f1.Label3);
    EXPECT_EQ(f1.chkremember->Value(), 1);
    int offered = 0;
    modal_handlers["frmSaveConnection"] = [&](forms::Form& dialog) {
        ++offered;
        forms::close_by_frame(dialog);
    };
    click(*f1.cmdnext);
    EXPECT_EQ(offered, 1);
    EXPECT_TRUE(f1.Visible());
    EXPECT_TRUE(f1.trigger);
    modal_handlers["frmSaveConnection"] = [&](forms::Form& form) {
        ++offered;
        auto& dialog = dynamic_cast<frmSaveConnection&>(form);
        EXPECT_EQ(dialog.direction, 0);
        EXPECT_EQ(dialog.lblHost->Caption(), mysql.host);
        type_into(*dialog.txtConnectionName, "test server");
        click(*dialog.cmdsave);
    };
    click(*f1.cmdnext);
    EXPECT_EQ(offered, 2);
    EXPECT_TRUE(f1.Visible());
    EXPECT_FALSE(f1.trigger);
    EXPECT_EQ(entries(*f1.combconnections), std::vector<std::string>{"test server"});
    // The file holds the connection as typed, the password scrambled.
    const std::vector<std::string> lines = e2e::crlf_lines(e2e::read_file(conn_txt));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "test server");
    EXPECT_EQ(lines[1], mysql.host);
    EXPECT_EQ(lines[2], mysql.user);
    EXPECT_NE(lines[3], mysql.password);
    EXPECT_EQ(lines[4], std::to_string(mysql.port));
    click(*f1.cmdnext);
    EXPECT_EQ(offered, 2);
    ASSERT_TRUE(Form2_instance().Visible());
    EXPECT_EQ(source_db.db_name, fixture.db);

    // Back on the table screen with "remember" ticked: Next goes on without
    // asking, even after a Disconnect and Connect.
    click(*Form2_instance().cmdback);
    click(*f1.cmddisconnect);
    EXPECT_TRUE(f1.trigger);
    click(*f1.cmdconnect);
    type_into(*f1.listDb, fixture.db);
    click(*f1.cmdnext);
    EXPECT_EQ(offered, 3);
    click(*Form2_instance().cmdback);
    EXPECT_FALSE(f1.trigger);
    click(*f1.cmdnext);
    EXPECT_EQ(offered, 3);
    EXPECT_TRUE(Form2_instance().Visible());
}

// The three screens laid out as a person sees them (PNGs to look at).
TEST_F(SelectionScreens, ScreensAreLaidOut) {
    const std::filesystem::path dir = TABULON_RENDER_DIR;
    std::filesystem::create_directories(dir);
    const auto save = [&](forms::Form& form, const std::string& name) {
        const std::filesystem::path file = dir / ("mysql_to_excel-" + name + ".png");
        expect_laid_out(form, file);
        const QImage shot(QString::fromStdString(file.string()));
        EXPECT_EQ(shot.size(), QSize(582, 373)) << file;
    };
    form1& f1 = form1_instance();
    f1.Show();
    save(f1, "form1-fresh");
    open_connection_screen();
    click(*f1.cmdconnect);
    type_into(*f1.listDb, fixture.db);
    save(f1, "form1-connected");
    click(*f1.cmdnext);
    Form2& f2 = Form2_instance();
    f2.lstAll->SetListIndex(1);
    click(*f2.cmdRightOne);
    click(*f2.cmdRightOne);
    save(f2, "Form2");
    click(*f2.cmdnext);
    form2a& f3 = form2a_instance();
    ASSERT_TRUE(f3.Visible());
    f3.lstFields->SetSelected(1, false);
    save(f3, "form2a");
}

} // namespace
