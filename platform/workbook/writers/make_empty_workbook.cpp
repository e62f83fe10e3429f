// Build step: writes the blank workbook that ships with the program (three empty sheets,
// "Sheet1" to "Sheet3", in the binary format). Usage: make_empty_workbook OUTPUT
#include "platform/workbook/workbook_editor.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_empty_workbook OUTPUT\n";
        return 2;
    }
    try {
        auto book = workbook::WorkbookEditor::create(argv[1], workbook::WriteFormat::Biff8);
        for (const char* name : {"Sheet1", "Sheet2", "Sheet3"})
            book->add_sheet(name, {});
        book->save();
    } catch (const std::exception& e) {
        std::cerr << "make_empty_workbook: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
