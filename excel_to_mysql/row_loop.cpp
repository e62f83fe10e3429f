/*
 * Reads an open recordset row by row, turns each field into value text with value_text, and
 * reports errors, column type changes and pacing to the sink before handing the row on. A workbook
 * read error ends the loop. The sink then still gets rows_end before rows_unreadable, and the
 * recordset is closed.
 */
#include "excel_to_mysql/row_loop.h"

#include "common/workbook_rec.h"
#include "excel_to_mysql/conversion_sql.h"
#include "excel_to_mysql/conversion_steps.h"
#include "platform/oledb/OledbError.h"
#include "platform/oledb/Recordset.h"

#include <optional>

void copy_rows_into(oledb::Recordset& rows, std::span<const column_rec* const> columns,
                    row_sink& sink) {
    // There is one progress entry per column, and it is kept across rows so value_text sees what
    // earlier rows of the same column gave.
    std::vector<column_progress> progress(columns.size());
    // The same slots are overwritten for every row, so add_row always gets exactly columns.size()
    // texts.
    std::vector<std::string> values(columns.size());
    // Held rather than reported at once, so that rows_end comes before rows_unreadable.
    std::optional<std::string> failure;
    try {
        for (std::int32_t r = 0; !rows.Eof(); ++r) {
            sink.process_pending_messages();
            if (sink.canceled())
                break;
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const column_rec& column = *columns[k];
                cell_value cell;
                value_text_result result;
                try {
                    const oledb::Field field = rows.Fields(k);
                    cell = cell_of(field.Value());
                    result = value_text(cell, field.Type(), column.mysql_type, progress[k]);
                } catch (const oledb::OledbError&) {
                    // The rethrow reaches the outer catch, which ends all rows, not just this
                    // field.
                    if (!sink.null_for_unreadable_field())
                        throw;
                    // The cell stays default-constructed and the result has no error or type
                    // change, so only paces_after sees this field's empty cell.
                    result.text = "NULL";
                }
                if (!result.error.empty())
                    sink.value_error(result.error);
                if (!result.change_to.empty())
                    sink.change_column(column, result.change_to);
                if (sink.paces_after(cell, column))
                    sink.process_pending_messages();
                values[k] = std::move(result.text);
            }
            sink.add_row(values);
            sink.process_pending_messages();
            sink.row_done(r);
            rows.MoveNext();
        }
    } catch (const oledb::OledbError& e) {
        failure = e.description();
    }
    sink.rows_end();
    if (failure)
        sink.rows_unreadable(*failure);
    // Reached only after OledbError or normal end; any other exception skips the Close.
    rows.Close();
}
