/*
 * Builds the text blocks of task log files and writes them to disk. The four headers (creation and
 * run, for each direction) replace the whole file through O_TRUNC, while task records and the
 * probe in can_append_to_log open the file with O_APPEND. Every outside text that enters a block
 * (task name, paths, database, sheet or table names, or a record message) is first cut by
 * log_excerpt. A block chains lines that end in CR LF, and its finished text goes to write_log.
 */
#include "common/task_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view line_end = "\r\n";

// Builds a log block line by line.
class block {
public:
    block& line(std::string_view text) {
        text_.append(text);
        text_.append(line_end);
        return *this;
    }
    // The head and tail are joined with no separator; each head carries its own spacing and colon.
    block& line(std::string_view head, std::string_view tail) {
        text_.append(head);
        return line(tail);
    }
    block& asterisks(std::size_t count) { return line(std::string(count, '*')); }
    block& lines(const std::vector<std::string>& entries) {
        for (const std::string& entry : entries)
            line(entry);
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The header values of outside text, each cut to its excerpt.
std::vector<std::string> excerpts(const std::vector<std::string>& entries) {
    // Cuts every entry, so a long sheet or table name can't make the header grow without bound.
    std::vector<std::string> cut;
    cut.reserve(entries.size());
    for (const std::string& entry : entries)
        cut.push_back(log_excerpt(entry));
    return cut;
}

// Writes text to the file at path, opened with flags; log files hold no
// password and get the usual mode.
bool write_log(const std::string& path, int flags, std::string_view text, std::string& error) {
    // Mode 0666 is reduced by the process umask. O_CREAT makes a missing file, and flags chooses
    // truncating or appending.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) {
        error = "cannot open log file '" + path + "': " + std::strerror(errno);
        return false;
    }
    // write may store only part of the text, so the loop repeats until all of it is written. A
    // call interrupted by a signal (EINTR) is retried; any other error closes the descriptor and
    // fails.
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = "cannot write log file '" + path + "': " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // A failing close is reported as a failed write too.
    if (::close(fd) != 0) {
        error = "cannot write log file '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool write_header(const std::string& path, std::string_view text, std::string& error) {
    return write_log(path, O_TRUNC, text, error);
}

} // namespace

std::string excel_creation_header(std::string_view task_name, double when,
                                  std::string_view source_workbook, std::string_view target_db,
                                  const std::vector<std::string>& sheets) {
    // Cut once and used in both the title line and the task name line.
    const std::string task = log_excerpt(task_name);
    return block()
        .asterisks(54)
        .line("Tabulon 3.0 , " + task, "  log file")
        .asterisks(54)
        .line("Task name              :", task)
        .line("Conversion Type        : Excel to Mysql")
        .line("Task Creation time     : ", general_date_text(when))
        .line("Source Excel file      : ", log_excerpt(source_workbook))
        .line("Target MySql database : ", log_excerpt(target_db))
        .line("selected tables to be converted:")
        .asterisks(18)
        .lines(excerpts(sheets))
        .line("")
        .text();
}

bool write_excel_creation_header(const std::string& path, std::string_view task_name,
                                 std::string_view source_workbook, std::string_view target_db,
                                 const std::vector<std::string>& sheets, std::string& error,
                                 double when) {
    return write_header(
        path, excel_creation_header(task_name, when, source_workbook, target_db, sheets), error);
}

std::string mysql_creation_header(std::string_view task_name, double when,
                                  std::string_view source_db, std::string_view target_workbook,
                                  const std::vector<std::string>& tables) {
    const std::string task = log_excerpt(task_name);
    return block()
        .asterisks(35)
        .line("Tabulon 3.0 , " + task, "  log file")
        .asterisks(35)
        .line("Task name              :", task)
        .line("Conversion Type        : MySQL to Excel")
        .line("Task Creation time     : ", general_date_text(when))
        .line("Source MySQL database  : ", log_excerpt(source_db))
        .line("Target Excel database : ", log_excerpt(target_workbook))
        .line("selected tables to be converted:")
        .asterisks(18)
        .lines(excerpts(tables))
        .line("")
        .text();
}

bool write_mysql_creation_header(const std::string& path, std::string_view task_name,
                                 std::string_view source_db, std::string_view target_workbook,
                                 const std::vector<std::string>& tables, std::string& error,
                                 double when) {
    return write_header(
        path, mysql_creation_header(task_name, when, source_db, target_workbook, tables), error);
}

std::string excel_run_header(std::string_view task_name, std::string_view source_workbook,
                             std::string_view target_db, double when) {
    const std::string task = log_excerpt(task_name);
    return block()
        .asterisks(54)
        .line("Tabulon 3.0 , " + task, "  log file")
        .asterisks(54)
        .line("Task name              :", task)
        .line("Conversion Type        : Excel to Mysql")
        .line("Source Excel File      : ", log_excerpt(source_workbook))
        .line("Target                 : ", log_excerpt(target_db))
        .line(" task started at       : ", general_date_text(when))
        .asterisks(18)
        .line("")
        .text();
}

bool write_excel_run_header(const std::string& path, std::string_view task_name,
                            std::string_view source_workbook, std::string_view target_db,
                            std::string& error, double when) {
    return write_header(path, excel_run_header(task_name, source_workbook, target_db, when), error);
}

std::string mysql_run_header(std::string_view task_name, std::string_view source_db,
                             std::string_view target_workbook, double when) {
    // Unlike the other headers, the title line doesn't carry the task name, and the task name is
    // cut inline.
    return block()
        .asterisks(44)
        .line("Tabulon 3.0 , Scheduled Conversion Log,")
        .asterisks(44)
        .line("Task name              :", log_excerpt(task_name))
        .line("Conversion Type        : MySQL to Excel")
        .line("Source MySQL database  : ", log_excerpt(source_db))
        .line("Target Excel File database : ", log_excerpt(target_workbook))
        .line("Conversion Time        : ", general_date_text(when))
        .asterisks(18)
        .line("")
        .text();
}

bool write_mysql_run_header(const std::string& path, std::string_view task_name,
                            std::string_view source_db, std::string_view target_workbook,
                            std::string& error, double when) {
    return write_header(path, mysql_run_header(task_name, source_db, target_workbook, when), error);
}

// "start" gives the start time, plus a blank line only for the php_generator style. "end" gives
// the finish time and a blank line. Any other text is itself the record, cut by log_excerpt and
// followed by a blank line.
std::string task_record(std::string_view mycase, record_style style, double when) {
    if (mycase == "start") {
        block record;
        record.line("task started  at              :", general_date_text(when));
        if (style == record_style::php_generator)
            record.line("");
        return record.text();
    }
    if (mycase == "end")
        return block()
            .line("task finished successfully  at:", general_date_text(when))
            .line("")
            .text();
    return block().line(log_excerpt(mycase)).line("").text();
}

// A character is counted at each byte that is not a UTF-8 continuation byte (10xxxxxx). The cut
// comes just before the character that would pass max_log_excerpt, so no multi-byte character is
// split. With a limit of 3, "abcde" is cut at "d" and gives "abc" plus excerpt_cut, while "abc"
// comes back whole.
std::string log_excerpt(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == max_log_excerpt)
            return std::string(text.substr(0, i)) + std::string(excerpt_cut);
    return std::string(text);
}

bool can_append_to_log(const std::string& path, std::string& error) {
    // Writing empty text only opens and closes the file, creating it if it is missing, which shows
    // whether records can later be appended.
    return write_log(path, O_APPEND, "", error);
}

bool append_task_record(const std::string& path, std::string_view mycase, record_style style,
                        std::string& error, double when) {
    // Opens in append mode, so earlier headers and records stay in place.
    return write_log(path, O_APPEND, task_record(mycase, style, when), error);
}
