#pragma once

// The MySQL C client library, as the classes of this folder use it. Only the
// .cpp files of this folder include this header: no other code of the program
// calls the library.

#include <mysql.h>

namespace mysql_client::api {

// Column type codes the classes give meaning to.
inline constexpr int type_date = MYSQL_TYPE_DATE;         // 10
inline constexpr int type_time = MYSQL_TYPE_TIME;         // 11
inline constexpr int type_datetime = MYSQL_TYPE_DATETIME; // 12
inline constexpr int type_string = MYSQL_TYPE_STRING;     // 254, also an unbound field view

// Flag bit of a column that is part of the primary key.
inline constexpr unsigned primary_key_flag = PRI_KEY_FLAG; // 2

// Option codes of the connection's options list that are passed to the library.
inline constexpr int option_connect_timeout = MYSQL_OPT_CONNECT_TIMEOUT;   // 0
inline constexpr int option_compress = MYSQL_OPT_COMPRESS;                 // 1
inline constexpr int option_named_pipe = MYSQL_OPT_NAMED_PIPE;             // 2
inline constexpr int option_init_command = MYSQL_INIT_COMMAND;             // 3
inline constexpr int option_read_default_file = MYSQL_READ_DEFAULT_FILE;   // 4
inline constexpr int option_read_default_group = MYSQL_READ_DEFAULT_GROUP; // 5

// The character set of every connection: text crosses to and from the server as
// UTF-8 unchanged.
inline constexpr const char* connection_charset = "utf8mb4";

static_assert(type_date == 10 && type_time == 11 && type_datetime == 12 && type_string == 254);
static_assert(primary_key_flag == 2);
static_assert(option_connect_timeout == 0 && option_compress == 1 && option_named_pipe == 2 &&
              option_init_command == 3 && option_read_default_file == 4 &&
              option_read_default_group == 5);

} // namespace mysql_client::api
