#pragma once

#include "common/screens/wizard_screen.h"

// The table screen of the MySQL-to-Excel wizard: the user moves the tables to
// export from the available ones (lstAll) to the selected ones (lstselected).
// Next lists the columns of each selected table into source_db.sel_tables,
// every column selected, and shows the field screen (form2a).
class Form2 : public wizard_screen, public list_arrows {
public:
    Form2();

    forms::Label* lblAll = nullptr;
    forms::ListBox* lstAll = nullptr;
    forms::Label* lblSelected = nullptr;
    forms::ListBox* lstselected = nullptr;
    forms::Label* lblTablesCount = nullptr;
    forms::Label* lblSelectedTables = nullptr;

    void cmdnext_Click();
    void cmdback_Click();

protected:
    void Design() override;
    void Form_Activate() override;

private:
    void refresh_selected_count();
};

// The wizard's table screen.
Form2& Form2_instance();
