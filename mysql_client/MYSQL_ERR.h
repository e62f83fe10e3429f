#pragma once

#include <cstdint>
#include <string>

namespace mysql_client {

// The error of the last failed call of a connection: Number 0 means no error,
// -1 that no connection handle could be obtained, any other value is the client
// library's error number; Description is its text (empty when Number is 0).
class MYSQL_ERR {
public:
    std::int32_t Number() const { return number_; }
    const std::string& Description() const { return description_; }
    void Clear();

    // Setters for the classes of this folder.
    void SetNumber(std::int32_t number) { number_ = number; }
    void SetDescription(std::string description) { description_ = std::move(description); }
    void SetError(std::int32_t number, std::string description);

private:
    std::int32_t number_ = 0;
    std::string description_;
};

// True for the errors of a connection that is gone: the server has gone away
// (2006) or the connection was lost during a statement (2013, also when the
// server did not answer within the connection's timeout), the server killed
// the connection (1927) or is shutting down (1053). No statement succeeds on
// it any more.
bool connection_lost(std::int32_t number);

// The server's error for a row whose unique key the table holds already. The
// conversions do not count such a row as a failure: appending the same rows
// again leaves the table as it was.
inline constexpr std::int32_t duplicate_key = 1062;

} // namespace mysql_client
