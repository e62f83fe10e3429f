#pragma once

#include "common/screens/wizard_screen.h"

#include <cstdint>
#include <string>

// The field screen of the MySQL-to-Excel wizard: for each selected table
// (lstTable) the user ticks the columns to export (lstFields). A click on
// another table first commits the ticks of the table shown into its sel_fields;
// Next commits them and shows the target-workbook screen.
class form2a : public wizard_screen, public select_buttons {
public:
    form2a();

    forms::Label* lblTables = nullptr;
    forms::ListBox* lstTable = nullptr;
    forms::Label* lblFields = nullptr;
    forms::ListBox* lstFields = nullptr;

    // Lists the fields of the selected table at tbl_index, each ticked when it
    // is selected, and makes that table the one shown.
    void populate_fieldlst(std::int16_t tbl_index);
    // True when the table selected in lstTable has a selected field of exactly
    // this name.
    bool is_selected(const std::string& Item) const;

    void lstTable_Click();
    void cmdnext_Click();
    void cmdback_Click();

protected:
    void Design() override;
    void Form_Activate() override;

private:
    // Index in source_db.sel_tables of the table whose fields lstFields shows.
    std::int16_t shown_tbl = 0;
    // False swallows the next lstTable click (one raised by code) and sets it.
    bool click_enabled = false;
    // The next commit keeps the field list as it is.
    bool no_refresh = false;
    // The last commit found no ticked field.
    bool sel_error = false;
};

// The wizard's field screen.
form2a& form2a_instance();
