/*
 * Runs the conversion screen of the Excel-to-MySQL wizard. Design builds the option controls and
 * the hidden progress widgets. The option buttons enable either the new-name text box or the
 * existing-database list, which is filled from "show databases". Convert checks the choice, copies
 * it into the is_ flags and calls convert_db_structure. That method prepares the database through
 * create_new_db, use_db or overwrite_db, then hands convert_sheets a screen_driver that pumps
 * events, moves both bars, gathers each sheet's row failures into one message and marks sheets
 * converted. Cancel sets the shared conversion_canceled flag that the driver's canceled() returns.
 */
#include "excel_to_mysql/screens/myform4.h"

#include "common/column_order.h"
#include "common/date_text.h"
#include "common/excel_side.h"
#include "common/globals.h"
#include "common/screens/frmMessage.h"
#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_driver.h"
#include "excel_to_mysql/conversion_steps.h"
#include "excel_to_mysql/screens/myform3.h"
#include "excel_to_mysql/screens/myform5.h"
#include "excel_to_mysql/sheet_reading.h"
#include "mysql_client/MYSQL_CONNECTION.h"
#include "mysql_client/MYSQL_RS.h"
#include "platform/forms/Application.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"

#include <stdexcept>

namespace {

// Shown in the database list when nothing is chosen; cmdnext_Click compares the list's text to it,
// so the two must stay identical.
constexpr const char* kPlaceholder = "< Select Mysql DB or type its name >";

} // namespace

// The conversion screen's driver (conversion_driver.h): MySQL failures in the
// message box, the rows' failures of a sheet gathered into one message after
// it, the selected sheets and columns, the rows read from the provider's
// sheet name, the bars and the status label moved, Cancel seen.
class myform4::screen_driver final : public conversion_driver {
public:
    // The driver lives on convert_db_structure's stack, so the screen reference and its per-table
    // state last only for one Convert.
    explicit screen_driver(myform4& screen) : screen_(screen) {}

    // The same call is installed as the Excel recordset's reading pass, so events are also handled
    // while rows are read.
    void process_pending_messages() override { paced_(); }
    void mysql_failed(std::string_view description) override {
        // Between rows_started and table_done a MySQL failure only records the sheet's first
        // reason for the summary; outside that window it is shown at once.
        if (in_rows_)
            note_row_failure(description);
        else
            show_message(std::string(description), button_set::ok, icon::information);
    }
    // A value that cannot be read back as a date is written as its text.
    void other_error(std::string_view) override {}
    void rows_unreadable(std::string_view description) override {
        // Switches the sheet's summary to the "rows could not all be read" wording instead of row
        // counts.
        unreadable_ = true;
        note_row_failure(description);
    }
    bool run_statements() const override { return false; }
    void database_created(std::string_view) override {}
    // Only sheets ticked on the selection screen are converted.
    bool takes_sheet(const sheet_rec& sheet) const override { return sheet.selected; }
    void prepare_sheet(sheet_rec& sheet, int index) override {
        const auto i = static_cast<std::int16_t>(index);
        // The columns are reordered only when load_column_ordinals returns -1; any other result
        // leaves them as they are.
        if (load_column_ordinals(sheet.source_name, i) != -1)
            return;
        try {
            reorder_columns_by_ordinal(i);
        } catch (const std::out_of_range&) {
            // An ordinal outside the sheet: the columns keep their order.
        }
    }
    void sheets_done(int done) override {
        // Percentage of the selected sheets done; for example 2 done of 4 selected gives 50. With
        // no selected sheets the bar shows 100 instead of dividing by zero.
        screen_.prog_value.set(*screen_.prog,
                               source_book.sel_sheet_count > 0
                                   ? static_cast<double>(done) / source_book.sel_sheet_count * 100
                                   : 100);
    }
    bool creates_column(const column_rec& column) const override {
        // A table column is created only for a selected column with both a name and a MySQL type;
        // reads_column requires only the selection.
        return column.selected && !column.name.empty() && !column.mysql_type.empty();
    }
    bool reads_column(const column_rec& column) const override { return column.selected; }
    std::string select_source(std::string_view, const sheet_rec& sheet) const override {
        std::string source = sheet.source_name;
        // The provider's name loses its quotes; for example 'My Sheet$' becomes My Sheet$. The
        // first argument is not used.
        std::erase(source, '\'');
        return source;
    }
    bool table_not_created(std::string_view table, std::string_view description) override {
        // Recorded so that table_done cannot mark this sheet converted.
        table_failed_ = true;
        show_message(table_not_created_text(table, description), button_set::ok, icon::information);
        return true;
    }
    void table_done(sheet_rec& sheet) override {
        // Clearing in_rows_ first makes later MySQL failures show directly. A sheet counts as
        // converted only when its table was created, no row failed and Cancel did not stop its
        // rows.
        in_rows_ = false;
        if (!first_reason_.empty())
            show_message(rows_not_written_message(sheet.name, rows_not_written_, unreadable_,
                                                  first_reason_, rows_changed_),
                         button_set::ok, icon::exclamation);
        sheet.converted = !table_failed_ && first_reason_.empty() && !stopped_;
    }
    void insert_failed(std::int32_t number, std::string_view description) override {
        // Duplicate-key rows are neither counted nor recorded, so they alone never keep a sheet
        // from counting as converted.
        if (number == mysql_client::duplicate_key)
            return;
        ++rows_not_written_;
        note_row_failure(description);
    }
    void row_changed(std::string_view warning) override {
        // A changed row counts for this sheet and also in the run-wide rows_not_written_whole,
        // which convert_db_structure zeroes before the run.
        ++rows_changed_;
        ++rows_not_written_whole;
        note_row_failure(warning);
    }
    bool canceled() override {
        // Cancel during rows marks the sheet stopped so it is not listed as converted; the flag is
        // returned either way.
        if (conversion_canceled && in_rows_)
            stopped_ = true;
        return conversion_canceled;
    }
    void table_started(std::string_view table) override {
        // Resets every per-table field so one sheet's failures and counts never carry into the
        // next.
        table_failed_ = unreadable_ = stopped_ = false;
        rows_not_written_ = rows_changed_ = 0;
        first_reason_.clear();
        screen_.lblStatus->SetCaption("converting table " + std::string(table));
    }
    void rows_started() override {
        in_rows_ = true;
        screen_.fields_value.set(*screen_.fields_prog, 0);
    }
    // Rows are zero-based; with 4 records, row 0 gives 25 and row 3 gives 100. A zero count leaves
    // the bar unchanged.
    void row_done(std::int32_t row, std::int32_t record_count) override {
        if (record_count > 0)
            screen_.fields_value.set(*screen_.fields_prog,
                                     static_cast<double>(row + 1) / record_count * 100);
    }

private:
    void note_row_failure(std::string_view description) {
        // Only the first reason is kept. An empty description becomes "unknown" because table_done
        // tests first_reason_ for emptiness to detect any failure.
        if (first_reason_.empty())
            first_reason_ = description.empty() ? "unknown" : std::string(description);
    }

    myform4& screen_;
    forms::PacedEvents paced_;
    bool in_rows_ = false;
    bool table_failed_ = false;
    bool unreadable_ = false;
    bool stopped_ = false;
    int rows_not_written_ = 0;
    int rows_changed_ = 0;
    std::string first_reason_;
};

myform4::myform4() : wizard_screen("myform4", road::excel_to_mysql, 5, "Conversion Options", 10) {}
myform4::~myform4() = default;

void myform4::Design() {
    design_frame();

    auto label = [this](const char* name, const std::string& text, float left, float top,
                        float width) { return add_text(name, text, left, top, width); };

    optcreatenew = add<forms::OptionButton>("optcreatenew", 375, 1575, 210, 210);
    optcreatenew->Click = [this] { optcreatenew_Click(); };
    Label1 = label("Label1", "Create a new Mysql database", 660, 1545, 3255);
    label_picks(*Label1, *optcreatenew);
    txtDatabaseName = add<forms::TextBox>("txtDatabaseName", 4080, 1500, 3300, 330);
    txtDatabaseName->SetText("db1");

    optAppend = add<forms::OptionButton>("optAppend", 375, 2010, 210, 210);
    optAppend->Click = [this] { optAppend_Click(); };
    label2 = label("label2", "Convert into an existing one", 660, 1980, 3255);
    label_picks(*label2, *optAppend);
    cmbDatabases = add<forms::ComboBox>("cmbDatabases", 4080, 1935, 3300, 330);
    cmbDatabases->SetText(kPlaceholder);
    cmbDatabases->SetEnabled(false);

    chkAppendDb = add<forms::CheckBox>("chkAppendDb", 900, 2445, 210, 210);
    // Both append boxes start ticked and disabled; they take effect only after "Convert into an
    // existing one" enables them.
    chkAppendDb->SetValue(1);
    chkAppendDb->SetEnabled(false);
    lblappend = label("lblappend", "Append to the target MySql database", 1185, 2415, 3735);
    label_toggles(*lblappend, *chkAppendDb);
    lblappend->SetEnabled(false);
    ChkAppendTbl = add<forms::CheckBox>("ChkAppendTbl", 900, 2820, 210, 210);
    ChkAppendTbl->SetValue(1);
    ChkAppendTbl->SetEnabled(false);
    lbloverwrite =
        label("lbloverwrite", "Append to the target table if it's already exist", 1185, 2790, 3735);
    lbloverwrite->SetAutoSize(true);
    lblappend->SetAutoSize(true);
    label_toggles(*lbloverwrite, *ChkAppendTbl);
    lbloverwrite->MouseDown = [this](int button, int shift, float x, float y) {
        lbloverwrite_MouseDown(button, shift, x, y);
    };
    lbloverwrite->SetEnabled(false);

    // Hidden until lbloverwrite is pressed; Form_MouseMove hides it again.
    lblHelp = add<forms::Label>("lblHelp", 5895, 2415, 2640, 2280);
    lblHelp->SetFont(text_font());
    lblHelp->SetWordWrap(true);
    lblHelp->SetBackColor(0xE1FFFF);
    lblHelp->SetForeColor(0x404040);
    lblHelp->SetVisible(false);

    lblStatus = label("lblStatus", "status", 375, 3345, 7980);
    lblStatus->SetFont(text_font(true));
    lblStatus->SetVisible(false);
    lbloverall = label("lbloverall", "Overall  Progress", 375, 3795, 1650);
    lbloverall->SetVisible(false);
    // One meter definition is shared by the overall bar and the row bar.
    const forms::PropertyBag meter = meter_definition();
    prog = add_hosted("Meterlib.Fillmeter", "prog", 2160, 3750, 5535, 375, &meter);
    prog->SetVisible(false);
    lblLoading = label("lblLoading", "Loading data", 375, 4305, 1650);
    lblLoading->SetVisible(false);
    fields_prog = add_hosted("Meterlib.Fillmeter", "fields_prog", 2160, 4260, 5535, 375, &meter);
    fields_prog->SetVisible(false);

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); }, "Convert");
    optcreatenew->SetValue(true);
    prog_value.forget();
    fields_value.forget();
}

void myform4::Form_Activate() {
    // Resetting here lets the append help show again when the screen comes back.
    is_converting = false;
}

void myform4::optcreatenew_Click() {
    txtDatabaseName->SetEnabled(true);
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             cmbDatabases, lblappend, lbloverwrite, chkAppendDb, ChkAppendTbl})
        c->SetEnabled(false);
}

void myform4::optAppend_Click() {
    txtDatabaseName->SetEnabled(false);
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             cmbDatabases, lblappend, lbloverwrite, chkAppendDb, ChkAppendTbl})
        c->SetEnabled(true);
    // The list is rebuilt on every click, and the placeholder is restored so an unchanged choice
    // is still caught by cmdnext_Click.
    cmbDatabases->Clear();
    cmbDatabases->SetText(kPlaceholder);
    // During a conversion this runs between two of its statements; the options
    // no longer change the conversion then.
    const auto databases = mysql_conn()->Execute("show databases");
    // On a query error or a non-zero state the list stays empty apart from the placeholder. The
    // loop stops at RecordCount or EOF, whichever comes first, and a null name becomes an empty
    // entry.
    if (mysql_conn()->Error().Number() == 0 && databases->state() == 0) {
        const std::int32_t count = databases->RecordCount();
        for (std::int32_t r = 0; r < count && !databases->EOF_(); ++r) {
            const auto value = databases->Fields(0).Value();
            cmbDatabases->AddItem(value.is_null() ? "" : value.to_text());
            databases->MoveNext();
        }
    }
    cmbDatabases->SetFocus();
}

void myform4::lbloverwrite_MouseDown(int, int, float, float) {
    // Once Convert is pressed, the help stays hidden until the next activation.
    if (is_converting)
        return;
    lblHelp->SetCaption(append_help_text);
    lblHelp->SetVisible(true);
}

void myform4::Form_MouseMove(int, int, float, float) {
    if (IsLoaded())
        lblHelp->SetVisible(false);
}

void myform4::get_conversion_option() {
    is_create_db = optcreatenew->Value();
    // The drop flags change only while the existing-database boxes are enabled; otherwise they
    // keep their earlier values. An unticked box means drop; for example unticking the table box
    // sets is_drop_tbl.
    if (chkAppendDb->Enabled()) {
        is_drop_db = chkAppendDb->Value() == 0;
        is_drop_tbl = ChkAppendTbl->Value() == 0;
    }
}

void myform4::cmdnext_Click() {
    forms::DoEvents();
    is_converting = true;
    // is_converting is already true here, so the help label stays suppressed even when this check
    // returns.
    if (!optcreatenew->Value() && cmbDatabases->Text() == kPlaceholder) {
        show_message("Please select a database from the list or type it.", button_set::ok,
                     icon::exclamation);
        return;
    }
    get_conversion_option();
    convert_db_structure();
}

void myform4::convert_db_structure() {
    prog_value.set(*prog, 0);
    screen_driver driver(*this);
    mysql_client::MYSQL_CONNECTION& conn = *mysql_conn();
    bool ready = false;
    // Create new uses the typed name; an existing database with append ticked uses use_db;
    // unticked uses overwrite_db.
    if (is_create_db)
        ready = create_new_db(driver, conn, txtDatabaseName->Text());
    else if (!is_drop_db)
        ready = use_db(driver, conn, cmbDatabases->Text());
    else
        ready = overwrite_db(driver, conn, cmbDatabases->Text());
    // On failure the buttons stay enabled and the progress widgets stay hidden, so the user can
    // change options and retry.
    if (!ready)
        return;
    target_db_name = optcreatenew->Value() ? txtDatabaseName->Text() : cmbDatabases->Text();

    // Only Back and Convert are disabled, so Cancel can still set conversion_canceled during the
    // run.
    cmdback->SetEnabled(false);
    cmdnext->SetEnabled(false);
    SetMousePointer(forms::kHourglass);
    for (forms::Control* c : std::initializer_list<forms::Control*>{prog, fields_prog, lblStatus,
                                                                    lbloverall, lblLoading})
        c->SetVisible(true);
    // Paired with conversion_end to give the finish screen's elapsed time.
    conversion_start = now_date();
    rows_not_written_whole = 0;
    open_excel_connection();
    // Captures the stack driver by reference, so the callback is only valid while this call runs.
    excel_recordset->SetReadingPass([&driver] { driver.process_pending_messages(); });
    convert_sheets(driver, conn, *excel_connection, *excel_recordset, source_book, is_drop_tbl);
    if (!IsLoaded())
        return; // Finish ended the program meanwhile
    lblStatus->SetCaption("End");
    SetMousePointer(forms::kDefaultPointer);
    conversion_end = now_date();
    // Both connections are closed before the finish screen is shown.
    close_mysql_connection();
    close_excel_connection();
    myform5_instance().Show();
    Hide();
}

void myform4::open_excel_connection() {
    const workbook_connection settings =
        workbook_connection_for(workbook_site::screen_connection, source_book.file_path);
    excel_connection = std::make_unique<oledb::Connection>();
    excel_recordset = std::make_unique<oledb::Recordset>();
    try {
        excel_connection->Provider(settings.provider);
        excel_connection->Properties("Extended Properties").Value = settings.extended_properties;
        excel_connection->ConnectionString(settings.connection_text);
        // If anything here fails, the connection stays unopened and the sheets' row reads then
        // report them unreadable.
        excel_connection->Open("", "", "", -1);
    } catch (const oledb::OledbError&) {
        // Every sheet's rows then say that they cannot be read.
    }
}

void myform4::close_excel_connection() {
    // The recordset is released before its connection, and Close is called only when State is
    // non-zero.
    excel_recordset.reset();
    if (excel_connection && excel_connection->State() != 0)
        excel_connection->Close();
    excel_connection.reset();
}

void myform4::close_mysql_connection() {
    mysql_conn()->CloseConnection();
    release_mysql_conn();
}

void myform4::cmdback_Click() {
    myform3_instance().Show();
    Hide();
}

void myform4::cmdcancel_Click() {
    if (!confirm_stop())
        return;
    // The running convert_sheets sees the flag through the driver's canceled(), and the finish
    // screen shows the canceled heading.
    conversion_canceled = true;
    SetMousePointer(forms::kDefaultPointer);
    myform5_instance().Show();
    Hide();
}

myform4& myform4_instance() {
    // Created on first call and kept for the program's life.
    static myform4* screen = new myform4;
    return *screen;
}
