/*
 * Builds the column screen: lstTable lists the selected sheets, and lstFields shows one sheet's
 * columns, with the selected entries marking the columns to convert. A click on lstTable first
 * writes lstFields' selections back into the sheet recorded in shown_sheet, then lists the clicked
 * sheet. Next reuses that same click handler with no_refresh set, so it commits without relisting.
 * The flags skip_click, sel_error and no_refresh pass state between these calls.
 */
#include "excel_to_mysql/screens/myform3.h"

#include "common/excel_side.h"
#include "common/globals.h"
#include "common/screens/frmMessage.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/screens/myform2.h"
#include "excel_to_mysql/screens/myform4.h"
#include "platform/forms/Application.h"

namespace {

// The selected sheet of source_book at row of the sheet list, if any.
sheet_rec* sheet_at(int row) {
    // order_index is only renumbered for selected sheets, so a stale index on an unselected sheet
    // must not match; a row of -1 matches nothing.
    for (int i = 0; i < source_book.sheet_count; ++i) {
        sheet_rec& sheet = source_book.sheets[static_cast<std::size_t>(i)];
        if (sheet.selected && sheet.order_index == row)
            return &sheet;
    }
    return nullptr;
}

} // namespace

myform3::myform3() : wizard_screen("myform3", road::excel_to_mysql, 3, "Columns", 9) {}

void myform3::Design() {
    design_frame();

    lblTable = add_text("lblTable", "Selected Sheets", 375, 1530, 3300);
    lblFields = add_text("lblFields", "Selected Columns", 3960, 1530, 3000);
    lblTable->SetFont(text_font(true));
    lblFields->SetFont(text_font(true));
    lstTable = add<forms::ListBox>("lstTable", 375, 1860, 3300, 2880);
    lstTable->Click = [this] { lstTable_Click(); };
    lstFields = add<forms::ListBox>("lstFields", 3960, 1860, 3000, 2880);
    lstFields->SetMultiSelect(1);
    add_select_buttons(*this, *lstFields, {7125, 1860, 1395, 405, 525});

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); });
}

void myform3::Form_Activate() {
    // A message box of the screen that closes activates it again: the click
    // that asked decides what is shown then.
    if (asking())
        return;
    if (lstTable->ListIndex() < 0 && lstTable->ListCount() > 0)
        lstTable->SetListIndex(0);
    populate_fieldlst(lstTable->ListIndex());
    // Next was disabled while the worksheet screen read the columns.
    cmdnext->SetEnabled(true);
}

void myform3::populate_tables_array() {
    Load();
    lstTable->Clear();
    for (int i = 0; i < source_book.sheet_count; ++i) {
        const sheet_rec& sheet = source_book.sheets[static_cast<std::size_t>(i)];
        if (sheet.selected)
            lstTable->AddItem(sheet.name);
    }
}

void myform3::populate_fieldlst(int row) {
    lstFields->Clear();
    if (const sheet_rec* sheet = sheet_at(row)) {
        for (int j = 0; j < sheet->column_count; ++j) {
            const column_rec& column = sheet->columns[static_cast<std::size_t>(j)];
            lstFields->AddItem(column.name);
            lstFields->SetSelected(lstFields->ListCount() - 1, column.selected);
        }
    }
    if (lstFields->ListCount() > 0)
        lstFields->SetListIndex(0);
    // Records which sheet lstFields holds, so the next commit writes to that sheet rather than the
    // one just clicked.
    shown_sheet = static_cast<std::int16_t>(lstTable->ListIndex());
}

void myform3::lstTable_Click() {
    forms::DoEvents();
    // skip_click is true only around the SetListIndex below, so a click raised from there returns
    // at once.
    if (skip_click) {
        skip_click = false;
        return;
    }
    sel_error = false;
    int selected = 0;
    if (sheet_rec* sheet = sheet_at(shown_sheet)) {
        // Bounded by both counts, so a list and a sheet of different lengths never index past
        // either.
        for (int j = 0; j < lstFields->ListCount() && j < sheet->column_count; ++j) {
            const bool chosen = lstFields->Selected(j);
            sheet->columns[static_cast<std::size_t>(j)].selected = chosen;
            selected += chosen ? 1 : 0;
        }
    }
    // A sheet without columns never counts as an empty choice.
    if (lstFields->ListCount() > 0 && selected == 0) {
        ask("At least one Column should be selected", button_set::ok, icon::information);
        skip_click = true;
        sel_error = true;
        // The list goes back to the sheet whose choice is incomplete, and its columns stay shown.
        lstTable->SetListIndex(shown_sheet);
        skip_click = false;
    } else if (!no_refresh) {
        populate_fieldlst(lstTable->ListIndex());
    } else {
        // no_refresh is consumed by the commit that Next asked for.
        no_refresh = false;
    }
}

void myform3::cmdnext_Click() {
    no_refresh = true;
    // Commits the shown sheet's choice through the click handler; no_refresh keeps lstFields as it
    // is.
    lstTable_Click();
    if (sel_error) {
        // The next click on a sheet commits and lists it as usual.
        no_refresh = false;
        return;
    }
    if (is_direct_mode) {
        myform4& conversion = myform4_instance();
        // is_converting is cleared before the conversion screen is shown.
        conversion.is_converting = false;
        conversion.Show();
    } else {
        registered_screen(shared_screen::php_script).Show();
    }
    Hide();
}

void myform3::cmdback_Click() {
    myform2_instance().Show();
    Hide();
}

myform3& myform3_instance() {
    static myform3* screen = new myform3;
    return *screen;
}
