#pragma once

#include "common/screens/progress_meter.h"
#include "common/screens/wizard_screen.h"

#include <memory>
#include <string>

namespace oledb {
class Connection;
class Recordset;
} // namespace oledb

// The conversion screen of the direct Excel-to-MySQL road: a new or an
// existing target database and the two append options; Convert runs the
// conversion (excel_to_mysql/conversion_steps.h, with this screen's driver)
// inside its handler, moving two progress bars, and ends on the finish
// screen. Cancel, Help, the options and the close box stay usable meanwhile.
class myform4 : public wizard_screen {
public:
    myform4();
    ~myform4() override;

    // "Create a new Mysql database" chosen; drop and create the existing
    // database afresh; drop each target table before creating it.
    bool is_create_db = false;
    bool is_drop_db = false;
    bool is_drop_tbl = false;
    // Convert was pressed (until the screen is next activated).
    bool is_converting = false;

    forms::OptionButton* optcreatenew = nullptr;
    forms::Label* Label1 = nullptr;
    forms::TextBox* txtDatabaseName = nullptr;
    forms::OptionButton* optAppend = nullptr;
    forms::Label* label2 = nullptr;
    forms::ComboBox* cmbDatabases = nullptr;
    forms::CheckBox* chkAppendDb = nullptr;
    forms::Label* lblappend = nullptr;
    forms::CheckBox* ChkAppendTbl = nullptr;
    forms::Label* lbloverwrite = nullptr;
    forms::Label* lblHelp = nullptr;
    forms::Label* lblStatus = nullptr;
    forms::Label* lbloverall = nullptr;
    forms::HostedSite* prog = nullptr;
    forms::Label* lblLoading = nullptr;
    forms::HostedSite* fields_prog = nullptr;

    void optcreatenew_Click();
    void optAppend_Click();
    void lbloverwrite_MouseDown(int button, int shift, float x, float y);
    void cmdnext_Click();
    void cmdback_Click();
    // Cancel: asks whether to stop (confirm_stop); Yes stops the conversion
    // and shows the finish screen.
    void cmdcancel_Click() override;

    // Takes the chosen options into is_create_db, is_drop_db and is_drop_tbl.
    void get_conversion_option();
    // The database step, then every selected sheet into a table of it; on to
    // the finish screen. A failed database step leaves the screen as it was.
    void convert_db_structure();

protected:
    void Design() override;
    void Form_Activate() override;
    void Form_MouseMove(int button, int shift, float x, float y) override;

private:
    class screen_driver;

    void open_excel_connection();
    void close_excel_connection();
    void close_mysql_connection();

    std::unique_ptr<oledb::Connection> excel_connection;
    std::unique_ptr<oledb::Recordset> excel_recordset;
    meter_value prog_value;
    meter_value fields_value;
};

// The program's one conversion screen.
myform4& myform4_instance();

// The append help shown beside the existing-database options.
inline constexpr const char* append_help_text =
    "Doesn't drop anything from the target MySQL database,It will append the records to the "
    "existing tables in MySQL and will convert the new tables as well, if you want to import only "
    "new records then you need a to set  primary keys on your target tables .  ";
