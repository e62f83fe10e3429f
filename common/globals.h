#pragma once

#include <cstdint>
#include <memory>

namespace mysql_client {
class MYSQL_CONNECTION;
}

// Program-wide state of the application frame, shared by every subsystem.

// Direction of the conversion under way: 0 MySQL to Excel (also the initial
// value), 1 Excel to MySQL. The start-up choices and the task runners set it;
// the program's connection (mysql_conn below) follows it at every statement:
// with 1 every statement reuses the connection's one shared result set, with
// any other value each gets a result set of its own.
extern std::int16_t conversion_direction;

// True for direct Excel-to-MySQL conversion, false for the PHP road.
extern bool is_direct_mode;

// The program's one MySQL connection, on which every statement of the
// conversions runs. Created (closed) on first use; release_mysql_conn lets it
// go, and the next use creates a fresh, closed connection. Result sets that
// callers still hold stay readable. Connections made otherwise do not follow
// conversion_direction (mysql_client/MYSQL_CONNECTION.h: SetResultSetRule).
const std::shared_ptr<mysql_client::MYSQL_CONNECTION>& mysql_conn();
void release_mysql_conn();
