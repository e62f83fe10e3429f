#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// Appending to a user's workbook the way the export does, and what that must leave. The
// data-access layer opens the workbook and runs CREATE TABLE; a second connection's recordset
// on the new sheet adds two rows (AddNew twice, then Update); both connections close, which
// saves. A save must leave every sheet that was there reading as it read before and the new
// sheet reading as written; a refusal must leave the file as it was and nothing beside it.

namespace edit_check {

struct Outcome {
    bool saved = false;  // the file changed
    std::string refusal; // the description of the failure that stopped the append, if any
    std::string fault;   // what the append left wrong; empty when nothing
};

// Writes `input` as `name` ("book.xls" or "book.xlsx", which picks the provider as the export
// does) into `folder`, an empty folder, appends to it and checks what that left. The folder
// is emptied again afterwards.
Outcome append_to(const std::filesystem::path& folder, const std::string& name,
                  std::span<const std::uint8_t> input);

} // namespace edit_check
