#pragma once

#include "common/screens/progress_meter.h"
#include "common/screens/wizard_screen.h"
#include "mysql_to_excel/export_steps.h"
#include "platform/forms/CommonDialog.h"

#include <cstdint>
#include <memory>
#include <string>

namespace oledb {
class Connection;
}

// The target-workbook screen of the MySQL-to-Excel wizard: the user picks a
// new workbook or one to append to, and Convert runs the export of
// source_db's selected tables (export_steps.h) at the desktop: a new workbook
// starts as a copy of the template, every connection is Jet, notices and
// failures go to the message box, two progress bars and a status label follow
// the work, an existing sheet asks Skip / Overwrite, and Cancel stops it. The
// finish screen (Form4) follows.
class Form3 : public wizard_screen {
public:
    Form3();
    ~Form3() override;

    // The export appended to an existing workbook.
    bool is_append = false;
    // The user canceled (Cancel, or Cancel in the sheet-exists question).
    bool is_conversion_canceled = false;
    // The export stopped at a failure after it had created a sheet.
    bool is_conversion_stopped = false;
    // A table was passed over after a failure (its sheet refused, its rows not
    // read or not written): the export did not write every table whole.
    bool had_errors = false;
    // The connection that creates the sheets and the one of a sheet's row
    // copy, while the export holds them; nullptr otherwise.
    oledb::Connection* mycon() const;
    oledb::Connection* mcon() const;

    forms::OptionButton* Option1 = nullptr;
    forms::Label* Label1 = nullptr;
    forms::TextBox* Text1 = nullptr;
    forms::HostedSite* cmdbrowse = nullptr;
    forms::OptionButton* Option2 = nullptr;
    forms::Label* label2 = nullptr;
    forms::TextBox* Text2 = nullptr;
    forms::HostedSite* browse2 = nullptr;
    forms::CheckBox* Check_format = nullptr;
    forms::Label* Label3 = nullptr;
    forms::Label* lbloverall = nullptr;
    forms::HostedSite* prog = nullptr;
    forms::Label* lblLoading = nullptr;
    forms::HostedSite* fields_prog = nullptr;
    forms::Label* lblStatus = nullptr;
    forms::CommonDialog com;

    void Option1_Click();
    void Option2_Click();
    void cmdbrowse_Click();
    void browse2_Click();
    void cmdback_Click();
    void cmdnext_Click();
    // Cancel: asks whether to stop (confirm_stop); Yes stops the export and
    // shows the finish screen.
    void cmdcancel_Click() override;

    // The export of source_db's selected tables into target_excel_file through
    // the shared steps (export_steps.h: populate_table, remove_blanksheets,
    // format_myexcel_sheet) with the screen's driver; true when it reached its
    // end.
    bool create_my_new_excel_file();
    // source_db.unskipped_tables: copies of the selected tables not skipped.
    void popuUnsKippedTblArray_populate();

protected:
    void Design() override;
    void Form_Load() override;

private:
    class screen_driver;

    bool excel_open() const;
    bool mycon_open() const;
    bool mcon_open() const;
    // Shows a bar at 0.
    void reset_bar(forms::HostedSite& bar, meter_value& shown);
    // Closes and releases what the session holds: the row copy's recordset
    // before mcon, mycon, the automation's workbook and application.
    void close_session();
    // What Convert changes before the export starts.
    struct before_convert {
        std::string target;
        bool append;
        bool format;
    };
    // Puts the screen and the export's state back as they were before Convert.
    void restore_after_failed_start(const before_convert& before);

    // Format the sheets after the copy.
    bool do_format = false;
    // The export is running.
    bool converting = false;
    // "Skip All" or "Overwrite All" was chosen.
    bool skip_all = false;
    bool overwrite_all = false;
    meter_value prog_shown_;
    meter_value fields_prog_shown_;
    // The export's target and what it holds open (never null).
    std::unique_ptr<export_session> session_;
    std::unique_ptr<screen_driver> driver_;
};

// The wizard's target-workbook screen.
Form3& Form3_instance();
