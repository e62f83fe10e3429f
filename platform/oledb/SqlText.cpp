/*
 * Parses the statement forms of this layer by walking the text with a position index and comparing
 * keywords without case. parse_select gets the sheet lookup and the column names from the caller's
 * two functions, then matches the bracketed column list against those names.
 * parse_table_name_filter reads one quoted literal, and parse_create_table reads bracketed names
 * and Jet type words. Failures are thrown as OledbError, with kSyntaxError for malformed text.
 */
#include "platform/oledb/SqlText.h"

#include "platform/oledb/OledbError.h"
#include "platform/oledb/Text.h"

#include <algorithm>
#include <optional>

namespace oledb {

namespace {

[[noreturn]] void syntax_error(const std::string& what) {
    throw OledbError(kSyntaxError, what);
}

// Returns the first non-blank position at or after p, or text.size() when only blanks remain. A p
// already past the end is returned unchanged.
std::size_t skip_spaces(std::string_view text, std::size_t p) {
    while (p < text.size() && is_space(text[p]))
        ++p;
    return p;
}

// Removes trailing blanks and semicolons.
std::string_view strip_statement_end(std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.back() == ';')
        text = trim(text.substr(0, text.size() - 1));
    return text;
}

// On Ok, columns holds sheet column indexes in list order, and a name listed twice appears twice.
// On UnknownColumn, unknown holds the text between the unmatched "[" and the next "]".
struct ListResult {
    enum class Status { Ok, Syntax, UnknownColumn } status = Status::Ok;
    std::vector<std::size_t> columns;
    std::string unknown;
};

// A bracketed column list "[a] ,[b],[c]" (or "*") against the sheet's column names.
ListResult parse_column_list(std::string_view list, const std::vector<std::string>& names) {
    ListResult result;
    if (trim(list) == "*") {
        for (std::size_t i = 0; i < names.size(); ++i)
            result.columns.push_back(i);
        return result;
    }
    std::vector<std::size_t> by_length(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        by_length[i] = i;
    // Names are tried longest first. The stable sort keeps names of equal length in sheet order,
    // so among names that differ only in case the earlier sheet column wins.
    std::stable_sort(by_length.begin(), by_length.end(), [&](std::size_t a, std::size_t b) {
        return names[a].size() > names[b].size();
    });

    std::size_t p = skip_spaces(list, 0);
    for (;;) {
        // Each item must start with "[". An empty list or a trailing comma ends here as Syntax.
        if (p >= list.size() || list[p] != '[') {
            result.status = ListResult::Status::Syntax;
            return result;
        }
        std::optional<std::size_t> match;
        std::size_t after = 0;
        for (std::size_t idx : by_length) {
            const std::string& name = names[idx];
            const std::size_t close = p + 1 + name.size();
            // A name matches only where its text, compared without case, is followed by "]" and
            // then, past blanks, by a comma or the end of the list. Example: with columns "a]b"
            // and "a", the item "[a]b]" matches "a]b" first; "a" alone would fail, since "b"
            // follows its "]".
            if (close >= list.size() || list[close] != ']' ||
                !iequals(list.substr(p + 1, name.size()), name))
                continue;
            const std::size_t next = skip_spaces(list, close + 1);
            if (next == list.size() || list[next] == ',') {
                match = idx;
                after = next;
                break;
            }
        }
        if (!match) {
            // When no name fits, the text up to the next "]" is reported as the unknown column; a
            // missing "]" is a syntax error.
            const std::size_t close = list.find(']', p + 1);
            result.status = close == std::string_view::npos ? ListResult::Status::Syntax
                                                            : ListResult::Status::UnknownColumn;
            if (close != std::string_view::npos)
                result.unknown = list.substr(p + 1, close - p - 1);
            return result;
        }
        result.columns.push_back(*match);
        if (after == list.size())
            return result;
        p = skip_spaces(list, after + 1);
    }
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<JetType> jet_type_word(std::string_view word) {
    static const std::pair<std::string_view, JetType> words[] = {
        {"integer", JetType::Integer}, {"long", JetType::Long},         {"double", JetType::Double},
        {"number", JetType::Number},   {"identity", JetType::Identity}, {"char", JetType::Char},
        {"varchar", JetType::VarChar}, {"memo", JetType::Memo},         {"time", JetType::Time},
        {"date", JetType::Date}};
    for (const auto& [text, type] : words)
        if (iequals(word, text))
            return type;
    return std::nullopt;
}

struct TypeResult {
    JetType type;
    std::size_t end; // position of the "," or ")" that follows
};

// The name bracketed at s[open] ("["): "]]" inside stands for one "]", the first single "]"
// closes it. Returns the position after the closing "]". Throws OledbError 0x80040E14 when
// the bracket is never closed.
std::size_t read_bracketed(std::string_view s, std::size_t open, std::string& name,
                           const std::string& what) {
    // Characters are appended to name, which is not cleared first. Example: for "[a]]b] int" read
    // from 0, "a]b" is appended and 6 is returned.
    for (std::size_t p = open + 1; p < s.size(); ++p) {
        if (s[p] != ']') {
            name += s[p];
            continue;
        }
        if (p + 1 < s.size() && s[p + 1] == ']') {
            name += ']';
            ++p;
            continue;
        }
        return p + 1;
    }
    syntax_error("Syntax error in CREATE TABLE statement: the bracket of " + what +
                 " is not closed.");
}

// A type word with its "(n)" groups at p, followed by "," or ")".
std::optional<TypeResult> parse_type(std::string_view s, std::size_t p) {
    p = skip_spaces(s, p);
    const std::size_t start = p;
    while (p < s.size() && is_word_char(s[p]))
        ++p;
    const std::optional<JetType> type = jet_type_word(s.substr(start, p - start));
    if (!type)
        return std::nullopt;
    // Any number of "(digits)" groups may follow, with blanks allowed inside; the digits are
    // checked but not kept. The returned end points at the "," or ")" without consuming it.
    for (;;) {
        p = skip_spaces(s, p);
        if (p < s.size() && s[p] == '(') {
            p = skip_spaces(s, p + 1);
            const std::size_t digits = p;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9')
                ++p;
            if (p == digits)
                return std::nullopt;
            p = skip_spaces(s, p);
            if (p >= s.size() || s[p] != ')')
                return std::nullopt;
            ++p;
            continue;
        }
        if (p < s.size() && (s[p] == ',' || s[p] == ')'))
            return TypeResult{*type, p};
        return std::nullopt;
    }
}

} // namespace

SelectSource
parse_select(std::string_view source, const std::function<int(std::string_view)>& find_sheet,
             const std::function<std::vector<std::string>(std::size_t sheet)>& column_names) {
    const std::string_view s = strip_statement_end(source);
    if (s.empty())
        syntax_error("The recordset source is empty.");
    if (s.back() != ']')
        syntax_error("The recordset source must end with a bracketed sheet name: " +
                     std::string(s));

    // In the bracketed-sheet form, everything between the first and the last character is the
    // reference, and every column of the sheet is selected in order. Example: "[Sales Data$]"
    // passes "Sales Data$" to find_sheet.
    if (s.front() == '[') {
        const std::string_view ref = s.substr(1, s.size() - 2);
        const int sheet = find_sheet(ref);
        if (sheet < 0)
            throw OledbError(kNoSuchTable, "The sheet '" + std::string(ref) + "' does not exist.");
        SelectSource result{static_cast<std::size_t>(sheet), {}};
        const std::size_t count = column_names(result.sheet).size();
        for (std::size_t i = 0; i < count; ++i)
            result.columns.push_back(i);
        return result;
    }

    // "select" must be followed by a non-word character, so "select*" and "select[a]" pass but
    // "selection" does not.
    if (!istarts_with(s, "select") || s.size() == 6 || is_word_char(s[6]))
        syntax_error("The recordset source is neither a SELECT nor a bracketed sheet name: " +
                     std::string(s));
    const std::string_view rest = s.substr(6);
    std::optional<std::string> missing_sheet;
    std::optional<OledbError> column_error;
    // Every "from" preceded by a blank, "]" or "*" is tried as the split, since a column name may
    // itself hold " from [". The first candidate whose sheet exists and whose column list parses
    // is returned. Failing candidates only record the first missing sheet and the first column
    // error.
    for (std::size_t i = 1; i + 4 <= rest.size(); ++i) {
        const char before = rest[i - 1];
        if (!(is_space(before) || before == ']' || before == '*') ||
            !istarts_with(rest.substr(i), "from"))
            continue;
        const std::size_t bracket = skip_spaces(rest, i + 4);
        // A "[" must follow "from", with blanks optional, and at least the final "]" must come
        // after it. The reference then runs up to just before that final "]".
        if (bracket >= rest.size() - 1 || rest[bracket] != '[')
            continue;
        const std::string_view ref = rest.substr(bracket + 1, rest.size() - bracket - 2);
        const int sheet = find_sheet(ref);
        if (sheet < 0) {
            if (!missing_sheet)
                missing_sheet = std::string(ref);
            continue;
        }
        const ListResult list =
            parse_column_list(rest.substr(0, i), column_names(static_cast<std::size_t>(sheet)));
        if (list.status == ListResult::Status::Ok)
            return SelectSource{static_cast<std::size_t>(sheet), list.columns};
        if (column_error)
            continue;
        if (list.status == ListResult::Status::UnknownColumn)
            column_error = OledbError(kUnknownColumn, "The column [" + list.unknown +
                                                          "] does not exist in the sheet '" +
                                                          std::string(ref) + "'.");
        else
            column_error =
                OledbError(kSyntaxError, "Syntax error in the column list of: " + std::string(s));
    }
    // A column error on a found sheet outranks a missing sheet, and a missing sheet outranks a
    // plain syntax error.
    if (column_error)
        throw *column_error;
    if (missing_sheet)
        throw OledbError(kNoSuchTable, "The sheet '" + *missing_sheet + "' does not exist.");
    syntax_error("Syntax error in the SELECT: " + std::string(s));
}

// Accepts only the field table_name in any case, then "=", then one quoted literal that ends the
// trimmed text. Example: "table_name = 'It''s'" returns "It's", and "table_name=''" returns an
// empty string.
std::string parse_table_name_filter(std::string_view criterion) {
    const std::string_view c = trim(criterion);
    const auto bad = [&]() {
        return OledbError(kBadArguments, "The filter \"" + std::string(criterion) +
                                             "\" is not of the form table_name = 'name'.");
    };
    constexpr std::string_view field = "table_name";
    if (!istarts_with(c, field))
        throw bad();
    std::size_t p = skip_spaces(c, field.size());
    if (p >= c.size() || c[p] != '=')
        throw bad();
    p = skip_spaces(c, p + 1);
    if (p >= c.size() || c[p] != '\'')
        throw bad();
    ++p;
    std::string literal;
    for (;;) {
        if (p >= c.size())
            throw bad();
        if (c[p] == '\'') {
            if (p + 1 < c.size() && c[p + 1] == '\'') {
                literal += '\'';
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        literal += c[p++];
    }
    if (p != c.size())
        throw bad();
    return literal;
}

bool is_numeric(JetType type) {
    switch (type) {
    case JetType::Integer:
    case JetType::Long:
    case JetType::Double:
    case JetType::Number:
    case JetType::Identity:
        return true;
    default:
        return false;
    }
}

// At least one blank is required between CREATE and TABLE, but TABLE may be followed directly by a
// non-word character such as "[".
bool is_create_table(std::string_view sql) {
    const std::string_view s = trim(sql);
    if (!istarts_with(s, "create") || s.size() == 6 || !is_space(s[6]))
        return false;
    const std::size_t p = skip_spaces(s, 6);
    return istarts_with(s.substr(p), "table") && (p + 5 == s.size() || !is_word_char(s[p + 5]));
}

CreateTable parse_create_table(std::string_view sql) {
    const std::string_view s = strip_statement_end(sql);
    if (!is_create_table(s))
        syntax_error("Syntax error in CREATE TABLE statement.");
    // s was trimmed by strip_statement_end, so index 6 is just after CREATE. Skipping blanks and
    // the five letters of TABLE, then blanks again, lands on the table name.
    std::size_t p = skip_spaces(s, skip_spaces(s, 6) + 5);
    if (p >= s.size() || s[p] != '[')
        syntax_error("CREATE TABLE needs a bracketed table name.");

    CreateTable table;
    p = read_bracketed(s, p, table.name, "the table name");
    // A name of only blanks is rejected, though the stored name keeps its blanks.
    if (trim(table.name).empty())
        syntax_error("CREATE TABLE needs a table name.");
    p = skip_spaces(s, p);
    if (p >= s.size() || s[p] != '(')
        syntax_error("Syntax error in CREATE TABLE statement: no column list after [" + table.name +
                     "].");

    ++p;
    for (;;) {
        p = skip_spaces(s, p);
        // At least one column is required: "()" fails here because ")" is not "[".
        if (p >= s.size() || s[p] != '[')
            syntax_error("Syntax error in field definition of table [" + table.name + "].");
        JetColumn column;
        p = read_bracketed(s, p, column.name, "a field name of table [" + table.name + "]");
        const std::optional<TypeResult> type = parse_type(s, p);
        if (!type)
            syntax_error("Syntax error in field definition of table [" + table.name +
                         "]: missing or unknown type after [" + column.name + "].");
        column.type = type->type;
        if (trim(column.name).empty())
            syntax_error("A field of table [" + table.name + "] has no name.");
        for (const JetColumn& other : table.columns)
            if (iequals(other.name, column.name))
                syntax_error("Field [" + column.name + "] is defined twice in table [" +
                             table.name + "].");
        table.columns.push_back(std::move(column));
        // parse_type left end on the "," or ")". A ")" closes the field list, and a "," starts the
        // next field.
        p = type->end + 1;
        if (s[type->end] == ')')
            break;
    }
    if (skip_spaces(s, p) != s.size())
        syntax_error("Unexpected text after the field list of table [" + table.name + "].");
    return table;
}

} // namespace oledb
