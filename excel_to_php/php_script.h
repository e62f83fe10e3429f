#pragma once

#include "excel_to_php/excel2php.h"

#include <string>

struct sheet_rec;

// Writing a whole PHP import script: the loop the PHP screen and the "php"
// task runs share. The generator (excel2php.h) builds each piece; this writes
// them in the script's order:
//   "<?php", the compatibility piece, the row report piece, the header, then
//   per selected sheet of source_book (in array order, its columns first put
//   into sheet order) the table piece and the rows piece, then the closing
//   piece and "?>".
//
//  point                    PHP screen                    "php" run
//  pending window messages  paced passes                  none (no window)
//  Cancel                   ends the rows and the sheet   never
//                           loop
//  progress                 status label, sheet and row   none
//                           bars
//  rows not readable        the sheet's message           the generator's
//                                                         log record only
//  a sheet written          converted unless its rows     converted
//                           could not all be read
//  the finished script      replaces the file (also       replaces the file only
//                           after a Cancel)               when the run recorded
//                                                         no failure
//
// The rows' hooks are php_rows_driver's (excel2php.h); process_pending_messages
// is also called before and between a sheet's pieces, and canceled before each
// sheet: true ends the sheet loop, and the script still gets its closing
// lines.
class php_script_driver : public php_rows_driver {
public:
    // The script file is open and its opening pieces are written.
    virtual void script_started() = 0;
    // A sheet's pieces are about to be written.
    virtual void sheet_started(const sheet_rec& sheet) = 0;
    // The sheet's two pieces are written; done sheets have been started so
    // far. The driver marks the sheet converted (or not).
    virtual void sheet_written(sheet_rec& sheet, int done) = 0;
    // The script is written to its end: true puts it in place of the
    // generator's php_file, false leaves that file as it was.
    virtual bool replaces_script() = 0;
};

// Writes the import script of the selected sheets of source_book in place of
// the generator's php_file, and closes the generator's workbook connection at
// the end. A sheet whose columns carry ordinals outside the sheet keeps its
// column order.
//
// The script is written into a new file beside php_file (".<name>.XXXXXX",
// mode 0600) and put in place by a rename only once it is written to its end
// and the driver's replaces_script agrees: a run that stops before (a
// workbook that cannot be opened, a full disk, a killed process) leaves the
// file that was there byte for byte. A new script gets mode 0600, for it holds
// the MySQL password; a script replaced keeps the mode of the one it replaces.
// Through a symbolic link the file it names is replaced.
//
// Returns whether the script was put in place. Throws std::runtime_error
// naming the script when it cannot be written, and oledb::OledbError when the
// workbook cannot be opened; php_file is then as it was.
bool write_php_script(excel2php& generator, php_script_driver& driver);

// What a script that was not put in place left at path (which is as it was),
// for the log and the screen: "the previous PHP script '<path>' is left as it
// was" when a file is there, else "no PHP script was written to '<path>'"
// (also when a folder is).
std::string script_left_text(const std::string& path);
