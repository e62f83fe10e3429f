#pragma once

#include "excel_to_php/excel2php.h"

struct sheet_rec;

// Writing a whole PHP import script: the loop the PHP screen and the "php"
// task runs share. The generator (excel2php.h) builds each piece; this writes
// them in the script's order:
//   "<?php", the compatibility piece, the header, then per selected sheet of
//   source_book (in array order, its columns first put into sheet order)
//   the table piece and the rows piece, then "echo '<p>Done';" and "?>".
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
};

// Writes the import script of the selected sheets of source_book into the
// generator's php_file (created with mode 0600, or emptied), and closes the
// generator's workbook connection at the end. A sheet whose columns carry
// ordinals outside the sheet keeps its column order. Throws
// std::runtime_error naming the script when it cannot be opened or written,
// and oledb::OledbError when the workbook cannot be opened; what was written
// before stays in the file.
void write_php_script(excel2php& generator, php_script_driver& driver);
