/*
 * The target-workbook screen of the wizard: the user picks a new workbook or one to append to, and
 * Convert checks that choice, fills a fresh export_session with the settings and runs
 * export_tables through screen_driver. screen_driver asks the user about sheets that exist and
 * about failures, moves the overall and row progress meters, and counts the sheets each table
 * creates so that formatting covers only those tables. A start that fails before any sheet is made
 * restores the settings and keeps the screen open; any other end goes on to the summary screen
 * (Form4). Cancel closes the session's recordset, connections and automation objects and discards
 * the unfinished workbook.
 */
#include "mysql_to_excel/screens/Form3.h"

#include "common/date_text.h"
#include "common/screens/frmMessage.h"
#include "common/screens/progress_meter.h"
#include "mysql_to_excel/database_rec.h"
#include "mysql_to_excel/export_driver.h"
#include "mysql_to_excel/export_plan.h"
#include "mysql_to_excel/screens/Form4.h"
#include "mysql_to_excel/screens/form2a.h"
#include "platform/excel/Automation.h"
#include "platform/forms/Application.h"
#include "platform/forms/FileSystem.h"
#include "platform/oledb/Connection.h"
#include "platform/oledb/ConnectionString.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"
#include "platform/workbook/safe_save.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr std::int32_t kHelpContext = 5;
constexpr const char* kMeterType = "Meterlib.Fillmeter";
constexpr const char* kExcelFilter = "Excel Files(*.xls)|*.xls";
// The blank binary workbook copied for a new target whose path names no open XML workbook.
constexpr const char* kTemplate = "emptyexcelsheet.xls";

// Parts of a path that name a workbook of the open XML format, which the
// automation makes: a copy of the template would be a binary workbook under
// that name.
constexpr std::array<std::string_view, 4> kXmlWorkbookParts{"xlsx", "xlsm", "xltx", "xltm"};

// The parts match anywhere in the path, folder names included.
bool names_xml_workbook(const std::string& path) {
    return std::any_of(kXmlWorkbookParts.begin(), kXmlWorkbookParts.end(),
                       [&](std::string_view part) { return path.find(part) != std::string::npos; });
}

} // namespace

// The export screen's side of the export (export_driver.h): a template copy,
// Jet always, the message box, the sheet-exists question with Skip All and
// Overwrite All, the progress bars and Cancel. A table passed over after a
// failure counts as skipped; the formatting gives each created sheet its own
// table's columns.
class Form3::screen_driver : public export_driver {
public:
    explicit screen_driver(Form3& screen) : screen_(screen) {}

    // A fresh export: no answer given yet, no sheet created.
    void reset() {
        last_answer_ = answer::none;
        current_ = 0;
        // One counter per selected table, without the spare entry that sel_tables has.
        created_.assign(static_cast<std::size_t>(source_db.sel_table_count), 0);
        formatted_.clear();
    }

    void process_pending_messages() override { pending_messages_(); }
    // Cancel sets this flag, which the export reads through this call.
    bool canceled() override { return screen_.is_conversion_canceled; }

    void make_new_workbook(const std::string& path) override {
        // Example: "C:/out/data.xlsx" is made through automation, while "C:/out/data.xls" is a
        // copy of the template.
        if (names_xml_workbook(path)) {
            excel::Application excel_app;
            excel::Workbook& excel_book = excel_app.GetWorkbooks().Add();
            excel_book.SaveAs(path);
            excel_book.Close();
            excel_app.Quit();
            return;
        }
        const std::filesystem::path blank = forms::shipped_file(kTemplate);
        // A missing template throws runtime_error instead of making an empty file.
        if (!forms::FileExists(blank))
            throw std::runtime_error("The template workbook '" + blank.string() +
                                     "' is missing; reinstall the program.");
        forms::CopyFile(blank, path, true);
    }
    // Jet with "Excel 8.0" is used for every path, including an open XML workbook made through
    // automation.
    void choose_provider(oledb::Connection& connection, const std::string&) const override {
        connection.Provider(oledb::kJetProvider);
        connection.Properties("Extended Properties").Value = "Excel 8.0";
    }
    // A formatted workbook is saved with SaveAs to its own path; alerts are turned off for that
    // call so Excel does not ask whether to replace the file, and turned on again after it.
    void save_workbook(excel::Workbook& book, const std::string& path, bool formatted) override {
        book.SetCheckCompatibility(false);
        if (!formatted) {
            book.Save();
            return;
        }
        excel::Application& excel_app = book.GetApplication();
        excel_app.SetDisplayAlerts(false);
        book.SaveAs(path);
        excel_app.SetDisplayAlerts(true);
    }

    void notice(std::string_view text) override {
        screen_.ask(std::string(text), button_set::ok, icon::information);
    }

    // Example: table A's sheet 1 exists and the user answers Skip, so A is skipped; table B's
    // sheet 1 is asked about again. When the export's first existing sheet is sheet 2 of a table,
    // the question is asked because no answer was given yet.
    existing_sheet sheet_exists(std::size_t table_index, std::int32_t k,
                                std::string_view) override {
        if (screen_.skip_all) {
            process_pending_messages();
            return existing_sheet::skip_table;
        }
        if (screen_.overwrite_all)
            return existing_sheet::overwrite;
        // Asked at the first sheet of a table, and at the export's first
        // existing sheet whatever its place; a later sheet of the table takes
        // the last answer again.
        if (k == 1 || last_answer_ == answer::none)
            last_answer_ = screen_.ask("Table '" + source_db.sel_tables[table_index].name +
                                           "' already exists.",
                                       button_set::skip_overwrite, icon::question);
        // Skip All and Overwrite All set the screen flags, so later tables take the early returns
        // above without asking.
        switch (last_answer_) {
        case answer::skip_all:
            screen_.skip_all = true;
            [[fallthrough]];
        case answer::skip:
            process_pending_messages();
            return existing_sheet::skip_table;
        case answer::overwrite_all:
            screen_.overwrite_all = true;
            [[fallthrough]];
        case answer::overwrite:
            process_pending_messages();
            return existing_sheet::overwrite;
        default:
            // Cancel, or the question closed by its frame.
            screen_.is_conversion_canceled = true;
            return existing_sheet::stop;
        }
    }

    bool refused_text_is_existing_sheet() const override { return false; }

    // A generic failure on a workbook that another program holds is reported as in use. Read-only
    // and generic failures stop the export (false); any other failure is shown, passes over the
    // current table when it came in the table loop, and lets the export go on (true).
    bool export_failed(const export_failure& failure, bool in_table_loop) override {
        std::string text = failure.description;
        if (failure.number == oledb::kGenericFailure &&
            workbook::workbook_in_use(target_excel_file))
            text = file_in_use_record(target_excel_file);
        if (failure.number == oledb::kReadOnly || failure.number == oledb::kGenericFailure) {
            screen_.ask(text, button_set::ok, icon::information);
            return false;
        }
        screen_.ask(text, button_set::ok, icon::exclamation);
        if (in_table_loop)
            pass_over_table();
        return true;
    }
    bool query_failed(const export_failure& failure) override {
        // Shown with "error: " in front; the table is passed over and the export goes on.
        screen_.ask("error: " + failure.description, button_set::ok, icon::information);
        pass_over_table();
        return true;
    }
    bool copy_failed(const export_failure& failure) override {
        screen_.ask(failure.description, button_set::ok, icon::exclamation);
        pass_over_table();
        return true;
    }
    // Removal failures are shown but never stop the export; the icon is information for a sheet
    // that is not there and exclamation otherwise.
    bool removal_failed(removal_failure kind, std::string_view text) override {
        screen_.ask(std::string(text), button_set::ok,
                    kind == removal_failure::no_such_sheet ? icon::information : icon::exclamation);
        return true;
    }
    // Formatting failures are not shown and do not stop the export.
    bool format_failed(const export_failure&) override { return true; }

    // Filled by formatting_started; empty before it.
    std::span<const table_rec> formatted_tables() const override { return formatted_; }

    void export_started() override {
        forms::DoEvents();
        screen_.SetMousePointer(forms::kHourglass);
        // The start time, shown with the end time by the summary screen.
        export_start = now_date();
        screen_.reset_bar(*screen_.prog, screen_.prog_shown_);
        screen_.prog->SetVisible(true);
        screen_.lblLoading->SetVisible(true);
        screen_.lbloverall->SetVisible(true);
        screen_.converting = true;
    }
    // Kept for sheet_started and pass_over_table, which get no table index.
    void table_started(std::size_t table_index) override { current_ = table_index; }
    void sheet_started(std::string_view table) override {
        ++created_.at(current_);
        screen_.lblStatus->SetVisible(true);
        screen_.lblStatus->SetCaption("Converting Table: " + std::string(table));
    }
    void sheet_done(std::size_t table_index, std::int32_t k, std::int32_t nsheets) override {
        const double i = static_cast<double>(table_index);
        // Example: with 4 selected tables, sheet 2 of 4 of the table at index 1 gives (1 + 2/4) *
        // 100 / 4 = 37.5 percent.
        screen_.prog_shown_.set(*screen_.prog, (i + static_cast<double>(k) / nsheets) * 100.0 /
                                                   source_db.sel_table_count);
    }
    void rows_started() override {
        screen_.reset_bar(*screen_.fields_prog, screen_.fields_prog_shown_);
        screen_.fields_prog->SetVisible(true);
    }
    void row_done(std::int64_t written, std::int32_t record_count) override {
        // The row meter runs over the current sheet's records; it is reset for each sheet in
        // rows_started.
        screen_.fields_prog_shown_.set(*screen_.fields_prog,
                                       static_cast<double>(written) * 100.0 / record_count);
    }
    void tables_done() override {
        forms::DoEvents();
        screen_.fields_prog->SetVisible(false);
        screen_.lblLoading->SetVisible(false);
        screen_.reset_bar(*screen_.prog, screen_.prog_shown_);
        screen_.prog->SetVisible(true);
        screen_.lblStatus->SetCaption("please wait ... ");
        forms::DoEvents();
        // Builds source_db.unskipped_tables now that every table has been tried.
        screen_.popuUnsKippedTblArray_populate();
    }
    void removing_sheet() override {
        screen_.lblStatus->SetCaption("please wait..");
        screen_.prog->SetVisible(true);
    }
    void formatting_started() override {
        screen_.lblStatus->SetCaption("Formatting workbook ... ");
        // Example: created_ of {2, 0, 1} gives formatted_ two tables, the first with nsheets 2 and
        // the third with nsheets 1; the second made no sheet and is left out.
        for (std::size_t i = 0; i < created_.size(); ++i) {
            if (created_[i] == 0)
                continue;
            formatted_.push_back(source_db.sel_tables[i]);
            formatted_.back().nsheets = created_[i];
        }
        screen_.reset_bar(*screen_.prog, screen_.prog_shown_);
        screen_.prog->SetVisible(true);
    }
    void sheet_formatted(long s) override {
        // s is counted against all selected tables, not only those in formatted_.
        screen_.prog_shown_.set(*screen_.prog,
                                static_cast<double>(s) * 100.0 / source_db.sel_table_count);
    }
    void export_finished() override {
        screen_.lblStatus->SetCaption("Done");
        export_end = now_date();
        screen_.SetMousePointer(forms::kDefaultPointer);
        screen_.converting = false;
    }

private:
    // The table under way is passed over after a failure: it counts as skipped,
    // and the export as one with errors.
    void pass_over_table() {
        // The skipped flag keeps this table out of unskipped_tables, and had_errors marks the
        // export as one with errors.
        source_db.sel_tables.at(current_).skipped = true;
        screen_.had_errors = true;
    }

    Form3& screen_;
    forms::PacedEvents pending_messages_;
    answer last_answer_ = answer::none;
    std::size_t current_ = 0;
    // Sheets created of each selected table.
    std::vector<std::int32_t> created_;
    // The tables that created sheets, each with as many as it created.
    std::vector<table_rec> formatted_;
};

Form3::Form3()
    : wizard_screen("Form3", road::mysql_to_excel, 4, "Target workbook", kHelpContext),
      session_(std::make_unique<export_session>()),
      driver_(std::make_unique<screen_driver>(*this)) {}

Form3::~Form3() = default;

oledb::Connection* Form3::mycon() const {
    return session_->mycon.get();
}

oledb::Connection* Form3::mcon() const {
    return session_->mcon.get();
}

// "Open" here means the object is held, not that it is connected.
bool Form3::excel_open() const {
    return session_->excel_book != nullptr;
}

bool Form3::mycon_open() const {
    return session_->mycon != nullptr;
}

bool Form3::mcon_open() const {
    return session_->mcon != nullptr;
}

void Form3::Design() {
    design_frame();
    Option1 = add<forms::OptionButton>("Option1", 480, 1650, 210, 210);
    Option1->Click = [this] { Option1_Click(); };
    Label1 = add_text("Label1", "Create a new Excel File     ", 750, 1620, 5000, 255);
    label_picks(*Label1, *Option1);
    Text1 = add<forms::TextBox>("Text1", 750, 1935, 5685, 315);
    cmdbrowse =
        add_button("cmdbrowse", "Browse ...", 6600, 1890, 1575, 405, [this] { cmdbrowse_Click(); });

    Option2 = add<forms::OptionButton>("Option2", 480, 2445, 210, 210);
    Option2->Click = [this] { Option2_Click(); };
    label2 = add_text("label2", "Append to an existing Excel  File", 750, 2415, 5000, 255);
    label_picks(*label2, *Option2);
    Text2 = add<forms::TextBox>("Text2", 750, 2730, 5685, 315);
    browse2 =
        add_button("browse2", "Browse ...", 6600, 2685, 1575, 405, [this] { browse2_Click(); });
    Check_format = add<forms::CheckBox>("Check_format", 750, 3150, 210, 210);
    // Checked by default; it is used only when appending, since a new workbook is always
    // formatted.
    Check_format->SetValue(1);
    Label3 = add_text("Label3", "Format  appended sheets ", 1020, 3135, 4000, 255);
    label_toggles(*Label3, *Check_format);

    const forms::PropertyBag meter = meter_definition();
    lbloverall = add_text("lbloverall", "Overall  progress", 750, 3630, 1800, 255);
    prog = add_hosted(kMeterType, "prog", 2640, 3570, 5535, 375, &meter);
    lblLoading = add_text("lblLoading", "Loading data", 750, 4095, 1800, 255);
    fields_prog = add_hosted(kMeterType, "fields_prog", 2640, 4035, 5535, 375, &meter);
    lblStatus = add_text("lblStatus", "Status", 750, 4560, 7425, 255);
    // The progress controls stay hidden until the export starts.
    for (forms::Control* hidden : std::initializer_list<forms::Control*>{
             lbloverall, prog, lblLoading, fields_prog, lblStatus})
        hidden->SetVisible(false);

    add_step_buttons([this] { cmdback_Click(); }, [this] { cmdnext_Click(); }, "Convert");

    // Sets the default choice and applies its enabled controls.
    Option1->SetValue(true);
    Option1_Click();
}

void Form3::Form_Load() {
    // The default target is the user's home folder, with the database name as the file name.
    Text1->SetText(QDir::homePath().toStdString() + "/" + source_db.db_name + ".xls");
    session_->sheets_created = 0;
    skip_all = false;
    overwrite_all = false;
    converting = false;
}

void Form3::Option1_Click() {
    browse2->SetEnabled(false);
    Text2->SetEnabled(false);
    Check_format->SetEnabled(false);
    cmdbrowse->SetEnabled(true);
    Text1->SetEnabled(true);
}

void Form3::Option2_Click() {
    browse2->SetEnabled(true);
    Text2->SetEnabled(true);
    Check_format->SetEnabled(true);
    cmdbrowse->SetEnabled(false);
    Text1->SetEnabled(false);
}

void Form3::cmdbrowse_Click() {
    com.Filter = kExcelFilter;
    com.FileName = source_db.db_name + ".xls";
    if (com.ShowSave())
        Text1->SetText(com.FileName);
}

void Form3::browse2_Click() {
    com.Filter = kExcelFilter;
    if (com.ShowOpen())
        Text2->SetText(com.FileName);
}

void Form3::cmdback_Click() {
    form2a_instance().Show();
    Hide();
}

void Form3::cmdnext_Click() {
    forms::DoEvents();
    // Saves the settings, so a start that fails can put them back.
    const before_convert before{target_excel_file, is_append, do_format};
    if (Option1->Value()) {
        const std::string path = Text1->Text();
        if (path.empty()) {
            ask("please enter a valid excel file name", button_set::ok, icon::information);
            return;
        }
        if (forms::FileExists(path)) {
            if (ask(path + "  already exists, do you want to overwrite it?", button_set::yes_no,
                    icon::question) != answer::yes)
                return;
            // The new workbook replaces it when the export reached its end.
            if (workbook::workbook_in_use(path)) {
                ask(file_in_use_record(path), button_set::ok, icon::information);
                return;
            }
        }
        target_excel_file = path;
        // A new workbook is always formatted; Check_format applies only to appending.
        do_format = true;
        is_append = false;
    } else {
        const std::string path = Text2->Text();
        if (path.empty() || !forms::FileExists(path)) {
            ask("please select an existing excel file", button_set::ok, icon::information);
            return;
        }
        target_excel_file = path;
        do_format = Check_format->Value() == 1;
        is_append = true;
    }
    // Both buttons stay disabled after the export; only restore_after_failed_start enables them
    // again.
    cmdback->SetEnabled(false);
    cmdnext->SetEnabled(false);
    if (!create_my_new_excel_file()) {
        SetMousePointer(forms::kDefaultPointer);
        converting = false;
        // A failure that made no sheet and was not canceled returns to this screen. Any other
        // failure goes to the summary, marked stopped unless it was canceled; a cancel therefore
        // reaches Form4 with is_conversion_stopped false.
        if (!is_conversion_canceled && session_->sheets_created == 0) {
            restore_after_failed_start(before);
            return;
        }
        is_conversion_stopped = !is_conversion_canceled;
    }
    Hide();
    Form4_instance().Show();
}

bool Form3::create_my_new_excel_file() {
    skip_all = false;
    overwrite_all = false;
    had_errors = false;
    // A fresh session for each Convert, so nothing from a previous attempt carries over.
    session_ = std::make_unique<export_session>();
    session_->workbook = target_excel_file;
    session_->append = is_append;
    session_->format = do_format;
    // Per-table counts and skip marks are cleared before the export sets them again.
    for (int i = 0; i < source_db.sel_table_count; ++i) {
        table_rec& table = source_db.sel_tables[static_cast<std::size_t>(i)];
        table.nsheets = 0;
        table.skipped = false;
    }
    // Must come after the loop above and before the export, so created_ is sized to the current
    // number of selected tables.
    driver_->reset();
    return export_tables(*driver_, *session_);
}

void Form3::restore_after_failed_start(const before_convert& before) {
    for (forms::Control* hidden : std::initializer_list<forms::Control*>{
             lbloverall, prog, lblLoading, fields_prog, lblStatus})
        hidden->SetVisible(false);
    lblStatus->SetCaption("Status");
    cmdback->SetEnabled(true);
    cmdnext->SetEnabled(true);
    target_excel_file = before.target;
    is_append = before.append;
    do_format = before.format;
    // Zero clears the start and end times that export_started and export_finished set.
    export_start = 0;
    export_end = 0;
    session_ = std::make_unique<export_session>();
    // Drops the list a previous export may have built, together with the per-table marks below.
    source_db.unskipped_tables.clear();
    for (int i = 0; i < source_db.sel_table_count; ++i) {
        table_rec& table = source_db.sel_tables[static_cast<std::size_t>(i)];
        table.nsheets = 0;
        table.skipped = false;
    }
}

void Form3::popuUnsKippedTblArray_populate() {
    prog->SetVisible(true);
    lblStatus->SetCaption("please wait..");
    std::vector<table_rec> kept;
    for (int i = 0; i < source_db.sel_table_count; ++i) {
        const table_rec& table = source_db.sel_tables[static_cast<std::size_t>(i)];
        if (!table.skipped)
            kept.push_back(table);
    }
    // A trailing empty entry, like the spare last entry of the other table arrays.
    kept.emplace_back();
    source_db.unskipped_tables = std::move(kept);
}

void Form3::close_session() {
    // The row copy's recordset goes before its connection.
    if (session_->sheet_rows) {
        try {
            session_->sheet_rows->Close();
        } catch (const oledb::OledbError&) {
            // A recordset that cannot close is released all the same.
        }
        session_->sheet_rows.reset();
    }
    const auto close = [](std::unique_ptr<oledb::Connection>& connection) {
        // Only a connection that reports a state other than 0 is closed, but every connection is
        // released.
        if (connection->State() != 0) {
            try {
                connection->Close();
            } catch (const oledb::OledbError&) {
                // The workbook could not take the rows written; it stays as it was.
            }
        }
        connection.reset();
    };
    // mcon is closed before mycon.
    if (mcon_open())
        close(session_->mcon);
    if (mycon_open())
        close(session_->mycon);
    // The workbook is closed before its application quits; the pointers below are cleared whether
    // or not a workbook was open.
    if (excel_open()) {
        session_->excel_book->Close();
        session_->excel_app->Quit();
    }
    session_->worksheet_list.clear();
    session_->excel_book = nullptr;
    session_->excel_app.reset();
}

void Form3::cmdcancel_Click() {
    if (!confirm_stop())
        return;
    forms::DoEvents();
    is_conversion_canceled = true;
    // The session is torn down only while an export is running; a cancel before Convert just
    // leaves the screen.
    if (converting) {
        forms::DoEvents();
        lblStatus->SetCaption("Canceling conversion please wait..");
        close_session();
        discard_unfinished_workbook(*session_);
    }
    Hide();
    // Shown modally, so the summary must be closed before the wizard goes on.
    Form4_instance().Show(forms::ShowMode::Modal);
}

void Form3::reset_bar(forms::HostedSite& bar, meter_value& shown) {
    shown.forget();
    shown.set(bar, 0);
}

Form3& Form3_instance() {
    // Created on the first call and kept for the program's life; never deleted.
    static Form3* screen = new Form3;
    return *screen;
}
