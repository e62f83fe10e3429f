/*
 * Builds the wizard's finish screen and decides what it shows from the outcome the export screen
 * (Form3_instance) leaves behind. Form_Load shows one of two outcomes. After a cancel or a
 * stopping failure it shows only a message. Otherwise it sorts source_db's selected tables into
 * the converted and skipped lists and writes a summary heading with the elapsed time. Schedule
 * hands the frmzephtasks dialog a task built from source_db, the target workbook, the append flag
 * and the converted list. Finish and closing the window both end the program.
 */
#include "mysql_to_excel/screens/Form4.h"

#include "common/date_text.h"
#include "common/task_file.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/screens/Form3.h"
#include "mysql_to_excel/screens/frmzephtasks.h"
#include "platform/forms/Application.h"
#include "platform/forms/Runtime.h"

#include <QPainter>
#include <QPainterPath>
#include <filesystem>

namespace {

// Separates the heading, target and elapsed-time lines inside lblFinish's caption.
constexpr char kLineBreak = '\r';

} // namespace

// All coordinates are pixels inside the 64 x 56 image; the transparent fill leaves every part not
// painted see-through.
QImage finish_picture() {
    QImage image(64, 56, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A database drum at the left.
    const QColor drum(40, 90, 160);
    p.setPen(QPen(drum.darker(130), 1.2));
    p.setBrush(drum);
    p.drawRect(QRectF(3, 14, 20, 26));
    // The bottom ellipse (y 35 to 43) rounds the body's base at y 40. The lighter top ellipse (y
    // 10 to 18) is drawn last so it covers the body's top edge at y 14.
    p.drawEllipse(QRectF(3, 35, 20, 8));
    p.setBrush(drum.lighter(150));
    p.drawEllipse(QRectF(3, 10, 20, 8));
    // An arrow into a sheet with a header row and a grid at the right.
    p.setPen(QPen(QColor(245, 160, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(26, 28), QPointF(34, 28));
    QPainterPath head;
    // An open chevron whose tip at x 37 sits just past the shaft's end at x 34; NoBrush keeps it
    // unfilled.
    head.moveTo(32, 23);
    head.lineTo(37, 28);
    head.lineTo(32, 33);
    p.setBrush(Qt::NoBrush);
    p.drawPath(head);
    const QRectF sheet(39, 6, 22, 44);
    p.setPen(QPen(QColor(70, 110, 170), 1.2));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(sheet);
    // The header band is 7 pixels high and inset 0.6 on each side so the sheet's border line stays
    // visible.
    p.fillRect(QRectF(sheet.left() + 0.6, sheet.top() + 0.6, sheet.width() - 1.2, 7),
               QColor(255, 200, 100));
    p.setPen(QPen(QColor(160, 180, 210), 1));
    // Rows 1 to 5 give grid lines at y 19, 25, 31, 37 and 43, all inside the sheet's span of 6 to
    // 50.
    for (int row = 1; row < 6; ++row)
        p.drawLine(QPointF(sheet.left(), sheet.top() + 7 + row * 6),
                   QPointF(sheet.right(), sheet.top() + 7 + row * 6));
    p.drawLine(QPointF(sheet.left() + 11, sheet.top()), QPointF(sheet.left() + 11, sheet.bottom()));
    return image;
}

Form4::Form4() : wizard_screen("Form4", road::mysql_to_excel, 5, "Finished") {}

void Form4::Design() {
    design_frame();
    Image1 = add<forms::Image>("Image1", 480, 1590, 960, 840);
    Image1->SetPicture(finish_picture());
    lblFinish = add_text("lblFinish", "", 1650, 1590, 6600, 870);
    lblConverted = add_text("lblConverted", "Converted Tables:", 480, 2580, 3600, 255);
    lstconverted = add<forms::ListBox>("lstconverted", 480, 2850, 3600, 1500);
    lblSkipped = add_text("lblSkipped", "Skipped Tables:", 4650, 2580, 3600, 255);
    lstSkipped = add<forms::ListBox>("lstSkipped", 4650, 2850, 3600, 1500);
    Check1 = add<forms::CheckBox>("Check1", 480, 4515, 210, 210);
    Label3 = add_text("Label3", "Open Excel Sheet On exit", 750, 4500, 4000, 255);
    label_toggles(*Label3, *Check1);
    cmdtaskschduled = add_button("cmdtaskschduled", "Schedule Conversion", 480, 5040, 2400, 405,
                                 [this] { cmdtaskschduled_Click(); });
    cmdfinish =
        add_button("cmdfinish", "Finish", 6690, 5040, 1575, 405, [this] { cmdfinish_Click(); });
}

void Form4::Form_Load() {
    const Form3& target = Form3_instance();
    // When appending, the workbook is not new, so the open-on-exit option is hidden.
    if (target.is_append) {
        Check1->SetVisible(false);
        Label3->SetVisible(false);
    }
    // After a cancel or a stop, the lists and checkbox are hidden and the method returns early, so
    // strElapsedTime is left unset.
    if (target.is_conversion_canceled || target.is_conversion_stopped) {
        for (forms::Control* hidden : std::initializer_list<forms::Control*>{
                 lblConverted, lblSkipped, lstconverted, lstSkipped, Check1, Label3})
            hidden->SetVisible(false);
        lblFinish->SetCaption(
            target.is_conversion_canceled
                ? "Conversion Canceled! Click 'Finish' to exit Wizard"
                : "Conversion stopped by an error! Click 'Finish' to exit Wizard");
        return;
    }
    forms::DoEvents();
    // Elapsed time is the difference of the export's end and start stamps, formatted by
    // duration_text.
    strElapsedTime = duration_text(export_end - export_start);
    // Each selected table goes into exactly one list by its skipped flag, so the two counts always
    // add up to sel_table_count.
    for (int i = 0; i < source_db.sel_table_count; ++i) {
        const table_rec& table = source_db.sel_tables[static_cast<std::size_t>(i)];
        (table.skipped ? lstSkipped : lstconverted)->AddItem(table.name);
    }
    // The success heading only when every table was written whole.
    const std::string heading = target.had_errors  ? "Conversion finished with errors: "
                                : target.is_append ? " Wizard has successfuly Appended: "
                                                   : "Wizard has successfully converted: ";
    // For example: "Wizard has successfully converted: shop", then "To: out.xls", then "Elapsed
    // Time(hh:mm:ss): 00:01:05".
    lblFinish->SetCaption(heading + source_db.db_name + kLineBreak + "To: " + target_excel_file +
                          kLineBreak + "Elapsed Time(hh:mm:ss): " + strElapsedTime);
    // The count is appended with no space, as in "Skipped Tables:2".
    lblSkipped->SetCaption("Skipped Tables:" + std::to_string(lstSkipped->ListCount()));
    lblConverted->SetCaption("Converted Tables:" + std::to_string(lstconverted->ListCount()));
}

void Form4::cmdfinish_Click() {
    // Check1 is 1 when checked. The path is made absolute before it goes to the shell, and the
    // program ends either way.
    if (Check1->Value() == 1)
        forms::ShellOpen(std::filesystem::absolute(target_excel_file));
    forms::end_program(0);
}

void Form4::cmdtaskschduled_Click() {
    frmzephtasks& dialog = frmzephtasks_instance();
    std::vector<std::string> tables;
    // Only converted tables go into the scheduled task; skipped ones are left out.
    for (int i = 0; i < lstconverted->ListCount(); ++i)
        tables.push_back(lstconverted->List(i));
    // The port goes in as the text the user typed, not the parsed number.
    dialog.task = export_task({source_db.host, source_db.user, source_db.password,
                               source_db.port_as_typed, source_db.db_name},
                              target_excel_file, Form3_instance().is_append, std::move(tables));
    dialog.db_name = source_db.db_name;
    dialog.strElapsedTime = strElapsedTime;
    dialog.Show(forms::ShowMode::Modal);
}

// The cancel flag is ignored, so closing the window always ends the program.
void Form4::Form_Unload(int& cancel) {
    (void)cancel;
    forms::end_program(0);
}

Form4& Form4_instance() {
    // Created on first call and never deleted, so it lives until the program ends.
    static Form4* screen = new Form4;
    return *screen;
}
