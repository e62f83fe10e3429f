#pragma once

#include "common/screens/wizard_screen.h"

#include <cstdint>

// The column screen of the Excel-side wizard, on both Excel roads: one chosen
// sheet at a time with its columns, the selected entries being the columns
// to convert. Clicking another sheet commits the shown sheet's choice first;
// Next commits and goes on to the conversion screen (direct road) or the PHP
// screen.
class myform3 : public wizard_screen, public select_buttons {
public:
    myform3();

    forms::Label* lblTable = nullptr;
    forms::ListBox* lstTable = nullptr;
    forms::Label* lblFields = nullptr;
    forms::ListBox* lstFields = nullptr;

    // Lists the names of the selected sheets of source_book, in order.
    void populate_tables_array();
    // Lists the columns of the selected sheet whose order_index is row, the
    // selected ones selected; the shown sheet becomes lstTable's current row.
    void populate_fieldlst(int row);

    void lstTable_Click();
    void cmdnext_Click();
    void cmdback_Click();

protected:
    void Design() override;
    void Form_Activate() override;

private:
    std::int16_t shown_sheet = 0; // order_index of the sheet lstFields shows
    bool skip_click = false;      // the next click on lstTable is ignored
    bool sel_error = false;       // the last commit found no selected column
    bool no_refresh = false;      // commit without listing another sheet (Next)
};

// The program's one column screen.
myform3& myform3_instance();
