#pragma once

#include "common/screens/wizard_screen.h"
#include "excel_to_mysql/sheet_reading.h"

#include <memory>

// The worksheet screen of the Excel-side wizard, on both Excel roads: the
// user moves worksheets from the available list to the selected list; Next
// records the choice in source_book, reads each chosen sheet's columns and
// goes on to the column screen.
class myform2 : public wizard_screen, public list_arrows, public selected_sheet_list {
public:
    myform2();
    ~myform2() override;

    // The workbook could not be read by load_tables_list: the
    // workbook-and-connection screen does not go on.
    bool is_protected = false;

    forms::Label* lblAll = nullptr;
    forms::ListBox* lstAll = nullptr;
    forms::Label* lblSelected = nullptr;
    forms::ListBox* lstselected = nullptr;
    forms::Label* lblSelectedTables = nullptr;
    forms::Label* lblTablesCount = nullptr;
    forms::PictureBox* Picture1 = nullptr;

    // Reads the workbook's sheets into source_book and lists them all as
    // available. A workbook that cannot be read is reported, is_protected
    // set, and nothing listed.
    void load_tables_list();

    void cmdnext_Click();
    void cmdback_Click();

    // selected_sheet_list: the entries of lstselected.
    int entry_count() const override;
    std::string entry(int index) const override;

protected:
    void Design() override;
    void Form_Activate() override;
    void Form_Unload(int& cancel) override;

private:
    void show_selected_count();

    // The workbook stays open from Next, whose column reading scanned its
    // chosen sheets, until another workbook is read: the conversion reads
    // their rows from it.
    std::unique_ptr<workbook_hold> workbook_;
};

// The program's one worksheet screen.
myform2& myform2_instance();

// The worksheet screen's decoration: a small workbook, 40 x 36 pixels.
QImage worksheets_picture();
