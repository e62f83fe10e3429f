/*
 * Builds the escaped forms of outside text for each place it lands in the generated PHP script.
 * One shared loop puts a backslash before chosen characters, and the single-quoted form uses it
 * directly. The page form escapes HTML first and then single-quotes the result, while the SQL form
 * hands its escaping to append_backslash_escaped.
 */
#include "excel_to_php/php_text.h"

#include "excel_to_mysql/conversion_sql.h"

namespace {

// text with a backslash before every character of `special`.
std::string backslashed(std::string_view text, std::string_view special) {
    std::string quoted;
    quoted.reserve(text.size() + 8);
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos)
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

} // namespace

std::string php_comment_line(std::string_view text) {
    std::string comment = "#-----";
    comment.reserve(comment.size() + text.size());
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            comment += ' ';
            continue;
        }
        // comment is never empty here because it starts with the marker; for "a?>b" the result is
        // "#-----a? >b".
        if (c == '>' && (comment.back() == '?' || comment.back() == '%'))
            comment += ' ';
        comment += c;
    }
    return comment;
}

std::string php_single_quoted(std::string_view text) {
    return backslashed(text, "\\'");
}

std::string php_page_text(std::string_view text) {
    std::string html;
    html.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
        case '&':
            html += "&amp;";
            break;
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        case '"':
            html += "&quot;";
            break;
        case '\'':
            html += "&#039;";
            break;
        default:
            html += c;
        }
    }
    // Quoting comes last, so it sees the HTML form: "it's" becomes "it&#039;s" with no quote left
    // to escape, while a backslash is still doubled.
    return php_single_quoted(html);
}

std::string php_sql_string(std::string_view sql) {
    std::string quoted;
    quoted.reserve(sql.size() + 8);
    append_backslash_escaped(quoted, sql, "\\\"$");
    return quoted;
}
