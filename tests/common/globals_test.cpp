#include "common/globals.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

namespace {

using mysql_client::MYSQL_CONNECTION;
using mysql_client::mysql_value;

// The program's one connection (mysql_conn), on the test server.
class ProgramConnection : public ::testing::Test {
protected:
    void SetUp() override {
        conversion_direction = 0;
        release_mysql_conn();
        const auto found = TestServer::from_environment();
        ASSERT_TRUE(found) << test_server_missing;
        server = *found;
    }

    void TearDown() override {
        conversion_direction = 0;
        release_mysql_conn();
    }

    std::int32_t open(MYSQL_CONNECTION& c) {
        return c.OpenConnection(server.host, server.user, server.password, "", server.port, 0);
    }

    // Whether two statements in a row on the program's connection got one
    // result set.
    static bool statements_share_a_result_set() {
        const auto first = mysql_conn()->Execute("SELECT 1");
        const auto second = mysql_conn()->Execute("SELECT 2");
        return first == second;
    }

    TestServer server;
};

TEST_F(ProgramConnection, IsCreatedAfreshAfterRelease) {
    const std::weak_ptr<MYSQL_CONNECTION> first = mysql_conn();
    EXPECT_EQ(first.lock(), mysql_conn());
    EXPECT_EQ(mysql_conn()->state(), 1);
    ASSERT_EQ(open(*mysql_conn()), 0) << mysql_conn()->Error().Description();
    auto rs = mysql_conn()->Execute("SELECT 'kept'");

    mysql_conn()->CloseConnection();
    release_mysql_conn();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(mysql_conn()->state(), 1);
    EXPECT_EQ(mysql_conn()->Hostname(), "");
    EXPECT_EQ(rs->Fields(0).Value(), mysql_value("kept"));
}

// The program's connection asks the conversion direction at every statement,
// so a change of direction with the connection open takes effect at once, and
// a connection created after a release follows it as well.
TEST_F(ProgramConnection, FollowsTheConversionDirectionAtEveryStatement) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "after a release" : "first connection");
        if (released)
            release_mysql_conn();
        ASSERT_EQ(open(*mysql_conn()), 0) << mysql_conn()->Error().Description();
        for (const std::int16_t direction : {0, 1, 0, 1}) {
            SCOPED_TRACE(direction);
            conversion_direction = direction;
            EXPECT_EQ(statements_share_a_result_set(), direction == 1);
        }
    }
}

// Other connections hand out a result set per statement whatever the
// direction: the client classes know nothing of the program's state.
TEST_F(ProgramConnection, OtherConnectionsIgnoreTheDirection) {
    conversion_direction = 1;
    auto other = MYSQL_CONNECTION::create();
    ASSERT_EQ(open(*other), 0) << other->Error().Description();
    EXPECT_NE(other->Execute("SELECT 1"), other->Execute("SELECT 2"));
}

} // namespace
