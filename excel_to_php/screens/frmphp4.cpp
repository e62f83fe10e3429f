/*
 * Runs the PHP road's conversion screen. Design lays out the name and file fields, the two append
 * checkboxes and progress controls that start hidden. Convert checks the fields, copies them into
 * php_settings and calls convert, which loads them into the program's generator and writes the
 * script through screen_driver. The driver shows the progress controls once the script is open,
 * moves the sheet and row bars, keeps the first unreadable-rows reason of each sheet and reports
 * it when the sheet ends. Cancel sets conversion_canceled, which the driver's canceled hook passes
 * to the writer, and moves on to the finish screen.
 */
#include "excel_to_php/screens/frmphp4.h"

#include "common/date_text.h"
#include "common/excel_side.h"
#include "common/screens/frmMessage.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_sql.h"
#include "excel_to_mysql/sheet_reading.h"
#include "excel_to_php/excel2php.h"
#include "excel_to_php/php_script.h"
#include "platform/forms/Application.h"

#include <exception>

// Joins the writer's reason with script_left_text's account of the file, for example "The PHP
// script could not be written: <reason>; the previous PHP script '<path>' is left as it was".
std::string script_failure_message(const std::string& reason, const std::string& path) {
    return "The PHP script could not be written: " + reason + "; " + script_left_text(path);
}

// The PHP screen's driver (php_script.h): paced passes over the pending
// messages, Cancel, the status label and the sheet bar.
class frmphp4::screen_driver final : public php_script_driver {
public:
    explicit screen_driver(frmphp4& screen) : screen_(screen) {}

    // Set by script_started; convert reads it to tell apart a run that never reached that point,
    // which leaves the screen as it was.
    bool started = false;
    // Why the rows of the sheet being written could not be read, if so.
    std::string unreadable;

    // Locks Next and Back for the run, stamps conversion_start and starts both bars at zero.
    void script_started() override {
        started = true;
        conversion_start = now_date();
        screen_.cmdnext->SetEnabled(false);
        screen_.cmdback->SetEnabled(false);
        screen_.SetMousePointer(forms::kHourglass);
        for (forms::Control* c : std::initializer_list<forms::Control*>{
                 screen_.lblLoading, screen_.lblStatus, screen_.lbloverall, screen_.pstructure,
                 screen_.pdata})
            c->SetVisible(true);
        screen_.structure_value.set(*screen_.pstructure, 0);
        screen_.data_value.set(*screen_.pdata, 0);
    }
    void process_pending_messages() override { paced_(); }
    bool canceled() override { return conversion_canceled; }
    void row_progress(double percent) override { screen_.data_value.set(*screen_.pdata, percent); }
    // Only the first reason for a sheet is kept; sheet_written reports it and then clears it.
    void rows_unreadable(std::string_view reason) override {
        if (unreadable.empty())
            unreadable = reason;
    }
    void sheet_started(const sheet_rec& sheet) override {
        screen_.lblStatus->SetCaption("converting tabel : " + sheet.name);
    }
    // The structure bar shows the share of selected sheets done, so 2 done of 4 gives 50; with no
    // sheet selected it shows 100 instead of dividing by zero.
    void sheet_written(sheet_rec& sheet, int done) override {
        paced_();
        screen_.structure_value.set(*screen_.pstructure, source_book.sel_sheet_count > 0
                                                             ? static_cast<double>(done) /
                                                                   source_book.sel_sheet_count * 100
                                                             : 100);
        // A sheet counts as converted only when no row reading failed during its rows; the reason
        // is cleared so it cannot mark the next sheet.
        sheet.converted = unreadable.empty();
        if (!unreadable.empty())
            show_message(rows_not_written_message(sheet.name, 0, true, unreadable), button_set::ok,
                         icon::exclamation);
        unreadable.clear();
    }
    // The user has been told of every sheet not converted whole, and a script
    // canceled on the way still holds what was written before.
    bool replaces_script() override { return true; }

private:
    frmphp4& screen_;
    forms::PacedEvents paced_;
};

frmphp4::frmphp4() : wizard_screen("frmphp4", road::excel_to_mysql, 4, "PHP script", 11) {}

void frmphp4::Design() {
    design_frame();

    // Every label defaults to one line's height; the explanation label passes a taller one.
    auto label = [this](const char* name, const std::string& text, float left, float top,
                        float width, float height = 285) {
        return add_text(name, text, left, top, width, height);
    };

    Label2[0] = label("Label2(0)", "MySQL Database Name", 375, 1545, 2250);
    txtMySQL = add<forms::TextBox>("txtMySQL", 2700, 1500, 3300, 330);
    Label2[1] = label("Label2(1)",
                      "You should upload this script to your server and run it once to import "
                      "the excel file into your MySQL DB...",
                      375, 1935, 7980, 510);
    Label2[1]->SetFont(text_font(true));
    Label2[2] = label("Label2(2)", "Destination PHP Script", 375, 2550, 2250);
    txtPHP = add<forms::TextBox>("txtPHP", 2700, 2505, 4260, 330);
    txtPHP->SetEnabled(false);
    cmdbrowse =
        add_button("cmdbrowse", "Browse ...", 7080, 2475, 1215, 390, [this] { cmdbrowse_Click(); });

    chkAppendDb = add<forms::CheckBox>("chkAppendDb", 375, 3030, 210, 210);
    chkAppendDb->SetValue(1);
    lblDb = label("lblDb", "Append to the target database if it's already exist", 660, 3000, 6000);
    label_toggles(*lblDb, *chkAppendDb);
    ChkAppendTbl = add<forms::CheckBox>("ChkAppendTbl", 375, 3375, 210, 210);
    ChkAppendTbl->SetValue(1);
    lblTb = label("lblTb", "Append to the target table if it's already exist", 660, 3345, 6000);
    label_toggles(*lblTb, *ChkAppendTbl);

    lblStatus = label("lblStatus", "status", 375, 3765, 7980);
    lblStatus->SetFont(text_font(true));
    lbloverall = label("lbloverall", "Overall  Progress", 375, 4170, 1650);
    const forms::PropertyBag meter = meter_definition();
    pstructure = add_hosted("Meterlib.Fillmeter", "pstructure", 2160, 4125, 5535, 375, &meter);
    lblLoading = label("lblLoading", "Loading data", 375, 4575, 1650);
    pdata = add_hosted("Meterlib.Fillmeter", "pdata", 2160, 4530, 5535, 375, &meter);
    // The progress controls stay hidden until script_started shows them, so a screen that never
    // converts shows none.
    for (forms::Control* c : std::initializer_list<forms::Control*>{lblStatus, lbloverall,
                                                                    pstructure, lblLoading, pdata})
        c->SetVisible(false);
    structure_value.forget();
    data_value.forget();

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); }, "Convert");
}

void frmphp4::cmdbrowse_Click() {
    com.Filter = "php file|*.php";
    com.ShowSave();
    txtPHP->SetText(com.FileName);
}

void frmphp4::cmdnext_Click() {
    // A name of blanks only would be written as no name at all.
    if (trim_blanks(txtMySQL->Text()).empty()) {
        show_message("please type the target MySQL database name", button_set::ok,
                     icon::information);
        return;
    }
    if (txtPHP->Text().empty()) {
        show_message("please select destination php script", button_set::ok, icon::information);
        return;
    }
    // The stored name is the trimmed one, so the check above and the script agree.
    php_settings.db = trim_blanks(txtMySQL->Text());
    target_db_name = php_settings.db;
    php_settings.php_file = txtPHP->Text();
    php_settings.is_append_db = chkAppendDb->Value() == 1;
    php_settings.is_append_tbl = ChkAppendTbl->Value() == 1;
    // A failed or never-started conversion keeps the user on this screen.
    if (!convert())
        return;
    registered_screen(shared_screen::excel_finish).Show();
    Hide();
}

bool frmphp4::convert() {
    excel2php& generator = php_engine();
    // Assigning through the base reference replaces only the generator's script settings part and
    // leaves the rest of its state.
    static_cast<php_script_settings&>(generator) = php_settings;
    screen_driver driver(*this);
    bool written = true;
    try {
        // written records only whether this threw; because replaces_script returns true, a run
        // that ends normally puts the script in place.
        write_php_script(generator, driver);
    } catch (const std::exception& e) {
        written = false;
        show_message(script_failure_message(e.what(), generator.php_file), button_set::ok,
                     icon::exclamation);
    }
    // Without the started flag the failure came before script_started, so the controls were never
    // locked or shown and nothing needs undoing.
    if (!driver.started)
        return false;
    if (!IsLoaded())
        return written; // Finish ended the program meanwhile
    // After a failure the label goes back to its idle "status" text.
    lblStatus->SetCaption(written ? "Done" : "status");
    SetMousePointer(forms::kDefaultPointer);
    conversion_end = now_date();
    // After a failure the screen is ready for another Convert.
    cmdnext->SetEnabled(!written);
    cmdback->SetEnabled(!written);
    return written;
}

void frmphp4::cmdback_Click() {
    registered_screen(shared_screen::excel_columns).Show();
    Hide();
}

void frmphp4::cmdcancel_Click() {
    if (!confirm_stop())
        return;
    // The driver's canceled hook returns this flag, so a running write stops its rows and its
    // sheet loop at the next check and still closes the script.
    conversion_canceled = true;
    SetMousePointer(forms::kDefaultPointer);
    registered_screen(shared_screen::excel_finish).Show();
    Hide();
}

frmphp4& frmphp4_instance() {
    // Created on the first call and kept for the rest of the program.
    static frmphp4* screen = new frmphp4;
    return *screen;
}
