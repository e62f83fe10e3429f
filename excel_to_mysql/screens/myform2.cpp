/*
 * Builds the worksheet screen and carries the chosen sheets into source_book. load_tables_list,
 * called from the first screen, reads the workbook and fills the available list. The arrow buttons
 * move names between the lists and refresh the count. Next marks each sheet selected or not,
 * numbers the selected ones, reads their columns and keeps that opening of the workbook in
 * workbook_ for the conversion. The screen serves as the program's selected_sheet_list, answering
 * from lstselected.
 */
#include "excel_to_mysql/screens/myform2.h"

#include "common/excel_side.h"
#include "common/screens/frmMessage.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/screens/myform1.h"
#include "excel_to_mysql/screens/myform3.h"
#include "platform/forms/Application.h"

#include <QPainter>

// The picture is drawn in code, so no image file is needed.
QImage worksheets_picture() {
    QImage image(40, 36, QImage::Format_RGB32);
    image.fill(QColor(230, 238, 246));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Three sheets fanned out, the front one ruled as a table.
    for (int i = 2; i >= 0; --i) {
        const QRectF sheet(4 + i * 5, 2 + i * 4, 24, 26);
        p.setPen(QPen(QColor(20, 60, 120), 1.2));
        p.setBrush(i == 0 ? QColor(255, 255, 255) : QColor(210, 226, 246));
        p.drawRect(sheet);
    }
    p.setPen(QPen(QColor(40, 130, 70), 1));
    // Horizontal rules fall at y = 9, 14, 19 and 24 across the front sheet, with one column rule
    // at x = 12.
    for (int y = 9; y < 28; y += 5)
        p.drawLine(QPointF(5, y), QPointF(27, y));
    p.drawLine(QPointF(12, 3), QPointF(12, 27));
    return image;
}

myform2::myform2() : wizard_screen("myform2", road::excel_to_mysql, 2, "Worksheets", 8) {
    set_selected_sheet_list(this);
}

myform2::~myform2() {
    set_selected_sheet_list(nullptr);
}

void myform2::Design() {
    design_frame();

    auto heading = [this](const char* name, const char* text, float left) {
        forms::Label* l = add_text(name, text, left, 1530, 3300);
        l->SetFont(text_font(true));
        return l;
    };
    lblAll = heading("lblAll", "Available Worksheets", 375);
    lstAll = add<forms::ListBox>("lstAll", 375, 1860, 3300, 2520);
    lblSelected = heading("lblSelected", "Selected Worksheets", 5055);
    lstselected = add<forms::ListBox>("lstselected", 5055, 1860, 3300, 2520);

    add_list_arrows(*this, *lstAll, *lstselected, {3990, 2160, 750, 405, 495},
                    [this] { show_selected_count(); });
    Picture1 = add<forms::PictureBox>("Picture1", 4065, 1560, 600, 540);
    Picture1->SetBorderStyle(0);
    Picture1->SetPicture(worksheets_picture());

    lblTablesCount = add_text("lblTablesCount", "Sheets count: ", 375, 4470, 3300);
    lblSelectedTables = add_text("lblSelectedTables", "Selected sheets = 0", 5055, 4470, 3300);

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); });
}

void myform2::Form_Activate() {
    forms::DoEvents();
    // The controls exist only once the screen is loaded.
    if (!IsLoaded())
        return;
    show_selected_count();
    // Moving entries between the lists keeps their sum, which is the workbook's sheet count.
    lblTablesCount->SetCaption("Available Tables = " +
                               std::to_string(lstselected->ListCount() + lstAll->ListCount()));
    if (lstAll->ListCount() > 0 && lstAll->ListIndex() < 0)
        lstAll->SetListIndex(0);
}

void myform2::show_selected_count() {
    lblSelectedTables->SetCaption("Selected Tables = " + std::to_string(lstselected->ListCount()));
}

void myform2::load_tables_list() {
    // Load makes the lists exist before they are cleared, since this runs before the screen is
    // shown.
    Load();
    // The workbook held from an earlier Next is released before another is read.
    workbook_.reset();
    forms::DoEvents();
    lstAll->Clear();
    lstselected->Clear();
    if (const std::optional<std::string> failure = read_sheets_reported()) {
        is_protected = true;
        show_message(*failure, button_set::ok, icon::exclamation);
        return;
    }
    for (int i = 0; i < source_book.sheet_count; ++i)
        lstAll->AddItem(source_book.sheets[static_cast<std::size_t>(i)].name);
}

void myform2::cmdnext_Click() {
    forms::DoEvents();
    if (lstselected->ListCount() == 0) {
        show_message("Select at least one table to convert", button_set::ok, icon::information);
        return;
    }
    forms::DoEvents();
    SetMousePointer(forms::kHourglass);
    myform3& columns = myform3_instance();
    columns.Load();
    columns.cmdnext->SetEnabled(false);
    try {
        // The chosen sheets' columns are read from one opening of the workbook.
        auto workbook = std::make_unique<workbook_hold>();
        // k numbers the selected sheets in workbook order. For example, with A, B and C where A
        // and C are chosen, A gets 0, C gets 1, and sel_sheet_count becomes 2.
        std::int16_t k = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(source_book.sheet_count); ++i) {
            sheet_rec& sheet = source_book.sheets[i];
            // Every sheet's flag is recomputed, so a sheet moved back loses its selection.
            sheet.selected = is_sheet_selected(sheet.name);
            if (!sheet.selected)
                continue;
            get_columns_array(sheet.source_name, static_cast<short>(i));
            sheet.order_index = k++;
        }
        source_book.sel_sheet_count = k;
        // The workbook is kept only when every chosen sheet's columns were read; on an exception
        // the local pointer releases it.
        workbook_ = std::move(workbook);
    } catch (const std::exception& e) {
        SetMousePointer(forms::kDefaultPointer);
        // Next on the column screen was disabled for the reading and is enabled again here.
        columns.cmdnext->SetEnabled(true);
        show_message(unreadable_workbook_message(source_book.file_path, e), button_set::ok,
                     icon::exclamation);
        return;
    }
    columns.lstTable->Clear();
    columns.lstFields->Clear();
    columns.populate_tables_array();
    SetMousePointer(forms::kDefaultPointer);
    columns.Show();
    Hide();
}

void myform2::cmdback_Click() {
    myform1& first = myform1_instance();
    // Returning should not make the first screen's Next offer to save the connection again.
    first.trigger = false;
    first.Show();
    Hide();
}

void myform2::Form_Unload(int& cancel) {
    wizard_screen::Form_Unload(cancel);
    // The workbook is released only when the unload goes ahead.
    if (cancel == 0)
        workbook_.reset();
}

int myform2::entry_count() const {
    // An unloaded screen answers as an empty list.
    return IsLoaded() ? lstselected->ListCount() : 0;
}

std::string myform2::entry(int index) const {
    return IsLoaded() ? lstselected->List(index) : std::string();
}

myform2& myform2_instance() {
    static myform2* screen = new myform2;
    return *screen;
}
