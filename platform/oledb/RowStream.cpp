/*
 * Turns the workbook layer's row callback into a pull stream: next() starts a reading thread on
 * first use and waits for batches that read() gathers and hand_over() passes across, under one
 * mutex and condition variable. Without read-ahead the reader parks after each handover until the
 * caller asks again, so only one thread uses the workbook at a time. The stop_ flag ends every
 * wait.
 */
#include "platform/oledb/RowStream.h"

#include "platform/oledb/SharedBook.h"

#include <algorithm>
#include <cmath>

namespace oledb {

namespace {

// A date value from days since 1899-12-30 counted straight on: below that day the fraction
// counts forward from the day's midnight, as in Variant::number.
double date_value(double days) {
    // Example: -1.25 has floor -2 and is returned as -2.75; whole days and values from 0 up pass
    // unchanged.
    const double day = std::floor(days);
    return days >= 0 || days == day ? days : day - (days - day);
}

Variant variant_of(const workbook::TableValue& v) {
    using K = workbook::TableValue::Kind;
    switch (v.kind) {
    case K::Empty:
        return Variant::null();
    case K::Number:
        return Variant::of(Variant::Kind::Number, v.number, v.text);
    case K::Date:
        return Variant::of(Variant::Kind::Date, date_value(v.number), v.text);
    case K::Time:
        return Variant::of(Variant::Kind::Time, v.number, v.text);
    case K::Boolean:
        return Variant::of(Variant::Kind::Boolean, v.number, v.text);
    case K::Text:
        break;
    }
    return Variant::text(v.text);
}

} // namespace

RowStream::RowStream(std::shared_ptr<SharedBook> book, std::size_t sheet,
                     std::vector<std::size_t> columns, std::size_t batch_rows)
    : book_(std::move(book)), sheet_(sheet), columns_(std::move(columns)),
      batch_rows_(std::max<std::size_t>(batch_rows, 1)) {}

RowStream::~RowStream() {
    if (!reader_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so no waiting reader misses it.
        stop_ = true;
    }
    turn_.notify_all();
    reader_.join();
}

bool RowStream::next(std::vector<Variant>& row) {
    if (next_row_ < handed_.size()) {
        row.swap(handed_[next_row_++]);
        return true;
    }
    std::unique_lock lock(mutex_);
    // The thread starts only when rows are first asked for.
    if (!reader_.joinable())
        reader_ = std::thread([this] { read(); });
    asked_ = true;
    turn_.notify_all();
    turn_.wait(lock, [&] { return ready_ || ended_; });
    asked_ = false;
    // A ready batch wins over ended_, so the rows read() hands over at the end come before false
    // or the rethrow.
    if (ready_) {
        ready_ = false;
        handed_.clear();
        handed_.swap(ready_rows_);
        next_row_ = 0;
        // Frees a reader that reads ahead and waits for this batch to be taken.
        turn_.notify_all();
        row.swap(handed_[next_row_++]);
        return true;
    }
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    return false;
}

void RowStream::read() {
    {
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [&] { return asked_ || stop_; });
        if (stop_)
            return;
    }
    // The workbook is read with the lock released: the caller waits for the
    // first batch meanwhile.
    std::exception_ptr failure;
    bool ahead = false;
    std::size_t bytes = 0;
    try {
        book_->read_rows(
            sheet_,
            [&](std::span<const workbook::TableValue> values) {
                // Only while reading ahead does the reader run beside the caller, so only then is
                // stop_ polled here.
                if (ahead && stop_.load(std::memory_order_relaxed))
                    return false;
                std::vector<Variant> row;
                row.reserve(columns_.size());
                for (const std::size_t k : columns_) {
                    row.push_back(variant_of(values[k]));
                    bytes += values[k].text.size();
                }
                gathering_.push_back(std::move(row));
                // Example: with batch_rows 64, the 64th row, or a row that brings the text to
                // kBatchBytes, closes the batch.
                if (gathering_.size() < batch_rows_ && bytes < kBatchBytes)
                    return true;
                bytes = 0;
                return hand_over(ahead);
            },
            &ahead);
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    // The leftover rows wait for the batch before to be taken, then go over with the end mark.
    turn_.wait(lock, [&] { return !ready_ || stop_; });
    if (!gathering_.empty() && !stop_) {
        ready_rows_.swap(gathering_);
        ready_ = true;
    }
    failure_ = failure;
    ended_ = true;
    turn_.notify_all();
}

bool RowStream::hand_over(bool ahead) {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return !ready_ || stop_; });
    if (stop_)
        return false;
    ready_rows_.swap(gathering_);
    ready_ = true;
    turn_.notify_all();
    if (!ahead)
        turn_.wait(lock, [&] { return (asked_ && !ready_) || stop_; });
    return !stop_;
}

} // namespace oledb
