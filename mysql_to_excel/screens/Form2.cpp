/*
 * The table screen of the wizard: two list boxes with arrow buttons move table names between the
 * available and selected lists, and the count labels follow each move. Next lists the columns of
 * each selected table through export_engine, show_fields_count first and then get_filds_array into
 * the shared table_fields, and copies each column's name, type and size into the table's
 * all_fields and sel_fields. source_db.sel_tables is replaced only after every table was listed,
 * so one failing table leaves the earlier selection whole. The field screen then gets the selected
 * names. Back returns to the connection screen.
 */
#include "mysql_to_excel/screens/Form2.h"

#include "common/globals.h"
#include "common/screens/frmMessage.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/mysql2excel.h"
#include "mysql_to_excel/screens/form1.h"
#include "mysql_to_excel/screens/form2a.h"
#include "platform/forms/Application.h"

#include <stdexcept>

namespace {

constexpr std::int32_t kHelpContext = 3;

// A selected table with every column listed and selected. Returns false after
// telling the user why the listing failed.
bool list_columns(table_rec& table) {
    const auto& conn = mysql_conn();
    // show_fields_count also makes source_db.db_name the connection's database, which
    // get_filds_array's listing depends on, so it must run first.
    table.field_count = export_engine->show_fields_count(table.name);
    if (conn->Error().Number() != 0)
        return false; // show_fields_count has shown the server's text
    // One entry more than the columns. Example: 5 columns give 6 entries, the last left empty.
    const auto size = static_cast<std::size_t>(table.field_count) + 1;
    // table_fields is sized from the count before the listing, so a table that gained columns in
    // between makes get_filds_array throw out_of_range.
    table_fields.assign(size, field_rec{});
    try {
        export_engine->get_filds_array(table.name);
    } catch (const std::out_of_range&) {
        show_message("The columns of table '" + table.name +
                         "' changed while they were listed; please press Next again.",
                     button_set::ok, icon::exclamation);
        return false;
    }
    if (conn->Error().Number() != 0) {
        show_message(conn->Error().Description(), button_set::ok, icon::exclamation);
        return false;
    }
    table.all_fields.assign(size, field_rec{});
    table.sel_fields.assign(size, field_rec{});
    // j + 1 < size copies field_count entries and leaves the spare last entry empty.
    for (std::size_t j = 0; j + 1 < size; ++j) {
        for (std::vector<field_rec>* fields : {&table.all_fields, &table.sel_fields}) {
            field_rec& field = (*fields)[j];
            field.name = table_fields[j].name;
            field.data_type = table_fields[j].data_type;
            field.size = table_fields[j].size;
        }
    }
    // Every column starts selected.
    table.sel_field_count = table.field_count;
    return true;
}

} // namespace

Form2::Form2()
    : wizard_screen("Form2", road::mysql_to_excel, 2, "Choose the tables", kHelpContext) {}

void Form2::Design() {
    design_frame();
    lblAll = add_text("lblAll", "Available Tables", 480, 1560, 3000, 255);
    lstAll = add<forms::ListBox>("lstAll", 480, 1830, 3000, 2700);
    lblSelected = add_text("lblSelected", "Selected Tables", 5250, 1560, 3000, 255);
    lstselected = add<forms::ListBox>("lstselected", 5250, 1830, 3000, 2700);
    lblTablesCount = add_text("lblTablesCount", "", 480, 4620, 3000, 255);
    lblSelectedTables = add_text("lblSelectedTables", "", 5250, 4620, 3000, 255);

    // The count of selected tables is refreshed after each move.
    add_list_arrows(*this, *lstAll, *lstselected, {3915, 2190, 900, 375, 480},
                    [this] { refresh_selected_count(); });

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); });
}

void Form2::Form_Activate() {
    refresh_selected_count();
    // The total is the two lists together, because a selected table leaves lstAll.
    lblTablesCount->SetCaption("Available Tables = " +
                               std::to_string(lstAll->ListCount() + lstselected->ListCount()));
    // Selects the first available table when none is selected.
    if (lstAll->ListCount() > 0 && lstAll->ListIndex() < 0)
        lstAll->SetListIndex(0);
}

void Form2::refresh_selected_count() {
    lblSelectedTables->SetCaption("Selected Tables = " + std::to_string(lstselected->ListCount()));
}

void Form2::cmdnext_Click() {
    forms::DoEvents();
    const int n = lstselected->ListCount();
    if (n == 0) {
        ask("Select at least one table to convert.", button_set::ok, icon::exclamation);
        return;
    }
    // Built in a local vector, so a failure on any table returns with source_db unchanged.
    std::vector<table_rec> tables(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        table_rec& table = tables[static_cast<std::size_t>(i)];
        table.name = lstselected->List(i);
        if (!list_columns(table))
            return;
    }
    source_db.sel_tables = std::move(tables);
    source_db.sel_table_count = static_cast<std::int16_t>(n);
    forms::DoEvents();

    form2a& fields = form2a_instance();
    fields.Load();
    // Cleared first, so coming back to this screen and pressing Next again does not repeat names.
    fields.lstTable->Clear();
    for (int i = 0; i < n; ++i)
        fields.lstTable->AddItem(source_db.sel_tables[static_cast<std::size_t>(i)].name);
    fields.Show();
    Hide();
}

void Form2::cmdback_Click() {
    form1& connection = form1_instance();
    // When the remember box is ticked, the connection screen's trigger is cleared before it shows
    // again.
    if (connection.chkremember->Value() == 1)
        connection.trigger = false;
    connection.Show();
    Hide();
}

Form2& Form2_instance() {
    // Created on the first call and kept for the program's life; never deleted.
    static Form2* screen = new Form2;
    return *screen;
}
