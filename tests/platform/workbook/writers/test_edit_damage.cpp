#include "tests/platform/workbook/fuzz/EditCheck.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <vector>

// Appending to a user's workbook the way the export does (EditCheck.h) when the workbook is
// damaged in a way that an edit could not keep. Each input is a workbook that appends cleanly
// (written by xlwt or XlsxWriter) with one thing changed (fuzz/make_edit_faults.py), kept among
// the editing fuzz targets' inputs: every one is refused, the file stays as it was, nothing is
// left beside it, and the refusal says what is wrong.

namespace fs = std::filesystem;

namespace {

const fs::path kFound = fs::path(WORKBOOK_FUZZ_DIR) / "found";

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Appends to the input kept as found/<folder>/<name>, written as the book of that format.
edit_check::Outcome append(const TempDir& dir, const std::string& folder, const std::string& name) {
    const std::vector<std::uint8_t> input = bytes_of(kFound / folder / name);
    EXPECT_FALSE(input.empty()) << name;
    return edit_check::append_to(dir.path(), folder == "edit_xls" ? "book.xls" : "book.xlsx",
                                 input);
}

struct Refusal {
    const char* input;
    const char* says;           // the start of the refusal's description
    bool names_the_file = true; // the editor's refusals name the user's file
};

void expect_refused(const std::string& folder, const std::vector<Refusal>& cases) {
    TempDir dir;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.input);
        const edit_check::Outcome outcome = append(dir, folder, c.input);
        EXPECT_EQ(outcome.fault, "");
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(outcome.refusal.rfind(c.says, 0), 0u) << outcome.refusal;
        const std::string book = dir.file(folder == "edit_xls" ? "book.xls" : "book.xlsx");
        if (c.names_the_file) {
            EXPECT_NE(outcome.refusal.find(" (" + book + ")."), std::string::npos)
                << outcome.refusal;
        }
        EXPECT_EQ(outcome.refusal.find("/proc/self/fd"), std::string::npos) << outcome.refusal;
    }
}

} // namespace

// The workbooks the damaged ones are made from take the new sheet, and read as before.
TEST(EditDamage, TheWorkbooksTheDamageIsMadeFromAppendCleanly) {
    TempDir dir;
    for (const auto& [folder, name] : {std::pair{"edit_xls", "appends-cleanly.xls"},
                                       std::pair{"edit_xlsx", "appends-cleanly.xlsx"}}) {
        SCOPED_TRACE(name);
        const edit_check::Outcome outcome = append(dir, folder, name);
        EXPECT_EQ(outcome.fault, "");
        EXPECT_EQ(outcome.refusal, "");
        EXPECT_TRUE(outcome.saved);
    }
}

// Binary workbooks: a directory that loops and a sector two streams start at are refused
// without a crash; cells that point past the shared strings or name a number format nobody
// defines, a string table that does not hold the strings it counts and a workbook without sheet
// entries are refused as the new sheet would take their strings' and formats' numbers or its
// entry would go nowhere.
TEST(EditDamage, DamagedBinaryWorkbooksAreRefused) {
    expect_refused(
        "edit_xls",
        {
            {"directory-entry-its-own-sibling.xls",
             "The workbook is damaged: the directory's links loop", false},
            {"stream-sharing-the-workbook-start-sector.xls",
             "The workbook is damaged: a chain of a stream loops or shares a sector", false},
            {"cells-past-a-missing-string-table.xls",
             "The workbook is damaged: a cell names a shared string past the workbook's table"},
            {"cells-past-a-short-string-table.xls",
             "The workbook is damaged: a cell names a shared string past the workbook's table"},
            {"last-string-overruns-its-record.xls",
             "The workbook is damaged: a string runs past the end of its record", false},
            {"cells-name-an-undefined-number-format.xls",
             "The workbook is damaged: a cell format names number format 166, which the "
             "workbook does not define"},
            {"no-sheet-entries.xls", "The workbook is damaged: it lists no sheets"},
        });
}

// Packages: a workbook part without its list of sheets, or declaring the prefix r for another
// namespace, a part whose stored bytes run past the end of the file or whose CRC is wrong.
TEST(EditDamage, DamagedPackagesAreRefused) {
    expect_refused(
        "edit_xlsx",
        {
            {"workbook-part-without-its-list-of-sheets.xlsx",
             "The workbook is damaged: the workbook part xl/workbook.xml has no list of sheets"},
            {"misspelt-relationships-namespace.xlsx",
             "The workbook is damaged: the workbook part xl/workbook.xml declares the prefix r "
             "for another namespace"},
            {"wrong-crc-of-the-workbook-part.xlsx",
             "The workbook is damaged: the part xl/workbook.xml", false},
            {"wrong-crc-of-the-document-properties.xlsx",
             "The workbook is damaged: the part docProps/app.xml cannot be read"},
            {"compressed-size-past-the-end-of-the-file.xlsx",
             "The workbook is damaged: the part docProps/core.xml claims more bytes than the "
             "file holds"},
        });
}

// A part whose entry claims 4 GB is refused before anything is held: with the process's
// address space kept to 1 GB, the refusal comes as for any damage.
TEST(EditDamage, APartClaimingFourGigabytesIsRefusedWithoutTheMemory) {
    const struct rlimit limit { 1ul << 30, 1ul << 30 };
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    expect_refused("edit_xlsx", {{"part-claiming-4-gb.xlsx",
                                  "The workbook is damaged: the part xl/styles.xml claims to "
                                  "hold more than its stored bytes make"}});
}

// A kept sheet that is no XML (64 KB of "<") need not change for an append: the append saves
// at once, and the sheet is copied as it is, failing to read as it failed before.
TEST(EditDamage, AKeptSheetThatIsNoXmlIsCopiedAsItIs) {
    TempDir dir;
    const edit_check::Outcome outcome = append(dir, "edit_xlsx", "kept-sheet-of-64-kb-of-lt.xlsx");
    EXPECT_EQ(outcome.fault, "");
    EXPECT_EQ(outcome.refusal, "");
    EXPECT_TRUE(outcome.saved);
}

// Every input the editing fuzz targets keep appends cleanly or is refused cleanly.
TEST(EditDamage, EveryKeptInputAppendsOrIsRefusedCleanly) {
    TempDir dir;
    int inputs = 0;
    for (const char* folder : {"edit_xls", "edit_xlsx"})
        for (const auto& e : fs::directory_iterator(kFound / folder)) {
            SCOPED_TRACE(e.path().string());
            EXPECT_EQ(append(dir, folder, e.path().filename().string()).fault, "");
            ++inputs;
        }
    EXPECT_GE(inputs, 15);
}
