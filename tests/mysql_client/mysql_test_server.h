#pragma once

// The private test server (tests/support/TestServer.h) and a database of the
// test's own on it; a test fails when the server is not named.

#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace mysql_client::testing {

// Gives each test a fresh database, dropped at the end, and an open connection
// `conn` to it, which hands out a result set per statement unless a test gives
// it a result-set rule.
class MysqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = TestServer::from_environment();
        ASSERT_TRUE(found) << test_server_missing;
        server = *found;
        static int serial = 0;
        db = "tabulon_mc_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        admin = MYSQL_CONNECTION::create();
        ASSERT_EQ(
            admin->OpenConnection(server.host, server.user, server.password, "", server.port, 0), 0)
            << admin->Error().Description();
        admin->Execute("DROP DATABASE IF EXISTS `" + db + "`");
        admin->Execute("CREATE DATABASE `" + db + "`");
        ASSERT_EQ(admin->Error().Number(), 0) << admin->Error().Description();
        conn = MYSQL_CONNECTION::create();
        ASSERT_EQ(open(*conn), 0) << conn->Error().Description();
    }

    void TearDown() override {
        if (admin && admin->state() == 0)
            admin->Execute("DROP DATABASE IF EXISTS `" + db + "`");
    }

    std::int32_t open(MYSQL_CONNECTION& c) {
        return c.OpenConnection(server.host, server.user, server.password, db, server.port, 0);
    }

    // Runs a statement that must succeed.
    std::shared_ptr<MYSQL_RS> exec(const std::string& sql) {
        auto rs = conn->Execute(sql);
        EXPECT_EQ(conn->Error().Number(), 0) << conn->Error().Description() << "\nin: " << sql;
        return rs;
    }

    // One column of every row of a query, read on a connection of its own.
    std::vector<mysql_value> column(const std::string& sql, std::int32_t index = 0) {
        auto other = MYSQL_CONNECTION::create();
        EXPECT_EQ(open(*other), 0) << other->Error().Description();
        auto rs = other->Execute(sql);
        EXPECT_EQ(other->Error().Number(), 0) << other->Error().Description() << "\nin: " << sql;
        std::vector<mysql_value> values;
        for (; !rs->EOF_(); rs->MoveNext())
            values.push_back(rs->Fields(index).Value());
        return values;
    }

    TestServer server;
    std::string db;
    std::shared_ptr<MYSQL_CONNECTION> admin;
    std::shared_ptr<MYSQL_CONNECTION> conn;
};

} // namespace mysql_client::testing
