#pragma once

#include "platform/forms/Form.h"

#include <functional>
#include <string>

// A plain screen that shows a text under a caption, with a Back button: it
// stands in for a screen of the program that is not there yet.
namespace forms {

class TextScreen : public Form {
public:
    TextScreen(std::string name, std::string caption);

    const std::string& Text() const { return text_; }
    // Sets the text shown (also while the screen is loaded).
    void SetText(const std::string& text);

    // Run by Back, after which the screen hides itself.
    std::function<void()> Back;

    Label* lblText = nullptr;
    CommandButton* cmdback = nullptr;

protected:
    void Design() override;

private:
    std::string caption_text_;
    std::string text_;
};

} // namespace forms
