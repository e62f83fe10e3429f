// Hostile texts in every place the PHP import script holds outside text, read
// back by Debian's PHP: each little script must pass "php -l" and print the
// text unchanged, and nothing in the text may run.

#include "excel_to_php/php_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<std::string> hostile = {
    "?>",
    "a?><?php echo \"PWNED\";",
    "x?>",
    "50%> <% echo 'PWNED'; %>",
    "O'Brien",
    "'; echo 'PWNED'; '",
    "ends with a backslash\\",
    "\\'",
    "\"; echo \"PWNED\"; \"",
    "$x {$x} ${x} $_SERVER[x]",
    "\\n \\t \\x41 \\u{41} \\101 \\e",
    "</script><script>alert(1)</script>",
    "&amp; &lt;",
    "Grüße 東京 🙂",
    std::string("tab\tbell\x07"),
};

struct php_output {
    int status = -1;
    std::string text;
};

// Runs /usr/bin/php with the arguments and the program text in a file.
php_output run_php(const std::string& program, const std::string& option) {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("php-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/t.php";
    std::ofstream(file, std::ios::binary) << program;
    php_output out;
    FILE* pipe = ::popen(("/usr/bin/php -n " + option + " " + file + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.text.append(buffer, n);
    const int raw = ::pclose(pipe);
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::filesystem::remove_all(dir);
    return out;
}

// The program parses, and running it prints exactly `expected`.
void expect_prints(const std::string& program, const std::string& expected) {
    const php_output lint = run_php(program, "-l");
    EXPECT_EQ(lint.status, 0) << lint.text << "\nin:\n" << program;
    const php_output run = run_php(program, "-f");
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(run.text, expected) << "in:\n" << program;
}

} // namespace

TEST(PhpText, CommentLineEndsNothingAndRunsNothing) {
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        const std::string line = php_comment_line(text + "\r\nmore\rtext\n");
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        expect_prints("<?php\r\n" + line + "\r\necho 'after';\r\n?>\r\n", "after");
    }
}

TEST(PhpText, SingleQuotedAndSqlStringsHoldTheTextUnchanged) {
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        expect_prints("<?php\r\necho '" + php_single_quoted(text) + "';\r\n", text);
        expect_prints("<?php\r\necho \"" + php_sql_string(text) + "\";\r\n", text);
    }
}

TEST(PhpText, PageTextShowsTheTextAndHoldsNoMarkup) {
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        const std::string quoted = php_page_text(text);
        EXPECT_EQ(quoted.find('<'), std::string::npos);
        EXPECT_EQ(quoted.find('>'), std::string::npos);
        // What the page shows is the text itself.
        expect_prints(
            "<?php\r\necho html_entity_decode('" + quoted + "', ENT_QUOTES, 'UTF-8');\r\n", text);
    }
}
