/*
 * Holds the program-wide settings and lazily creates the one shared MySQL connection. Its
 * result-set rule is a lambda that reads conversion_direction on each call, so a later change of
 * direction takes effect.
 */
#include "common/globals.h"

#include "mysql_client/MYSQL_CONNECTION.h"

std::int16_t conversion_direction = 0;
bool is_direct_mode = false;

namespace {
std::shared_ptr<mysql_client::MYSQL_CONNECTION> the_connection;
}

const std::shared_ptr<mysql_client::MYSQL_CONNECTION>& mysql_conn() {
    if (!the_connection) {
        the_connection = mysql_client::MYSQL_CONNECTION::create();
        the_connection->SetResultSetRule([] {
            return conversion_direction == 1 ? mysql_client::result_set_mode::shared
                                             : mysql_client::result_set_mode::per_statement;
        });
    }
    return the_connection;
}

void release_mysql_conn() {
    the_connection.reset();
}
