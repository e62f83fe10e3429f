#include "platform/workbook/readers/sheet_pieces.h"

#include "platform/workbook/threads/processors.h"
#include "platform/workbook/xml/XmlScanner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace workbook::detail {

unsigned SheetScanOptions::default_sheet_workers() {
    // With one worker, the handing over of rows costs what the worker gains.
    const unsigned processors = usable_processors();
    return processors > 2 ? std::min(processors - 1, 7u) : 0;
}

namespace {

// Hands rows to the caller's callback, passing over the first `skip`.
class RowDelivery final : public RowSink {
public:
    RowDelivery(const RowCallback& on_row, std::size_t skip) : on_row_(on_row), skip_(skip) {}

    bool put(std::uint32_t row, std::vector<RowCell>& cells, std::string_view texts,
             std::span<const TextSpan> spans) override {
        ++delivered_;
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        in_callback_ = true;
        const bool go_on = deliver_row(row, cells, texts, spans, on_row_);
        in_callback_ = false;
        return go_on;
    }

    // Rows put so far, those passed over included.
    std::size_t delivered() const { return delivered_; }
    // Whether the callback is running: true after a failure the callback threw.
    bool in_callback() const { return in_callback_; }

private:
    const RowCallback& on_row_;
    std::size_t skip_;
    std::size_t delivered_ = 0;
    bool in_callback_ = false;
};

// The rows of a piece, kept compactly until their turn comes.
class RowBuffer final : public RowSink {
public:
    bool put(std::uint32_t row, std::vector<RowCell>& cells, std::string_view texts,
             std::span<const TextSpan> spans) override {
        cells_.insert(cells_.end(), cells.begin(), cells.end());
        spans_.insert(spans_.end(), spans.begin(), spans.end());
        texts_ += texts;
        rows_.push_back({row, cells_.size(), spans_.size(), texts_.size()});
        return true;
    }

    // Puts the rows into `to` in their order; false when `to` said stop.
    bool replay(RowSink& to) const {
        std::vector<RowCell> cells;
        Ends from{};
        for (const Ends& to_end : rows_) {
            cells.assign(cells_.begin() + static_cast<std::ptrdiff_t>(from.cells),
                         cells_.begin() + static_cast<std::ptrdiff_t>(to_end.cells));
            const std::string_view texts =
                std::string_view(texts_).substr(from.texts, to_end.texts - from.texts);
            const std::span<const TextSpan> spans =
                std::span(spans_).subspan(from.spans, to_end.spans - from.spans);
            if (!to.put(to_end.row, cells, texts, spans))
                return false;
            from = to_end;
        }
        return true;
    }

private:
    // Where a row's cells, spans and texts end in the buffers.
    struct Ends {
        std::uint32_t row;
        std::size_t cells, spans, texts;
    };
    std::vector<Ends> rows_;
    std::vector<RowCell> cells_;
    std::vector<TextSpan> spans_;
    std::string texts_;
};

struct Piece {
    std::string xml;
    bool last = false;
    RowBuffer rows;
    SheetLayout layout;
    bool done = false;  // guarded by the workers' mutex
    bool sound = false; // ends between rows inside sheetData (or, the last, ends the document)
};

class PieceWorkers {
public:
    PieceWorkers(unsigned count, std::function<void(Piece&)> work) : work_(std::move(work)) {
        try {
            for (unsigned i = 0; i < count; ++i)
                threads_.emplace_back([this] { run(); });
        } catch (...) {
            close();
            throw;
        }
    }
    ~PieceWorkers() { close(); }
    PieceWorkers(const PieceWorkers&) = delete;
    PieceWorkers& operator=(const PieceWorkers&) = delete;

    void submit(Piece& piece) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&piece);
        }
        queued_.notify_one();
    }
    bool is_done(const Piece& piece) {
        std::lock_guard lock(mutex_);
        return piece.done;
    }
    void wait(const Piece& piece) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return piece.done; });
    }

private:
    void run() {
        while (true) {
            Piece* piece = nullptr;
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (closing_)
                    return;
                piece = queue_.front();
                queue_.pop_front();
            }
            work_(*piece);
            {
                std::lock_guard lock(mutex_);
                piece->done = true;
            }
            finished_.notify_all();
        }
    }

    // Pieces still queued are left unscanned; those being scanned are finished first.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        queued_.notify_all();
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

    std::function<void(Piece&)> work_;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<Piece*> queue_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// Thrown where the pieces end and the part is to be scanned again from its start.
struct ScanAgain {};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

std::string_view local_part(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Whether the "row" at `at` in text is the name of a start tag, with or without a prefix, that
// has an attribute r and is complete in text; sets tag to where the tag starts.
bool numbered_row_tag(std::string_view text, std::size_t at, std::size_t& tag) {
    if (at == 0 || at + 3 >= text.size() || !is_blank(text[at + 3]))
        return false;
    std::size_t start = at - 1;
    if (text[start] == ':') {
        while (start > 0 && is_name_byte(text[start - 1]))
            --start;
        if (start == 0 || start + 1 == at)
            return false;
        --start;
    }
    if (text[start] != '<')
        return false;
    const std::size_t close = text.find('>', at);
    if (close == std::string_view::npos)
        return false;
    for (std::size_t i = at + 3; i + 1 < close; ++i) {
        if (!is_blank(text[i]) || text[i + 1] != 'r')
            continue;
        std::size_t j = i + 2;
        while (j < close && is_blank(text[j]))
            ++j;
        if (j < close && text[j] == '=') {
            tag = start;
            return true;
        }
    }
    return false;
}

// The first row start tag with its number in text starting at or after from, or npos.
std::size_t first_numbered_row(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find("row", from); at != std::string_view::npos;
         at = text.find("row", at + 1)) {
        std::size_t tag = 0;
        if (numbered_row_tag(text, at, tag) && tag >= from)
            return tag;
    }
    return std::string_view::npos;
}

// The last row start tag with its number in text starting after `after` and at or before
// `before`, or npos.
std::size_t last_numbered_row(std::string_view text, std::size_t after, std::size_t before) {
    for (std::size_t at = text.rfind("row", before); at != std::string_view::npos && at > after;
         at = text.rfind("row", at - 1)) {
        std::size_t tag = 0;
        if (numbered_row_tag(text, at, tag) && tag > after)
            return tag;
    }
    return std::string_view::npos;
}

class SheetScan {
public:
    SheetScan(const MakeSheetHandler& make, RowDelivery& delivery, SheetLayout* layout,
              const SheetScanOptions& options)
        : make_(make), delivery_(delivery), layout_(layout), options_(options),
          head_handler_(make(delivery, layout, false)), head_(*head_handler_) {}

    // Takes the next inflated bytes of the part; false stops the reading.
    bool take(const char* data, std::size_t size) {
        if (mode_ == Mode::Direct) {
            direct_->feed(data, size);
            return !direct_handler_->stop;
        }
        buffer_.append(data, size);
        if (buffer_.size() < options_.piece_bytes)
            return true;
        if (mode_ == Mode::Head) {
            leave_head();
            if (mode_ == Mode::Direct)
                return !direct_handler_->stop;
            if (mode_ == Mode::Head)
                return true;
        }
        return cut_pieces() && deliver(false);
    }

    // The part has ended (or the reading was stopped).
    void finish() {
        if (stopped())
            return;
        switch (mode_) {
        case Mode::Head:
            go_direct(head_, *head_handler_);
            break;
        case Mode::Pieces:
            submit(std::move(buffer_), true);
            deliver(true);
            return;
        case Mode::Direct:
            break;
        }
        if (!direct_handler_->stop)
            direct_->finish();
    }

private:
    enum class Mode { Head, Pieces, Direct };

    bool stopped() const { return stopped_ || (direct_handler_ && direct_handler_->stop); }

    // A stretch of the part without a numbered row start this long is scanned on this thread.
    std::size_t longest_stretch() const { return 4 * options_.piece_bytes; }

    // The head is all before the first numbered row. Pieces follow it where the head leaves
    // the scan directly inside sheetData; otherwise the part is scanned on this thread alone.
    void leave_head() {
        const std::size_t first = first_numbered_row(buffer_, 0);
        if (first == std::string_view::npos) {
            if (buffer_.size() >= longest_stretch())
                go_direct(head_, *head_handler_);
            return;
        }
        head_.feed(buffer_.data(), first);
        buffer_.erase(0, first);
        // The row gathered so far is put only where pieces follow: a scan that goes on here
        // puts it where one scan would, so that a failure before its end keeps it back.
        const auto open = head_.open_elements();
        if (!head_handler_->stop && head_.between_tokens() && open.size() == 2 &&
            local_part(open[0]) == "worksheet" && local_part(open[1]) == "sheetData") {
            head_handler_->end_piece();
            if (!head_handler_->stop) {
                mode_ = Mode::Pieces;
                return;
            }
        }
        go_direct(head_, *head_handler_);
    }

    // Scans the rest of the part on this thread: the buffered bytes now, the others as they
    // come.
    void go_direct(XmlScanner& scanner, SheetXmlHandler& handler) {
        direct_ = &scanner;
        direct_handler_ = &handler;
        mode_ = Mode::Direct;
        const std::string bytes = std::move(buffer_);
        buffer_.clear();
        scanner.feed(bytes.data(), bytes.size());
    }

    // Cuts pieces of about piece_bytes off the buffer, each ending before a numbered row; a
    // row longer than that makes a piece of its own.
    bool cut_pieces() {
        std::size_t begin = 0;
        while (buffer_.size() - begin >= options_.piece_bytes) {
            std::size_t cut = last_numbered_row(buffer_, begin, begin + options_.piece_bytes);
            if (cut == std::string_view::npos)
                cut = first_numbered_row(buffer_, begin + 1);
            if (cut == std::string_view::npos) {
                if (buffer_.size() - begin < longest_stretch())
                    break;
                buffer_.erase(0, begin);
                return go_on_here();
            }
            submit(buffer_.substr(begin, cut - begin), false);
            begin = cut;
        }
        buffer_.erase(0, begin);
        return true;
    }

    // What is left of the part goes on this thread, after the pieces before it.
    bool go_on_here() {
        if (!deliver(true))
            return false;
        continuation_handler_ = make_(delivery_, layout_, true);
        continuation_ = std::make_unique<XmlScanner>(*continuation_handler_, head_);
        go_direct(*continuation_, *continuation_handler_);
        return !direct_handler_->stop;
    }

    void submit(std::string xml, bool last) {
        if (!workers_)
            workers_ = std::make_unique<PieceWorkers>(options_.workers,
                                                      [this](Piece& p) { scan_piece(p); });
        auto piece = std::make_unique<Piece>();
        piece->xml = std::move(xml);
        piece->last = last;
        pending_.push_back(std::move(piece));
        workers_->submit(*pending_.back());
    }

    static constexpr std::size_t kSliceBytes = 64u << 10;

    // Runs on a worker.
    void scan_piece(Piece& piece) const {
        try {
            auto handler = make_(piece.rows, layout_ ? &piece.layout : nullptr, true);
            XmlScanner scanner(*handler, head_);
            // In slices, as the part comes from the package: the scanner's room for a tag grows
            // with the bytes it is given at once.
            for (std::size_t at = 0; at < piece.xml.size(); at += kSliceBytes)
                scanner.feed(piece.xml.data() + at, std::min(kSliceBytes, piece.xml.size() - at));
            if (piece.last)
                scanner.finish();
            handler->end_piece();
            piece.sound =
                piece.last || (scanner.between_tokens() && scanner.inside_same_elements(head_));
        } catch (...) {
            piece.sound = false;
        }
        piece.xml = {};
    }

    // Hands on the rows of the pieces scanned, in order; with `all`, waits for every piece,
    // else only while too many wait. False when the callback said stop.
    bool deliver(bool all) {
        const std::size_t most_waiting = 2 * std::size_t{options_.workers} + 2;
        while (!pending_.empty()) {
            Piece& piece = *pending_.front();
            if (!workers_->is_done(piece)) {
                if (!all && pending_.size() <= most_waiting)
                    return true;
                workers_->wait(piece);
            }
            if (!piece.sound)
                throw ScanAgain{};
            if (!piece.rows.replay(delivery_)) {
                stopped_ = true;
                return false;
            }
            if (layout_) {
                layout_->merged.insert(layout_->merged.end(), piece.layout.merged.begin(),
                                       piece.layout.merged.end());
                layout_->column_widths.insert(layout_->column_widths.end(),
                                              piece.layout.column_widths.begin(),
                                              piece.layout.column_widths.end());
            }
            pending_.pop_front();
        }
        return true;
    }

    const MakeSheetHandler& make_;
    RowDelivery& delivery_;
    SheetLayout* layout_;
    SheetScanOptions options_;
    Mode mode_ = Mode::Head;
    std::string buffer_; // inflated bytes not yet given to a scanner
    // The head's scanner stands, once the pieces start, where each piece starts.
    std::unique_ptr<SheetXmlHandler> head_handler_;
    XmlScanner head_;
    std::unique_ptr<SheetXmlHandler> continuation_handler_;
    std::unique_ptr<XmlScanner> continuation_;
    XmlScanner* direct_ = nullptr;
    SheetXmlHandler* direct_handler_ = nullptr;
    std::deque<std::unique_ptr<Piece>> pending_;
    bool stopped_ = false;
    // Last, so that the workers end before the pieces and scanners they use go.
    std::unique_ptr<PieceWorkers> workers_;
};

} // namespace

void scan_sheet_xml(const ZipPackage& package, const std::string& part, std::size_t cap,
                    const MakeSheetHandler& make, const RowCallback& on_row, SheetLayout* layout,
                    const SheetScanOptions& options) {
    std::size_t delivered = 0;
    if (options.workers > 0) {
        RowDelivery delivery(on_row, 0);
        try {
            SheetScan scan(make, delivery, layout, options);
            package.read(part, cap,
                         [&](const char* data, std::size_t size) { return scan.take(data, size); });
            scan.finish();
            return;
        } catch (...) {
            if (delivery.in_callback())
                throw;
        }
        delivered = delivery.delivered();
        if (layout)
            *layout = {};
    }
    RowDelivery delivery(on_row, delivered);
    const auto handler = make(delivery, layout, false);
    scan_xml(package, part, cap, *handler);
}

} // namespace workbook::detail
