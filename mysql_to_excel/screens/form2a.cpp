/*
 * Keeps lstFields in step with the table picked in lstTable. Each showing lists that table's
 * fields and ticks those already in its sel_fields. A later table click, or Next, first writes the
 * ticks on screen into the table at shown_tbl. click_enabled lets code move lstTable without that
 * move counting as a user's click, and no_refresh and sel_error carry Next's commit and its
 * outcome to cmdnext_Click.
 */
#include "mysql_to_excel/screens/form2a.h"

#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/screens/Form2.h"
#include "mysql_to_excel/screens/Form3.h"
#include "platform/forms/Application.h"

#include <exception>

namespace {

constexpr std::int32_t kHelpContext = 4;

// at throws std::out_of_range for an index outside sel_tables; a ListIndex of -1 converts to a
// huge size and throws as well.
table_rec& selected_table(int index) {
    return source_db.sel_tables.at(static_cast<std::size_t>(index));
}

} // namespace

form2a::form2a()
    : wizard_screen("form2a", road::mysql_to_excel, 3, "Choose the fields", kHelpContext) {}

void form2a::Design() {
    design_frame();
    lblTables = add_text("lblTables", "Selected Tables", 480, 1560, 3300, 255);
    lstTable = add<forms::ListBox>("lstTable", 480, 1830, 3300, 3000);
    lstTable->Click = [this] { lstTable_Click(); };
    lblFields = add_text("lblFields", "Selected Fields", 4020, 1560, 2940, 255);
    lstFields = add<forms::ListBox>("lstFields", 4020, 1830, 2940, 3000);
    lstFields->SetStyle(1);
    add_select_buttons(*this, *lstFields, {7110, 1830, 1350, 405, 510});

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); });
}

void form2a::Form_Activate() {
    // The message box closing activates the screen again; returning here keeps the ticks the user
    // has not committed yet instead of listing them afresh from sel_fields.
    if (asking())
        return;
    forms::DoEvents();
    if (lstTable->ListCount() == 0)
        return;
    if (lstTable->ListIndex() < 0) {
        // Picking the first table from code raises a click; clearing click_enabled makes
        // lstTable_Click swallow it instead of committing ticks.
        click_enabled = false;
        lstTable->SetListIndex(0);
    }
    populate_fieldlst(static_cast<std::int16_t>(lstTable->ListIndex()));
}

void form2a::populate_fieldlst(std::int16_t tbl_index) {
    lstFields->Clear();
    const table_rec& table = selected_table(tbl_index);
    for (std::int16_t j = 0; j < table.field_count; ++j) {
        // Rows are added in all_fields order, which lstTable_Click relies on when it pairs list
        // row j with all_fields[j] for its data type and size.
        const std::string& name = table.all_fields[static_cast<std::size_t>(j)].name;
        lstFields->AddItem(name);
        if (is_selected(name))
            lstFields->SetSelected(j, true);
        forms::DoEvents();
    }
    if (lstFields->ListCount() > 0)
        lstFields->SetListIndex(0);
    shown_tbl = static_cast<std::int16_t>(lstTable->ListIndex());
}

bool form2a::is_selected(const std::string& Item) const {
    const table_rec& table = selected_table(lstTable->ListIndex());
    for (std::int16_t j = 0; j < table.sel_field_count; ++j)
        if (table.sel_fields[static_cast<std::size_t>(j)].name == Item)
            return true;
    return false;
}

void form2a::lstTable_Click() {
    forms::DoEvents();
    if (!click_enabled) {
        click_enabled = true;
        return;
    }
    sel_error = false;
    // The ticks on screen belong to shown_tbl, the table listed before this click moved lstTable
    // to another one.
    table_rec& table = selected_table(shown_tbl);
    std::vector<field_rec> ticked;
    for (int j = 0; j < lstFields->ListCount(); ++j) {
        if (!lstFields->Selected(j))
            continue;
        const field_rec& listed = table.all_fields.at(static_cast<std::size_t>(j));
        field_rec field;
        field.name = lstFields->List(j);
        field.data_type = listed.data_type;
        field.size = listed.size;
        ticked.push_back(std::move(field));
    }
    if (!ticked.empty()) {
        // sel_field_count counts only the ticked fields; the default field_rec appended after them
        // is not counted.
        table.sel_field_count = static_cast<std::int16_t>(ticked.size());
        ticked.emplace_back();
        table.sel_fields = std::move(ticked);
        // Next sets no_refresh, so the commit skips refilling the list just before the screen is
        // hidden; the flag is then cleared for the next click.
        if (!no_refresh)
            populate_fieldlst(static_cast<std::int16_t>(lstTable->ListIndex()));
        else
            no_refresh = false;
        return;
    }
    ask("at least one field should be selected", button_set::ok, icon::information);
    sel_error = true;
    no_refresh = false;
    click_enabled = false;
    // Puts lstTable back on the table whose fields are still shown, with the click this raises
    // swallowed, so the user can tick a field there.
    lstTable->SetListIndex(shown_tbl);
    click_enabled = true;
}

void form2a::cmdnext_Click() {
    no_refresh = true;
    lstTable_Click();
    if (sel_error)
        return;
    try {
        Form3_instance().Show();
    } catch (const std::exception& e) {
        // The export screen cannot be built (its progress bar control is not
        // registered): the user learns why and stays here.
        ask(e.what(), button_set::ok, icon::exclamation);
        return;
    }
    Hide();
}

void form2a::cmdback_Click() {
    Form2_instance().Show();
    Hide();
}

form2a& form2a_instance() {
    static form2a* screen = new form2a;
    return *screen;
}
