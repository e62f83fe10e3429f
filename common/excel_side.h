#pragma once

#include "common/php_script_settings.h"

#include <string>

// Program-wide values of the Excel-side wizard (both Excel roads) besides the
// workbook record (common/workbook_rec.h): what the screens hand over to each
// other and to the schedule dialog.

// The target server as entered on the workbook-and-connection screen, trimmed
// as Connect used it (the password as typed).
extern std::string mysql_host;
extern std::string mysql_user;
extern std::string mysql_password;
extern std::string mysql_port;

// The PHP road's script settings: the workbook-and-connection screen sets the
// server (trimmed host and user, the password as typed) and the workbook, the
// PHP screen the database, script file and append choices before it writes the
// script by them; the finish screen schedules them.
extern php_script_settings php_settings;

// Finish was pressed: the wizard's screens unload without a question
// (wizard_screen's close box).
extern bool wizard_finishing;

// Start and end of the conversion (date values, common/date_text.h), set
// around the sheet loop by the conversion screens and shown on the finish
// screen.
extern double conversion_start;
extern double conversion_end;

// Rows of the direct conversion that the server stored changed (a text cut, a
// number clipped, a character replaced: their INSERT drew warnings), over all
// its sheets; set by the conversion screen, read by the finish screen.
extern int rows_not_written_whole;

// Set when the user confirms Cancel on a conversion screen: the running
// conversion ends before its next sheet or row.
extern bool conversion_canceled;
