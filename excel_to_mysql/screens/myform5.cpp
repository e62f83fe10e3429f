/*
 * Builds the finish screen of the Excel side. Design lays out the flag picture, the summary label,
 * the two sheet lists and three buttons. Form_Load fills them from the shared workbook record, the
 * cancel flag, the target name and the two timestamps. Schedule Conversion builds a task for the
 * direct or the PHP road and hands it, with the summary, to the Excel schedule dialog shown
 * modally. Finish sets wizard_finishing, unloads every loaded form and ends the program;
 * Form_Unload sends closing the window down the same path, and the flag stops it running twice.
 */
#include "excel_to_mysql/screens/myform5.h"

#include "common/date_text.h"
#include "common/excel_side.h"
#include "common/globals.h"
#include "common/task_file.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/screens/myformExcelTasks.h"
#include "platform/forms/Application.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// One chequered flag on a pole from the foot, leaning by angle degrees.
void draw_flag(QPainter& p, QPointF foot, qreal angle) {
    // save and restore keep this flag's translation and rotation from affecting the next drawing.
    p.save();
    p.translate(foot);
    p.rotate(angle);
    p.setPen(QPen(QColor(90, 60, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
    // The pole runs 50 pixels up from the foot, toward negative y.
    p.drawLine(QPointF(0, 0), QPointF(0, -50));
    const qreal cell = 5;
    // A 4 by 5 grid of 5-pixel cells hangs from the pole top; cells alternate by (row + col)
    // parity, so cell (0,0) is dark and (0,1) is white.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col)
            p.fillRect(QRectF(1 + col * cell, -50 + row * cell, cell, cell),
                       (row + col) % 2 ? QColor(255, 255, 255) : QColor(20, 20, 20));
    p.setPen(QPen(QColor(20, 20, 20), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, -50, 5 * cell, 4 * cell));
    p.restore();
}

} // namespace

QImage finish_flags_picture() {
    QImage image(64, 56, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw_flag(p, QPointF(22, 54), 22);
    // Together with the translate this maps x to 64 - x, so the second foot lands at 42 and its
    // lean mirrors the first; the poles cross, their tops near x 41 and 23.
    p.scale(-1, 1);
    p.translate(-64, 0);
    draw_flag(p, QPointF(22, 54), 22);
    return image;
}

myform5::myform5() : wizard_screen("myform5", road::excel_to_mysql, 5, "Finish") {}

void myform5::Design() {
    design_frame();

    const forms::Font summary = text_font(true);
    Image1 = add<forms::Image>("Image1", 375, 1530, 960, 840);
    Image1->SetPicture(finish_flags_picture());
    lblFinish = add<forms::Label>("lblFinish", 1440, 1500, 6960, 960);
    lblFinish->SetBackStyle(0);
    lblFinish->SetFont(summary);
    lblFinish->SetForeColor(0x800000);

    lblConverted = add<forms::Label>("lblConverted", 375, 2550, 3900, 285);
    lblConverted->SetCaption("Selected Sheets:");
    lstselected = add<forms::ListBox>("lstselected", 375, 2850, 3900, 1980);
    lblSkipped = add<forms::Label>("lblSkipped", 4455, 2550, 3900, 285);
    lblSkipped->SetCaption("Converted sheets:");
    lstconverted = add<forms::ListBox>("lstconverted", 4455, 2850, 3900, 1980);
    for (forms::Label* label : {lblConverted, lblSkipped}) {
        label->SetBackStyle(0);
        label->SetFont(summary);
    }

    cmdfinish =
        add_button("cmdfinish", "Finish", 480, 5040, 1575, 405, [this] { cmdfinish_Click(); });
    cmdhelp = add_button(
        "cmdhelp", "Help", 2280, 5040, 1575, 405, [this] { show_help(); }, true);
    cmdtaskschduled = add_button("cmdtaskschduled", "Schedule Conversion", 5760, 5040, 2490, 405,
                                 [this] { cmdtaskschduled_Click(); });
}

void myform5::Form_Load() {
    // The success heading only when every sheet asked for arrived whole.
    const std::string heading = every_selected_sheet_converted(source_book)
                                    ? "Wizard has successfully converted the excel file : "
                                    : "Conversion finished with errors! The excel file : ";
    // Cancel overrides both headings; "\r" separates the summary's lines.
    if (conversion_canceled)
        lblFinish->SetCaption("Conversion Canceled! Click 'Finish' to exit Wizard");
    else
        lblFinish->SetCaption(
            heading + source_book.file_path + "\rTo the mysql db :   " + target_db_name +
            "\rElapsed Time(hh:mm:ss): " + duration_text(conversion_end - conversion_start));
    // One pass fills both lists, so a sheet both selected and converted appears in each.
    for (int i = 0; i < source_book.sheet_count; ++i) {
        const sheet_rec& sheet = source_book.sheets[static_cast<std::size_t>(i)];
        if (sheet.selected)
            lstselected->AddItem(sheet.name);
        if (sheet.converted)
            lstconverted->AddItem(sheet.name);
    }
}

void myform5::cmdfinish_Click() {
    forms::DoEvents();
    // Set before unloading so that this screen's Form_Unload does not call cmdfinish_Click again.
    wizard_finishing = true;
    for (forms::Form* screen : forms::loaded_forms())
        screen->Unload();
    forms::end_program(0);
}

void myform5::cmdtaskschduled_Click() {
    excel_task task = is_direct_mode
                          ? import_task(source_book, {mysql_host, mysql_user, mysql_password,
                                                      mysql_port, target_db_name})
                          : php_import_task(source_book, php_settings);
    myformExcelTasks& dialog = myformExcelTasks_instance();
    dialog.task = std::move(task);
    dialog.target_db_name = target_db_name;
    dialog.duration = conversion_end - conversion_start;
    // Cleared first because the dialog's inputs keep their values between openings.
    dialog.selected_sheets.clear();
    for (int i = 0; i < lstselected->ListCount(); ++i)
        dialog.selected_sheets.push_back(lstselected->List(i));
    dialog.Show(forms::ShowMode::Modal);
}

void myform5::Form_Unload(int& cancel) {
    (void)cancel;
    // Closing the window ends the program like Finish, unless Finish is already running.
    if (!wizard_finishing)
        cmdfinish_Click();
}

myform5& myform5_instance() {
    static myform5* screen = new myform5;
    return *screen;
}
