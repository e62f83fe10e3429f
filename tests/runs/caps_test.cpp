// Bounded memory on hostile sizes. Workbooks whose parts inflate far beyond
// their file size are built here (a sheet of a million rows, one cell of
// 64 MiB of text inline or shared) and so is a task file with a line of
// 64 MiB. A run streams a sheet one batch of rows at a time, refuses a cell
// text or a task-file line past its cap with a clear record, and keeps the
// log short; each case checks the peak memory of the program, its exit status,
// the log and what it wrote.

#include "tests/runs/run_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace e2e;
using namespace runs;

namespace {

// Far below what holding a whole sheet, a whole cell or a whole line costs.
constexpr long peak_limit_kib = 128 * 1024;

// Writes a one-sheet package ("Big") straight from its parts: a header row
// "id", "name" and then, by the second argument, "rows:N" (N rows of a number
// and a short text), "inline:N" (one cell of N bytes of inline text) or
// "shared:N" (one cell of a shared string of N bytes).
const char* inflating_workbook = R"(
import sys, zipfile
path, what = sys.argv[1], sys.argv[2]
kind, size = what.split(":")
size = int(size)
main = b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
z = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
overrides = ('<Override PartName="/xl/workbook.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>')
targets = '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>' % rel
if kind == "shared":
    overrides += ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                  'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')
    targets += '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % rel
z.writestr("[Content_Types].xml",
           '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
           '<Default Extension="rels" ContentType="application/'
           'vnd.openxmlformats-package.relationships+xml"/>'
           '<Default Extension="xml" ContentType="application/xml"/>' + overrides + '</Types>')
z.writestr("_rels/.rels",
           '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
           '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
           '</Relationships>' % rel)
z.writestr("xl/workbook.xml",
           '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
           'xmlns:r="%s"><sheets><sheet name="Big" sheetId="1" r:id="rId1"/></sheets>'
           '</workbook>' % rel)
z.writestr("xl/_rels/workbook.xml.rels",
           '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
           + targets + '</Relationships>')
if kind == "shared":
    with z.open("xl/sharedStrings.xml", "w", force_zip64=True) as f:
        f.write(b'<sst ' + main + b'><si><t>')
        for _ in range(size // 65536):
            f.write(b"s" * 65536)
        f.write(b'</t></si></sst>')
with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
    f.write(b'<worksheet ' + main + b'><sheetData>'
            b'<row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c>'
            b'<c r="B1" t="inlineStr"><is><t>name</t></is></c></row>')
    if kind == "rows":
        batch = []
        for r in range(2, size + 2):
            batch.append(b'<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d" t="inlineStr">'
                         b'<is><t>row %d</t></is></c></row>' % (r, r, r - 1, r, r - 1))
            if len(batch) == 10000:
                f.write(b"".join(batch))
                batch = []
        f.write(b"".join(batch))
    elif kind == "inline":
        f.write(b'<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="inlineStr"><is><t>')
        for _ in range(size // 65536):
            f.write(b"i" * 65536)
        f.write(b'</t></is></c></row>')
    else:
        f.write(b'<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>0</v></c></row>')
    f.write(b'</sheetData></worksheet>')
z.close()
)";

class SizeCaps : public server_test {
protected:
    void SetUp() override {
        server_test::SetUp();
        if (HasFatalFailure())
            return;
        log = home.file("caps log.txt");
        db = fresh_database("tabulon_caps");
    }

    std::string workbook(const std::string& what) {
        const std::string path = home.file(what.substr(0, what.find(':')) + ".xlsx");
        run_python(inflating_workbook, {path, what});
        return path;
    }

    excel_task task(const std::string& book, bool php) const {
        excel_task t = excel_task_on(mysql, log, book, db, {{"Big", {"id", "name"}}}, php);
        t.append_database = true;
        t.append_tables = true;
        t.php_file = home.file("import.php");
        return t;
    }

    finished_run run(const excel_task& t) {
        std::string error;
        EXPECT_TRUE(write_excel_task(home.file("caps.mdc"), t, error)) << error;
        std::filesystem::remove(log);
        return run_to_end(home, "caps");
    }

    TempDir home;
    std::string log;
    std::string db;
};

std::size_t lines_holding(const std::string& path, const std::string& part) {
    std::ifstream in(path, std::ios::binary);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

} // namespace

// A sheet of a million rows (over 100 MiB of XML) goes into the database and
// becomes a script of a million INSERT lines, while the program holds a batch
// of rows at a time.
TEST_F(SizeCaps, AHugeSheetIsStreamedInBoundedMemory) {
    const std::string book = workbook("rows:1000000");
    {
        SCOPED_TRACE("Excel");
        const finished_run result = run(task(book, false));
        EXPECT_EQ(result.status, 0) << result.err << read_file(log);
        EXPECT_LT(result.peak_kib, peak_limit_kib);
        RecordProperty("excel_peak_kib", std::to_string(result.peak_kib));
        EXPECT_EQ(query(mysql, "SELECT COUNT(*), MIN(id), MAX(id), SUM(name = CONCAT('row ', id)) "
                               "FROM `" +
                                   db + "`.`Big`"),
                  (std::vector<std::vector<std::string>>{{"1000000", "1", "1000000", "1000000"}}));
        EXPECT_NE(read_file(log).find("task finished successfully  at:"), std::string::npos);
    }
    {
        SCOPED_TRACE("php");
        const excel_task t = task(book, true);
        const finished_run result = run(t);
        EXPECT_EQ(result.status, 0) << result.err << read_file(log);
        EXPECT_LT(result.peak_kib, peak_limit_kib);
        RecordProperty("php_peak_kib", std::to_string(result.peak_kib));
        EXPECT_EQ(lines_holding(t.php_file, "insert into `Big` (`id`,`name`) VALUES ( "), 1000000u);
        const std::string script = read_file(t.php_file);
        EXPECT_NE(script.find("VALUES ( '1' ,'row 1' )\")) row_not_written();\r\n"),
                  std::string::npos);
        EXPECT_NE(script.find("VALUES ( '1000000' ,'row 1000000' )\")) row_not_written();\r\n"),
                  std::string::npos);
        EXPECT_NE(read_file(log).find("task finished successfully  at:"), std::string::npos);
    }
}

// One cell of 64 MiB of text, inline in the sheet or in the shared strings: the
// reading stops at the cap, the log says why and nothing is converted.
TEST_F(SizeCaps, ACellTextPastItsCapEndsTheRunWithAClearRecord) {
    for (const std::string what : {"inline:67108864", "shared:67108864"}) {
        SCOPED_TRACE(what);
        for (const bool php : {false, true}) {
            const excel_task t = task(workbook(what), php);
            const finished_run result = run(t);
            EXPECT_NE(result.status, 0);
            EXPECT_LT(result.peak_kib, peak_limit_kib);
            const std::string text = read_file(log);
            EXPECT_NE(text.find("The workbook is damaged: a cell holds more than 1048576 bytes of "
                                "text, more than a cell can hold."),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("task finished with errors  at:"), std::string::npos) << text;
            EXPECT_LT(text.size(), 4096u);
            EXPECT_TRUE(query(mysql, "SELECT 1 FROM information_schema.TABLES WHERE "
                                     "TABLE_SCHEMA = '" +
                                         db + "'")
                            .empty());
        }
    }
}

// A task file whose workbook line is 64 MiB long: the reading stops at the
// line's cap, the log gets one short record naming the line, and nothing runs.
TEST_F(SizeCaps, ATaskFileLinePastItsCapIsRefusedWithAShortRecord) {
    excel_task t = task(home.file("named.xlsx"), false);
    t.source_workbook = "/" + std::string(max_task_line - 1, 'w');
    std::string error;
    ASSERT_TRUE(write_excel_task(home.file("long.mdc"), t, error)) << error;
    {
        // Past the cap: the line becomes 64 MiB.
        std::string text = read_file(home.file("long.mdc"));
        const std::size_t at = text.find(t.source_workbook);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + 1, std::string((64u << 20) - max_task_line, 'w'));
        std::ofstream(home.file("long.mdc"), std::ios::binary) << text;
    }
    const finished_run result = run_to_end(home, "long");
    EXPECT_NE(result.status, 0);
    EXPECT_LT(result.peak_kib, peak_limit_kib);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("', line 5: the line is longer than 4194304 bytes\r\n"), std::string::npos)
        << text.substr(0, 2000);
    EXPECT_LT(text.size(), 2048u);
    // Standard error names the task and its log in one short line.
    EXPECT_NE(result.err.find("task 'long': task finished with errors  at:"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("; the log is " + log + "\n"), std::string::npos) << result.err;
    EXPECT_LT(result.err.size(), 2048u);
}

// Texts longer than the 32,767 characters a cell holds are cut on export; the
// log carries one notice per sheet and column with the count of cut cells,
// and openpyxl reads the cut cells at the cell's length.
TEST_F(SizeCaps, TextsCutOnExportAreNoticedPerSheetAndColumn) {
    execute(mysql,
            {"CREATE DATABASE `" + db + "`",
             "CREATE TABLE `" + db + "`.`docs` (id INT, body MEDIUMTEXT, note MEDIUMTEXT)",
             "INSERT INTO `" + db +
                 "`.`docs` VALUES (1, REPEAT('b', 40000), 'short'), "
                 "(2, REPEAT('c', 32768), REPEAT('n', 50000)), (3, REPEAT('d', 32767), NULL)"});
    const mysql_task m = mysql_task_on(mysql, log, db, {"docs"}, home.file("docs.xlsx"));
    std::string error;
    ASSERT_TRUE(write_mysql_task(home.file("docs.mdc"), m, error)) << error;
    const finished_run result = run_to_end(home, "docs");
    EXPECT_EQ(result.status, 0) << result.err << read_file(log);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("\r\nsheet ' docs ', column ' body ': 2 texts were longer than the 32767 "
                        "characters a cell holds and cut to that length\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nsheet ' docs ', column ' note ': 1 text was longer than the 32767 "
                        "characters a cell holds and cut to that length\r\n\r\n"),
              std::string::npos)
        << text;
    const std::string lengths = home.file("lengths.txt");
    run_python(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["docs"]
open(sys.argv[2], "w").write(" ".join(str(len(c.value or "")) for row in ws.iter_rows(min_row=2)
                                      for c in row[1:]))
)",
               {m.target_workbook, lengths});
    EXPECT_EQ(read_file(lengths), "32767 5 32767 32767 32767 0");
}
