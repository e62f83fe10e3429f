/*
 * Tests the text parsers of the OLE DB layer: connection strings and their Extended Properties,
 * sheet-name quoting and lookup, SELECT statements, table-name filters, CREATE TABLE statements,
 * and the conversion of server text into typed cell values for writing. Each test feeds in literal
 * inputs. It then checks the parsed result, or, for a rejected input, the numeric code that
 * error_of reports. The SELECT tests share one fixed sheet list and column table through a select
 * helper that hands both to parse_select. One test installs a comma-decimal locale to show that
 * number conversion ignores it.
 */
#include "platform/oledb/ConnectionString.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/SheetNames.h"
#include "platform/oledb/SqlText.h"
#include "platform/oledb/WriteValue.h"
#include "tests/platform/oledb/ErrorOf.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace oledb;

namespace {

// Collapses the parsed item list into a map keyed by the exact key text. A key repeated in one
// string keeps only its last value, and keys that differ only in case stay separate entries, as
// "data source" below shows.
std::map<std::string, std::string> items_of(std::string_view text) {
    std::map<std::string, std::string> out;
    for (const ConnectionItem& item : parse_connection_string(text))
        out[item.key] = item.value;
    return out;
}

} // namespace

// Each case is a connection string in one of the shapes the program builds: spaces around values,
// a trailing semicolon, a double-quoted Extended Properties value holding semicolons, or no
// Provider item at all. The path contains a space, so Data Source must come back trimmed but with
// its inner space intact.
TEST(ConnectionStringTest, EveryCallSiteFormParses) {
    const std::string path = "/home/u/My Books/sales.xls";
    struct Case {
        std::string text;
        std::string provider, extended;
    } cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path +
             ";Extended Properties=\"Excel 8.0;IMEX=1\"",
         "Microsoft.Jet.OLEDB.4.0", "Excel 8.0;IMEX=1"},
        {"Provider=Microsoft.ACE.OLEDB.12.0; Data Source= " + path +
             " ;Extended Properties=\"Excel 12.0 XML;HDR=YES\";",
         "Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML;HDR=YES"},
        {"Provider=Microsoft.ACE.OLEDB.12.0; Data Source= " + path +
             " ;Extended Properties=\"Excel 12.0;HDR=YES\";",
         "Microsoft.ACE.OLEDB.12.0", "Excel 12.0;HDR=YES"},
        {"Data Source=" + path + ";Extended Properties=\"Excel 8.0;IMEX=1\"", "",
         "Excel 8.0;IMEX=1"},
        {"Provider=Microsoft.ACE.OLEDB.12.0; Data Source= " + path +
             " ;Extended Properties=\"Excel 12.0 XML;HDR=YES;\";",
         "Microsoft.ACE.OLEDB.12.0", "Excel 12.0 XML;HDR=YES;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(is_connection_string(c.text));
        auto items = items_of(c.text);
        EXPECT_EQ(items["Data Source"], path);
        // An empty provider marks the case without a Provider item. The lookup is skipped there
        // because operator[] would only insert an empty entry.
        if (!c.provider.empty()) {
            EXPECT_EQ(items["Provider"], c.provider);
        }
        EXPECT_EQ(items["Extended Properties"], c.extended);
        // The quoted Extended Properties value must itself be accepted by the second-level parser,
        // including a trailing semicolon inside the quotes.
        EXPECT_NO_THROW(parse_extended_properties(c.extended));
    }
}

TEST(ConnectionStringTest, QuotingEmptyItemsAndErrors) {
    // Empty items between semicolons are skipped, and spaces around keys and values are trimmed. A
    // single-quoted value may hold semicolons, and a doubled quote in it stands for one quote, so
    // the value becomes a;b'c.xls. The key keeps the case it was written in.
    auto items = items_of(" ;; data source = 'a;b''c.xls' ; MODE=12;");
    EXPECT_EQ(items["data source"], "a;b'c.xls");
    EXPECT_EQ(items["MODE"], "12");
    EXPECT_EQ(items.size(), 2u);

    // Rejected forms, in order: an unclosed quote, a key without "=", an empty key, and text after
    // a closing quote.
    EXPECT_EQ(error_of([] { parse_connection_string("Data Source=\"a.xls"); }), kGenericFailure);
    EXPECT_EQ(error_of([] { parse_connection_string("Data Source"); }), kGenericFailure);
    EXPECT_EQ(error_of([] { parse_connection_string("=x"); }), kGenericFailure);
    EXPECT_EQ(error_of([] { parse_connection_string("Data Source=\"a.xls\" junk"); }),
              kGenericFailure);

    // is_connection_string separates a connection string from a plain file path. A path that
    // merely contains "=" still counts as a path, while "provider =" in lower case with leading
    // spaces is enough to count as a connection string.
    EXPECT_FALSE(is_connection_string("/tmp/book.xls"));
    EXPECT_FALSE(is_connection_string("/tmp/a=b.xls"));
    EXPECT_FALSE(is_connection_string(""));
    EXPECT_TRUE(is_connection_string("  provider = x"));
}

TEST(ConnectionStringTest, ProvidersAndExtendedProperties) {
    // Provider names match without regard to case. Of the names shown, only the Jet 4.0 and ACE
    // 12.0 names map to a kind; any other name, including an empty one, gives kProviderNotFound.
    EXPECT_EQ(provider_kind("Microsoft.Jet.OLEDB.4.0"), ProviderKind::Jet);
    EXPECT_EQ(provider_kind("microsoft.jet.oledb.4.0"), ProviderKind::Jet);
    EXPECT_EQ(provider_kind("MICROSOFT.ACE.OLEDB.12.0"), ProviderKind::Ace);
    EXPECT_EQ(error_of([] { provider_kind("Microsoft.Jet.OLEDB.3.51"); }), kProviderNotFound);
    EXPECT_EQ(error_of([] { provider_kind(""); }), kProviderNotFound);

    // Each case pairs an Extended Properties text with the format, header flag and IMEX value
    // expected. Format words match without case and come back in canonical spelling, and spaces
    // around HDR and its value are allowed. A missing HDR or IMEX means header true and imex 0,
    // and an empty text gives an empty format.
    struct Case {
        std::string text, format;
        bool header;
        int imex;
    } cases[] = {{"Excel 8.0", "Excel 8.0", true, 0},
                 {"Excel 8.0;IMEX=1", "Excel 8.0", true, 1},
                 {"Excel 12.0 XML;HDR=YES;", "Excel 12.0 XML", true, 0},
                 {"Excel 12.0 XML", "Excel 12.0 XML", true, 0},
                 {"excel 12.0; hdr = yes ", "Excel 12.0", true, 0},
                 {"", "", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ExtendedProperties p = parse_extended_properties(c.text);
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.header, c.header);
        EXPECT_EQ(p.imex, c.imex);
    }
    // Refused with kGenericFailure: an unknown format word, HDR=NO, an unrecognised HDR value, and
    // IMEX=7 with no format.
    for (const char* bad : {"Excel 97", "Excel 8.0;HDR=NO", "Excel 8.0;HDR=maybe", "IMEX=7"})
        EXPECT_EQ(error_of([&] { parse_extended_properties(bad); }), kGenericFailure) << bad;
}

TEST(SheetNamesTest, TableNamesAndResolution) {
    // A name of letters and digits gets a bare trailing "$". A name with a space is wrapped in
    // single quotes around its dollar form. A "$" or "'" inside the name does not by itself cause
    // quoting, as the third check shows.
    EXPECT_EQ(sheet_table_name("Sheet1"), "Sheet1$");
    EXPECT_EQ(sheet_table_name("My Sheet"), "'My Sheet$'");
    EXPECT_EQ(sheet_table_name("Q1$Plan's"), "Q1$Plan's$");

    // The sheets are chosen so that names collide once quotes and dollars are dropped: "a$b" and
    // "ab" differ only by a dollar, and "Total$" already ends in one.
    const std::vector<std::string> sheets = {"Sheet1", "Sales Data", "Q1$Plan's",
                                             "a$b",    "ab",         "Total$"};
    struct Case {
        std::string ref;
        int sheet;
    } cases[] = {
        {"Sheet1$", 0},    {"sheet1$", 0},      {"Sheet1", 0},
        {"'Sheet1$'", 0},  {"Sales Data$", 1},  {"'Sales Data$'", 1},
        {"Sales Data", 1}, {"SALES DATA", 1},   {"Q1Plans$", 2},
        {"Q1$Plan's$", 2}, {"'Q1$Plan's$'", 2}, {"ab$", 4},
        {"a$b$", 3},       {"Total$$", 5},      {"Total$", 5},
        {"Nope$", -1},     {"'Sales Data'", 1}, {"", -1},
    };
    // The expected value is the index into sheets, or -1 when nothing matches. References may be
    // bare, end in "$", be single-quoted, or use any case. "Q1Plans$" reaches "Q1$Plan's", so
    // matching also tries names with "$" and "'" removed. Yet "ab$" and "a$b$" each land on their
    // own sheet, so an exact match wins over that looser one. Both "Total$$" and "Total$" reach
    // "Total$".
    for (const Case& c : cases)
        EXPECT_EQ(resolve_sheet(c.ref, sheets), c.sheet) << c.ref;
    // Without quotes and dollars "ab" and "a$b" are the same name: ambiguous.
    EXPECT_EQ(resolve_sheet("'ab'", {"a$b", "a'b"}), -1);
}

namespace {

// Fixed sheet list for the SELECT tests. Each sheet's index is the value columns_of switches on.
const std::vector<std::string> kSheets = {"S", "Sheet1", "My Sheet", "odd"};

// Header names by sheet index. Sheet 0 has a column named "from" to test a keyword used as a
// column name. Sheet 1 has names holding "]" and ",". Sheet 3's first column, "c] ,[d", is spelled
// like two bracketed columns so the longest-match rule can be checked. Any index past 2 gets sheet
// 3's columns.
std::vector<std::string> columns_of(std::size_t sheet) {
    switch (sheet) {
    case 0:
        return {"a", "b", "from"};
    case 1:
        return {"id", "name", "name]x", "x,y"};
    case 2:
        return {"Order ID", "Qty"};
    default:
        return {"c] ,[d", "c", "d"};
    }
}

// parse_select takes one callback that maps a table reference to a sheet index (or -1) and one
// that gives a sheet's column names; this helper binds both to the fixtures above.
SelectSource select(std::string_view text) {
    return parse_select(
        text, [](std::string_view ref) { return resolve_sheet(ref, kSheets); }, columns_of);
}

} // namespace

TEST(SelectTest, EveryFormResolvesSheetAndColumns) {
    // A sheet of 99 marks a statement that must fail with kNoSuchTable, and an empty column list
    // marks one that must fail with kUnknownColumn. Otherwise, columns holds header indices in the
    // order selected. Bracketed names match without case, spaces around commas and before "from"
    // are optional, and a trailing semicolon is allowed. Both "*" and a bare bracketed table
    // select every column in header order.
    struct Case {
        std::string source;
        std::size_t sheet;
        std::vector<std::size_t> columns;
    } cases[] = {
        {"select [a] ,[b] from [S$]", 0, {0, 1}},
        {"select [a],[b] from [Sheet1$]", 1, {}},
        {"select [id],[name]from [Sheet1$]", 1, {0, 1}},
        {"SELECT [ID] , [Name] FROM [sheet1$];", 1, {0, 1}},
        {"select [Order ID] ,[Qty] from [My Sheet$]", 2, {0, 1}},
        {"select [Qty] from ['My Sheet$']", 2, {1}},
        {"select[name]x],[x,y]from[Sheet1$]", 1, {2, 3}},
        {"select [from] ,[a] from [S$]", 0, {2, 0}},
        {"select * from [S$]", 0, {0, 1, 2}},
        {"[orders]", 99, {}},
        {"[Sheet1$]", 1, {0, 1, 2, 3}},
        {"['My Sheet$']", 2, {0, 1}},
        // The longest name that fits wins: "c] ,[d" is one column here.
        {"select [c] ,[d] from [odd$]", 3, {0}},
        {"select [c],[d] from [odd$]", 3, {1, 2}},
        {"select [d] ,[c] from [odd$]", 3, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // "[orders]" names no sheet in kSheets, so the lookup callback returns -1 and the parse
        // must raise kNoSuchTable.
        if (c.sheet == 99) {
            EXPECT_EQ(error_of([&] { select(c.source); }), kNoSuchTable);
            continue;
        }
        // "[a],[b]" against Sheet1 names columns that sheet lacks, so the statement resolves its
        // table but fails on the columns.
        if (c.columns.empty()) {
            EXPECT_EQ(error_of([&] { select(c.source); }), kUnknownColumn);
            continue;
        }
        const SelectSource s = select(c.source);
        EXPECT_EQ(s.sheet, c.sheet);
        EXPECT_EQ(s.columns, c.columns);
    }
}

TEST(SelectTest, Errors) {
    // Syntax errors here are an unbracketed table, an empty column list, a misspelled keyword, a
    // trailing comma and any statement other than select. Two adjacent bracketed names with no
    // comma fail as kUnknownColumn rather than as a syntax error.
    struct Case {
        std::string source;
        std::int32_t error;
    } cases[] = {
        {"", kSyntaxError},
        {"select [a] from S$", kSyntaxError},
        {"select from [S$]", kSyntaxError},
        {"selectx [a] from [S$]", kSyntaxError},
        {"select [a] [b] from [S$]", kUnknownColumn},
        {"select [a], from [S$]", kSyntaxError},
        {"select [zz] from [S$]", kUnknownColumn},
        {"select [a] from [Missing$]", kNoSuchTable},
        {"[Missing$]", kNoSuchTable},
        {"update [S$] set [a]=1", kSyntaxError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { select(c.source); }), c.error) << c.source;
}

TEST(FilterTest, TheTwoCallSiteFormsAndMalformedCriteria) {
    // Only criteria of the form table_name = 'quoted' are accepted, with the keyword in any case
    // and any spacing around "=". A doubled quote inside the quotes stands for one, and the result
    // is the unquoted name, which may be empty.
    EXPECT_EQ(parse_table_name_filter("table_name  = 'My Sheet$'"), "My Sheet$");
    EXPECT_EQ(parse_table_name_filter("table_name =  'Sheet1$'"), "Sheet1$");
    EXPECT_EQ(parse_table_name_filter("TABLE_NAME='O''Brien$'"), "O'Brien$");
    EXPECT_EQ(parse_table_name_filter("table_name = ''"), "");
    // Refused with kBadArguments: an unquoted name, a lone quote inside the quotes, another
    // column, a missing "=", an unclosed quote, and empty text.
    for (const char* bad : {"table_name  = O'Brien$", "table_name = 'Bob's Data$'",
                            "column_name = 'a'", "table_name 'a'", "table_name = 'a", ""})
        EXPECT_EQ(error_of([&] { parse_table_name_filter(bad); }), kBadArguments) << bad;
}

TEST(CreateTableTest, EveryTypeWordTheListingProduces) {
    // One column for each type word. Every char size is accepted and gives Char, including 0 and
    // the doubled "char(20)(0)". A trailing semicolon ends the statement.
    const CreateTable t =
        parse_create_table("create table [orders]([a] integer,[b] long ,[c] double,[d] number,"
                           "[e] char(255),[f] char(12),[g] char(20),[h] char(0),"
                           "[i] char(20)(0),[j] varchar(1000),[k] memo,[l] time,[m] identity,"
                           "[n] date);");
    EXPECT_EQ(t.name, "orders");
    const std::vector<std::pair<std::string, JetType>> expected = {
        {"a", JetType::Integer},  {"b", JetType::Long}, {"c", JetType::Double},
        {"d", JetType::Number},   {"e", JetType::Char}, {"f", JetType::Char},
        {"g", JetType::Char},     {"h", JetType::Char}, {"i", JetType::Char},
        {"j", JetType::VarChar},  {"k", JetType::Memo}, {"l", JetType::Time},
        {"m", JetType::Identity}, {"n", JetType::Date}};
    // ASSERT stops the test if the count differs, so the index loop cannot read past the end of
    // columns.
    ASSERT_EQ(t.columns.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(t.columns[i].name, expected[i].first);
        EXPECT_EQ(t.columns[i].type, expected[i].second);
    }

    // Checks upper-case keywords, extra spaces everywhere, a table name with spaces, and "]]"
    // inside a bracketed name standing for one "]".
    const CreateTable spaced =
        parse_create_table("  CREATE  TABLE [My Orders 2] ( [id] INTEGER , [a]]b] long );  ");
    EXPECT_EQ(spaced.name, "My Orders 2");
    ASSERT_EQ(spaced.columns.size(), 2u);
    EXPECT_EQ(spaced.columns[1].name, "a]b");
    EXPECT_EQ(spaced.columns[1].type, JetType::Long);
    // A space between "long" and ")" still parses as Long.
    EXPECT_EQ(parse_create_table("create table [t]([x] long );").columns[0].type, JetType::Long);
}

TEST(CreateTableTest, RefusedStatements) {
    // Every statement must fail with kSyntaxError. The duplicate case shows that column names are
    // compared without case, so "[a]" and "[A]" clash.
    for (const char* bad : {
             "create table [t]([a] );",                   // empty type word
             "create table [t]([a] blob);",               // unknown type word
             "create table [t]([a] integer",              // unterminated
             "create table [t]([a] integer,);",           // missing column
             "create table [t]();",                       // no columns
             "create table t([a] integer);",              // unbracketed name
             "create table []([a] integer);",             // empty name
             "create table [t]([] integer);",             // empty column name
             "create table [t]([a] integer,[A] double);", // duplicate column
             "create table [t]([a] char(x));",            // bad size
             "create table [t]([a] integer) junk;", "create view [t]([a] integer);",
             "create table [t]([g] ,[b] char(255));",     // a column without a type
             "create table [t]([a] integer,[g]);",        // the last one without a type
             "create table [t]([a]b] integer);",          // a single "]" inside a name
             "create table [t]([a] integer,[b integer);", // a bracket never closed
             "create table [t([a] integer);",             // the table name's never closed
             "create table [t]x]([a] integer);",          // a single "]" in the table name
         })
        EXPECT_EQ(error_of([&] { parse_create_table(bad); }), kSyntaxError) << bad;
    // is_create_table checks the leading keywords without case and needs "table" as a whole word;
    // it does not require a closing semicolon.
    EXPECT_TRUE(is_create_table("Create Table [x]([a] integer)"));
    EXPECT_FALSE(is_create_table("create tables"));
    EXPECT_FALSE(is_create_table("select [a] from [b]"));
}

TEST(WriteValueTest, NumbersKeepEveryDigit) {
    // When number is true, a Number column must get a double exactly equal to value; otherwise the
    // text must come back unchanged as Text. The cases show a text becomes a number only when the
    // double read from it keeps the same significant digits. So integers above 2^53, decimals a
    // double rounds, overflow, underflow, and a subnormal spelled with extra digits all stay text,
    // while trailing zeros and a leading "+" do not count against a number. Spaces, hex, commas,
    // "inf" and bare signs stay text.
    struct Case {
        std::string text;
        bool number;
        double value;
    } cases[] = {
        {"42", true, 42},
        {"-12.5", true, -12.5},
        {"12.50", true, 12.5},
        {"0.000123", true, 0.000123},
        {"1e20", true, 1e20},
        {"123456789012345", true, 123456789012345.0},
        {"1234567890123456", true, 1234567890123456.0}, // 16 digits a double holds
        {"9007199254740992", true, 9007199254740992.0}, // 2^53
        {"9007199254740993", false, 0},                 // 2^53 + 1: a bigint stays text
        {"-9007199254740993", false, 0},
        {"9223372036854775807", false, 0},  // bigint max
        {"18446744073709551615", false, 0}, // unsigned bigint max
        {"12345678901234.5678", false, 0},  // long decimal
        {"1234567890123456.7", false, 0},   // decimal of 17 digits a double rounds
        {"99999999999999999999999999999999999.999999999999999999999999999999", false, 0},
        {"0.3000000000000000", true, 0.3},                        // decimal(17,16): zeros aside
        {"0.30000000000000004", true, 0.1 + 0.2},                 // a double's 17 digits
        {"-3.3892007809031766e19", true, -3.3892007809031766e19}, // above 2^53
        {"33892007809031766016", false, 0},                       // its exact value, more digits
        {"-2.718281828459045", true, -2.718281828459045},         // 16 digits
        {"1.7976931348623157e308", true, 1.7976931348623157e308}, // the largest double
        {"-1.7976931348623157e308", true, -1.7976931348623157e308},
        {"2.2250738585072014e-308", true, 2.2250738585072014e-308}, // the smallest normal
        {"5e-324", true, 5e-324},                                   // the smallest subnormal
        {"4.9406564584124654e-324", false, 0}, // more digits than that double has
        {"1.7976931348623159e308", false, 0},  // beyond the largest
        {"3.40282e38", true, 3.40282e38},      // a float as the server writes it
        {"1.17549e-38", true, 1.17549e-38},
        {"0.1", true, 0.1},
        {"-0", true, -0.0},
        {"100000000000000000000", true, 1e20}, // one significant digit
        {"1e400", false, 0},
        {"1e-400", false, 0},
        {"0", true, 0},
        {"+3.5", true, 3.5},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"2.5E-3", true, 0.0025},
        {"0.1", true, 0.1},
        {"+", false, 0},
        {"+-1", false, 0},
        {"1e", false, 0},
        {"abc", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"0x1A", false, 0},
        {"1,5", false, 0},
        {"inf", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CellValue v = convert_for_write(JetType::Number, c.text);
        if (c.number) {
            EXPECT_EQ(v.kind, CellValue::Kind::Number);
            // EXPECT_EQ compares doubles exactly, so conversion must be correctly rounded. For
            // "-0", the result -0.0 also equals 0.0 under this comparison.
            EXPECT_EQ(v.number, c.value);
        } else {
            EXPECT_EQ(v.kind, CellValue::Kind::Text);
            EXPECT_EQ(v.text, c.text);
        }
    }
    // The other numeric column types also turn a plain integer text into a Number.
    for (JetType t : {JetType::Integer, JetType::Long, JetType::Double, JetType::Identity})
        EXPECT_EQ(convert_for_write(t, std::string("7")).kind, CellValue::Kind::Number);
}

// The program runs in the user's locale, whose decimal separator may be a comma: numbers from
// the server keep their point and still become numbers.
TEST(WriteValueTest, NumbersAreReadWhateverTheLocale) {
    // The strtod check proves the comma locale is in force while comma_locale lives, so the checks
    // that follow really run under it: "12.5" still becomes 12.5 and "12,5" stays text.
    CommaLocale comma_locale;
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.0); // the C library now stops at the point
    const CellValue v = convert_for_write(JetType::Number, std::string("12.5"));
    EXPECT_EQ(v.kind, CellValue::Kind::Number);
    EXPECT_EQ(v.number, 12.5);
    EXPECT_EQ(convert_for_write(JetType::Number, std::string("12,5")).kind, CellValue::Kind::Text);
}

TEST(WriteValueTest, TimesTextsAndEmpties) {
    // seconds is the expected duration, and v.number is a fraction of a day, so it is multiplied
    // by 86400 before comparing. Hours may exceed 24 (up to 838 here), may have one digit, and may
    // carry fractional seconds. For example, "1:02:03" is 3600 + 120 + 3 = 3723 seconds. Negative
    // times, 60 minutes, a missing seconds field and a date with a time stay text.
    struct Case {
        std::string text;
        bool time;
        double seconds;
    } cases[] = {
        {"13:05:09", true, 13 * 3600 + 5 * 60 + 9},
        {"00:00:00", true, 0},
        {"25:30:00", true, 25.5 * 3600},
        {"838:59:59", true, 838 * 3600 + 59 * 60 + 59},
        {"1:02:03", true, 3723},
        {"12:00:00.5", true, 43200.5},
        {"-01:00:00", false, 0},
        {"12:60:00", false, 0},
        {"12:00", false, 0},
        {"2024-03-05 10:00:00", false, 0},
        {"noon", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CellValue v = convert_for_write(JetType::Time, c.text);
        if (c.time) {
            EXPECT_EQ(v.kind, CellValue::Kind::Time);
            // EXPECT_NEAR is used because a day fraction multiplied back by 86400 need not give
            // the exact seconds.
            EXPECT_NEAR(v.number * 86400, c.seconds, 1e-6);
        } else {
            EXPECT_EQ(v.kind, CellValue::Kind::Text);
            EXPECT_EQ(v.text, c.text);
        }
    }
    // Dates: the serials written by hand (1900-03-01 is 61, 2024-02-29 is
    // 45351); what no serial shows alike in every program stays text (one
    // program counts 1900-02-29, another does not, so serials before 61 show
    // as different days).
    const std::vector<std::pair<std::string, double>> dates{
        {"1900-01-01", -1},       {"1900-02-28", -1},      {"1900-03-01", 61},
        {"2024-02-29", 45351},    {"9999-12-31", 2958465}, {"1899-12-31", -1},
        {"0000-00-00", -1},       {"2023-02-29", -1},      {"2024-13-01", -1},
        {"2024-02-29 00:00", -1}, {"24-02-29", -1}};
    // A serial of -1 marks input that must stay text. Only existing calendar dates written with a
    // four-digit year, from 1900-03-01 to 9999-12-31, become a Date; 2023-02-29, month 13, a
    // two-digit year and a trailing time do not. For example, 2024-02-29 must give exactly 45351.
    for (const auto& [text, serial] : dates) {
        SCOPED_TRACE(text);
        const CellValue v = convert_for_write(JetType::Date, text);
        if (serial > 0) {
            EXPECT_EQ(v.kind, CellValue::Kind::Date);
            EXPECT_EQ(v.number, serial);
        } else {
            EXPECT_EQ(v.kind, CellValue::Kind::Text);
            EXPECT_EQ(v.text, text);
        }
    }
    // A 300-character text is longer than any char size declared above, and it must come back
    // whole. Digits such as "12" written to a text column also stay Text.
    const std::string long_text(300, 'x');
    for (JetType t : {JetType::Char, JetType::VarChar, JetType::Memo}) {
        const CellValue v = convert_for_write(t, long_text);
        EXPECT_EQ(v.kind, CellValue::Kind::Text);
        EXPECT_EQ(v.text, long_text); // never cut to the declared size
        EXPECT_EQ(convert_for_write(t, std::string("12")).kind, CellValue::Kind::Text);
    }
    // A missing value (nullopt) and an empty string both give Empty, for numeric, time and text
    // column types alike.
    for (JetType t : {JetType::Integer, JetType::Time, JetType::Memo}) {
        EXPECT_EQ(convert_for_write(t, std::nullopt).kind, CellValue::Kind::Empty);
        EXPECT_EQ(convert_for_write(t, std::string()).kind, CellValue::Kind::Empty);
    }
}
