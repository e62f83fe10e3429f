/*
 * Builds the pieces of crontab entries for scheduled tasks. A task's entry is identified by a
 * marker comment line. marker_line percent-encodes the task name into that line, and marker_name
 * decodes it, accepting only that exact encoding. entry_line joins the five cron time fields from
 * time_fields with a command from entry_command, which puts an optional date guard and environment
 * assignments before the quoted program and argument.
 */
#include "platform/scheduler/CronEntry.h"

#include <cstdio>

namespace scheduler {

namespace {

bool plain_name_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string marker_prefix(std::string_view tag) {
    return "# " + std::string(tag) + " task ";
}

std::string compact_date(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
    return text;
}

} // namespace

// Wraps the text in single quotes. A quote becomes '\'' (close, escaped quote, reopen), and each
// "%" is written outside the quotes as \%, because cron turns an unescaped % in the command into a
// line break. Example: "it's" gives 'it'\''s'.
std::string shell_quote(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        switch (c) {
        case '\\':
            q += "\\\\";
            break;
        case '\'':
            q += "'\\''";
            break;
        case '%':
            q += "'\\%'";
            break;
        default:
            q += c;
        }
    }
    q += '\'';
    return q;
}

// Bytes other than ASCII letters, digits, ".", "_" and "-" become "%" plus two uppercase hex
// digits, so the marker stays on one line: "a b" becomes "a%20b".
std::string marker_line(std::string_view tag, std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string line = marker_prefix(tag);
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (plain_name_byte(byte)) {
            line += c;
        } else {
            line += '%';
            line += digits[byte >> 4];
            line += digits[byte & 0x0F];
        }
    }
    return line;
}

std::optional<std::string> marker_name(std::string_view tag, std::string_view line) {
    const std::string prefix = marker_prefix(tag);
    if (!line.starts_with(prefix))
        return std::nullopt;
    line.remove_prefix(prefix.size());
    std::string name;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (plain_name_byte(byte)) {
            name += line[i];
            continue;
        }
        // Any other byte, such as a blank or a trailing carriage return, rejects the line, and so
        // does a "%" without two following characters.
        if (line[i] != '%' || i + 2 >= line.size())
            return std::nullopt;
        // Only uppercase hex digits are accepted, matching what marker_line writes.
        const int high = hex_value(line[i + 1]);
        const int low = hex_value(line[i + 2]);
        const auto decoded = static_cast<unsigned char>(high * 16 + low);
        // Only the encoding marker_line writes: a plain byte is never written as %XX.
        if (high < 0 || low < 0 || plain_name_byte(decoded))
            return std::nullopt;
        name += static_cast<char>(decoded);
        i += 2;
    }
    return name;
}

std::string time_fields(const Trigger& t) {
    const std::string at = std::to_string(t.minute) + " " + std::to_string(t.hour) + " ";
    switch (t.repeat) {
    case Repeat::Daily:
        return at + "* * *";
    case Repeat::Weekly: {
        std::string days;
        // Bit d of days_of_week becomes cron weekday d, listed in ascending order.
        for (int d = 0; d < 7; ++d) {
            if (t.days_of_week & (1u << d)) {
                if (!days.empty())
                    days += ',';
                days += std::to_string(d);
            }
        }
        return at + "* * " + days;
    }
    case Repeat::Monthly:
        return at + std::to_string(t.day_of_month) + " * *";
    // A one-time trigger fires on its start day and month every year, and start_guard limits it to
    // the start date.
    case Repeat::Once:
        return at + std::to_string(t.start.day) + " " + std::to_string(t.start.month) + " *";
    }
    return at + "* * *";
}

std::string start_guard(const Trigger& t, const Date& today) {
    // Today is written as YYYYMMDD with "%" escaped for cron. Comparing two such numbers with -ge
    // orders them by date.
    const std::string date_now = "[ \"$(date +\\%Y\\%m\\%d)\" ";
    if (t.repeat == Repeat::Once)
        return date_now + "= " + compact_date(t.start) + " ]";
    if (t.start > today)
        return date_now + "-ge " + compact_date(t.start) + " ]";
    return {};
}

std::string entry_command(const Trigger& trigger, const Date& today,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          std::string_view program, std::string_view argument) {
    std::string command = start_guard(trigger, today);
    if (!command.empty())
        command += " && ";
    for (const auto& [name, value] : environment)
        command += name + "=" + shell_quote(value) + " ";
    command += shell_quote(program);
    command += ' ';
    command += shell_quote(argument);
    return command;
}

std::string entry_line(const Trigger& trigger, std::string_view command) {
    return time_fields(trigger) + " " + std::string(command);
}

} // namespace scheduler
