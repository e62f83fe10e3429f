#pragma once

// Holds a write lock on a table from a connection of its own, so that an
// export's first statement on that table waits for it: the export is then in
// the middle of its work, the tables before it written. The test decides what
// happens next: it kills the waiting connection (as a server that goes away
// ends it), kills the exporting process, or lets the lock go.

#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class table_hold {
public:
    table_hold(const TestServer& server, std::string db, const std::string& table)
        : server_(server), db_(std::move(db)), holder_(open()) {
        std::string quoted;
        for (const char c : table)
            quoted += c == '`' ? std::string("``") : std::string(1, c);
        holder_->Execute("LOCK TABLES `" + quoted + "` WRITE");
        EXPECT_EQ(holder_->Error().Number(), 0) << holder_->Error().Description();
    }
    ~table_hold() { release(); }
    table_hold(const table_hold&) = delete;
    table_hold& operator=(const table_hold&) = delete;

    // The id of the connection that waits for the table, once one does (at
    // most three minutes, however loaded the machine); nullopt when none came.
    std::optional<long> waiting_connection() const {
        auto watcher = open();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < limit) {
            const auto rs = watcher->Execute(
                "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND "
                "DB = '" +
                db_ + "' AND STATE LIKE 'Waiting for table%'");
            if (rs->state() == 0 && !rs->EOF_())
                return std::stol(rs->Fields(0).Value().to_text());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // Kills the connection that waits for the table, once one does; false when
    // none came. Safe to call from another thread than the holder's.
    bool kill_waiting() const {
        const std::optional<long> id = waiting_connection();
        if (!id)
            return false;
        auto killer = open();
        killer->Execute("KILL CONNECTION " + std::to_string(*id));
        return killer->Error().Number() == 0;
    }

    // Lets the table go.
    void release() {
        if (holder_) {
            holder_->Execute("UNLOCK TABLES");
            holder_->CloseConnection();
            holder_.reset();
        }
    }

private:
    std::shared_ptr<mysql_client::MYSQL_CONNECTION> open() const {
        auto conn = mysql_client::MYSQL_CONNECTION::create();
        EXPECT_EQ(conn->OpenConnection(server_.host, server_.user, server_.password, db_,
                                       server_.port, 0),
                  0)
            << conn->Error().Description();
        return conn;
    }

    TestServer server_;
    std::string db_;
    std::shared_ptr<mysql_client::MYSQL_CONNECTION> holder_;
};
