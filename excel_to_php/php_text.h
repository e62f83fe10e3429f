#pragma once

#include <string>
#include <string_view>

// Outside text (sheet, column and database names, cell values, error texts,
// the server's login values) enters the generated PHP script only through
// these functions, one for each place it can land in. Each makes the text
// inert there: nothing in it can end its place and run as code, and the text
// reaches its reader (PHP, MySQL, the page the script prints) unchanged.

// A comment line: "#-----" followed by the text with every carriage return
// and line feed made a blank, and every "?>" and "%>" broken up by a blank
// ("? >"), since either would end the script's PHP mode inside a comment.
std::string php_comment_line(std::string_view text);

// The inside of a PHP single-quoted string: "\" and "'" get a backslash.
std::string php_single_quoted(std::string_view text);

// The inside of a single-quoted string that the script prints into its page:
// the text as HTML ("&", "<", ">", '"' and "'" as character references), then
// quoted as php_single_quoted does.
std::string php_page_text(std::string_view text);

// The inside of a PHP double-quoted string holding an SQL statement: "\", '"'
// and "$" get a backslash, carriage returns and line feeds become "\r" and
// "\n", so PHP hands MySQL the statement unchanged and it stays on one line of
// the script.
std::string php_sql_string(std::string_view sql);

// The script's text of the server's last error, for its page:
// "htmlspecialchars(mysql_error())".
inline constexpr std::string_view php_page_error = "htmlspecialchars(mysql_error())";
