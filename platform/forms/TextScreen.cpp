/*
 * A form that shows a stored text under a caption, with a Back button. The text lives in text_, is
 * copied into the label when the form is designed, and is copied again by SetText while the form
 * is loaded.
 */
#include "platform/forms/TextScreen.h"

namespace forms {

TextScreen::TextScreen(std::string name, std::string caption)
    : Form(std::move(name)), caption_text_(std::move(caption)) {}

void TextScreen::SetText(const std::string& text) {
    text_ = text;
    // The label is there only while the screen is loaded.
    if (IsLoaded() && lblText)
        lblText->SetCaption(text);
}

void TextScreen::Design() {
    SetCaption(caption_text_);
    SetClientSize(6000, 2400);
    lblText = add<Label>("lblText", 360, 360, 5280, 1080);
    Font font;
    font.Name = "Arial";
    font.Size = 9.75f;
    font.Bold = true;
    lblText->SetFont(font);
    lblText->SetCaption(text_);
    cmdback = add<CommandButton>("cmdback", 360, 1740, 1575, 405);
    cmdback->SetCaption("Back");
    // Runs the Back callback when one is set, then hides the screen either way.
    cmdback->Click = [this] {
        if (Back)
            Back();
        Hide();
    };
}

} // namespace forms
