#pragma once

#include "excel_to_mysql/conversion_driver.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mysql_client {
class MYSQL_CONNECTION;
}

// How many rows of a table one INSERT carries at most, and how long its text
// may grow. A row longer than bytes alone is sent on its own.
struct insert_batch_limits {
    std::size_t rows = 1;
    std::size_t bytes = 0;
};

// What the row copy uses: 1,000 rows or 1 MiB of statement, whichever comes
// first. On a server that flushes its log at every commit each statement
// costs a disk flush: there, measured, batches of 1,000 rows load four times
// as fast as batches of 50 and more than a hundred times as fast as one row
// per statement, while 10,000 rows gain only a third more. Larger batches
// would cost more when one fails, since its rows are then sent again one
// INSERT (and one flush) each. The byte limit keeps batches of wide rows well
// under the server's packet limit.
inline constexpr insert_batch_limits default_insert_batch_limits{1000, std::size_t{1} << 20};
// One INSERT per row: the statements of the copy as they are without batching.
inline constexpr insert_batch_limits one_insert_per_row{1, 0};

// Sits between the row loop of one table and the connection. The row loop
// hands it each row's value texts (add_row) and any failure it meets while
// building them (row_error); the batcher gathers the rows into one
//   INSERT INTO `t` (`a`,`b`) VALUES ( 'x' ,NULL ),( 'y' ,'2' );
// and sends it when the batch reaches its row or byte limit, and whenever the
// row loop calls flush: before any other statement it sends (an ALTER TABLE),
// at the end of the table, on Cancel and on an error that ends the loop.
//
// What is stored, and what reaches the driver, is what one INSERT per row
// gives:
//  - Batches are used only where a failed statement leaves nothing behind: the
//    table's engine supports transactions, no INSERT trigger fires on it (a
//    trigger may write to tables that a rollback does not reach), and the
//    session commits each statement (autocommit). The server is asked once per
//    table, together with its packet limit; a table it cannot answer for, or
//    a MyISAM, Aria, MEMORY or CSV table, gets one INSERT per row.
//  - A batch's INSERT is sent without waiting, in a transaction of its own:
//    the row loop builds the next batch while the server stores this one, and
//    its outcome is taken before anything else is sent.
//  - A batch is committed only when it was stored without a warning. When it
//    failed (a duplicate key, a value the column refuses, a deadlock or lock
//    wait) or drew a warning (a multi-row INSERT turns some row errors into
//    warnings, and any row may have been stored changed), it is rolled back
//    and its rows are sent again one INSERT per row, exactly the statements
//    that one_insert_per_row sends, so each row fails, or is stored changed,
//    as it would alone.
//  - A row whose own INSERT draws a warning was stored changed (a text cut, a
//    number clipped, a character replaced): the driver hears of it
//    (row_changed) with the server's first warning.
//  - When the connection is lost (mysql_client::connection_lost), nothing is
//    sent again: the failure reaches insert_failed once, for the batch or for
//    the row whose INSERT met it, and the rows after it are dropped.
//  - The driver's records of a row (other_error for row_error, then
//    insert_failed or row_changed for its INSERT) are kept until the row's
//    batch has settled and handed on in row order, so the log reads as with
//    one INSERT per row.
//    After flush returns, every record of the rows given so far, and of the
//    row being built, has reached the driver.
//
// A batch that is sent again leaves a gap in an AUTO_INCREMENT column, as any
// failed or rolled-back INSERT does. Rows held when the batcher goes without
// a last flush are not sent.
class insert_batcher {
public:
    // columns are the names of the INSERT's column list. With limits of more
    // than one row, asks the server about the table.
    insert_batcher(conversion_driver& driver, mysql_client::MYSQL_CONNECTION& conn,
                   std::string_view table, const std::vector<std::string>& columns,
                   insert_batch_limits limits);
    insert_batcher(const insert_batcher&) = delete;
    insert_batcher& operator=(const insert_batcher&) = delete;

    // A failure met while building the current row (driver.other_error).
    void row_error(std::string description);
    // The current row, one value text per column, is complete.
    void add_row(const std::vector<std::string>& values);
    // Sends every row held and settles its records, and those of the row
    // being built.
    void flush();

private:
    // A row of a batch: its text in the batch's statement and the records to
    // hand on before its INSERT's outcome.
    struct held_row {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::vector<std::string> errors;
    };
    // Rows gathered into one statement: the INSERT head and the rows joined
    // by ",".
    struct batch {
        std::string statement;
        std::vector<held_row> rows;
    };

    void probe_table(std::string_view table);
    void send_building();
    void settle_sent();
    void send_each(batch& rows);
    void report_errors(std::vector<std::string>& errors);
    void clear(batch& rows) const;

    conversion_driver& driver_;
    mysql_client::MYSQL_CONNECTION& conn_;
    insert_batch_limits limits_;
    std::string head_; // INSERT INTO `t` (`a`,`b`) VALUES
    // The rows being gathered; the batch sent, whose outcome the server has
    // not given yet (the next batch is built meanwhile); the records of the
    // row being built.
    batch building_;
    batch sent_;
    bool awaiting_ = false;
    std::vector<std::string> current_errors_;
};
