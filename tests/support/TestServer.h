#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// The private MariaDB server of the test run (scripts/test-mariadb.sh starts
// it), named by TABULON_TEST_MYSQL_HOST, _PORT, _USER and _PASSWORD. Tests talk
// to no other server.
struct TestServer {
    std::string host;
    std::string user;
    std::string password;
    std::int32_t port = 0;

    // The server the environment names; none when any of the four is missing.
    static std::optional<TestServer> from_environment() {
        const char* host = std::getenv("TABULON_TEST_MYSQL_HOST");
        const char* port = std::getenv("TABULON_TEST_MYSQL_PORT");
        const char* user = std::getenv("TABULON_TEST_MYSQL_USER");
        const char* password = std::getenv("TABULON_TEST_MYSQL_PASSWORD");
        if (!host || !port || !user || !password)
            return std::nullopt;
        return TestServer{host, user, password, static_cast<std::int32_t>(std::atoi(port))};
    }
};

// What a test that needs the server says when it is not named.
inline constexpr const char* test_server_missing =
    "TABULON_TEST_MYSQL_HOST, _PORT, _USER and _PASSWORD must name the test server";
