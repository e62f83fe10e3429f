#pragma once

#include "platform/oledb/Variant.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The rows of one worksheet, handed to a recordset one at a time, so that a
// recordset holds a bounded number of rows whatever the size of its sheet.
//
// The workbook layer streams a sheet by calling back for every row. A stream
// turns that round: the reading runs on a thread of its own that gathers a
// batch of rows (kBatchRows or fewer, or kBatchBytes of text, whichever comes
// first) and hands it over. Reading starts at the first next(), which waits
// for the first batch; destroying the stream ends the reading where it stands.
//
// While the reading uses the workbook, the two threads take turns: the reader
// waits until the caller has used up a batch and asks for more, so the
// workbook is never used by two threads at once. Once the rows come from the
// memory the sheet's table view keeps them in (a reading then no longer uses
// the workbook), the reader reads ahead instead: it gathers the next batch
// while the caller works through the one before, holding one batch ready at
// most.
//
// Who calls what from which thread:
// - the caller: the constructor, next() and the destructor, all from one thread; a stream is
//   not for sharing between threads. Between two calls of next() the caller may use the book
//   as it likes (other streams, columns, row counts of other sheets): the reading thread is
//   then waiting in its row callback, or reads only kept rows and the workbook's info(),
//   which never changes after it is open (platform/workbook/WorkbookReader.h);
// - the reading thread: SharedBook::read_rows, and through it the workbook reader's
//   read_sheet, only while the caller waits in next() for a batch, unless it reads ahead from
//   kept rows. The reader's read_sheet may thus be re-entered by the caller, from the
//   caller's thread, while the reading thread's call is suspended in its callback; the
//   workbook layer allows this.
// - the destructor stops the reading where it stands and joins the thread, so nothing runs on
//   the book for this stream once it returns.

namespace oledb {

class SharedBook;

class RowStream {
public:
    // Rows in a batch, at most, unless the caller asks for fewer.
    static constexpr std::size_t kBatchRows = 4096;

    // The rows of sheet number `sheet` of the book, each the values of the
    // sheet columns listed in `columns`, in that order, in batches of at most
    // batch_rows.
    RowStream(std::shared_ptr<SharedBook> book, std::size_t sheet, std::vector<std::size_t> columns,
              std::size_t batch_rows = kBatchRows);
    ~RowStream();
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // Moves the next row into row; false after the last one. Throws what the
    // reading threw (OledbError 0x80004005 for a workbook that can no longer
    // be read), once; after that the stream has ended.
    bool next(std::vector<Variant>& row);

private:
    static constexpr std::size_t kBatchBytes = 4u << 20;

    void read();
    // Hands the rows gathered over once the batch before was taken; waits
    // until the caller asks again unless reading ahead. False: stop.
    bool hand_over(bool ahead);

    std::shared_ptr<SharedBook> book_;
    std::size_t sheet_;
    std::vector<std::size_t> columns_;
    std::size_t batch_rows_;

    std::mutex mutex_;
    std::condition_variable turn_;
    // The caller asks for rows; a batch is ready; the reading has ended (rows
    // or failure); the reading is told to stop (also read without the lock
    // while reading ahead).
    bool asked_ = false;
    bool ready_ = false;
    bool ended_ = false;
    std::atomic<bool> stop_ = false;
    // The batch being gathered (the reader's own), the batch ready, and the
    // one the caller takes its rows from (the caller's own).
    std::vector<std::vector<Variant>> gathering_;
    std::vector<std::vector<Variant>> ready_rows_;
    std::vector<std::vector<Variant>> handed_;
    std::size_t next_row_ = 0;
    std::exception_ptr failure_;
    std::thread reader_;
};

} // namespace oledb
