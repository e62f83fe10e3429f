/*
 * Holds the number and text of the last error: Clear resets them to 0 and empty, and SetError
 * replaces both. connection_lost tells whether a number is one of four codes for a server gone,
 * lost, killed or shut down.
 */
#include "mysql_client/MYSQL_ERR.h"

#include "mysql_client/mysql_api.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace mysql_client {

void MYSQL_ERR::Clear() {
    number_ = 0;
    description_.clear();
}

void MYSQL_ERR::SetError(std::int32_t number, std::string description) {
    number_ = number;
    description_ = std::move(description);
}

bool connection_lost(std::int32_t number) {
    return number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST ||
           number == ER_CONNECTION_KILLED || number == ER_SERVER_SHUTDOWN;
}

} // namespace mysql_client
