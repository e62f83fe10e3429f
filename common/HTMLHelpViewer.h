#pragma once

#include <cstdint>
#include <string>

// The program's help viewer: every Help button sets its help file to the
// application's help-file path and asks for the topic of the screen's context
// number. Opening the help window is the help subsystem's; until it is there,
// ShowContext records the request and opens nothing.
class HTMLHelpViewer {
public:
    const std::string& HelpFile() const { return help_file_; }
    void HelpFile(const std::string& strFileName) { help_file_ = strFileName; }

    // Opens the help file at the topic mapped to the context number.
    void ShowContext(std::int32_t lngContextID);

    // The context number of the last ShowContext, 0 before the first.
    std::int32_t LastContext() const { return last_context_; }

private:
    std::string help_file_;
    std::int32_t last_context_ = 0;
};

// The program's one help viewer, created on first use and kept until the
// program ends.
HTMLHelpViewer& help_viewer();
