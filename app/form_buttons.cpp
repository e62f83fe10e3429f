#include "app/form_buttons.h"

// Builds one screen button's property store from fixed look values plus the caller's caption, font
// size and help flag. "enabled" is stored only when false, so an enabled button carries no such
// entry.
forms::PropertyBag button_definition(const std::string& caption, bool enabled, bool help_button,
                                     float font_size) {
    forms::PropertyBag bag;
    bag.Set("caption", caption);
    bag.Set("backstyle", std::int32_t{7});
    bag.Set("gradient", std::int32_t{1});
    bag.Set("cgradient", std::int32_t{0xFEF3E5});
    bag.Set("cbhover", std::int32_t{0xFEF3E5});
    bag.Set("cback", std::int32_t{0xD08737});
    bag.Set("cfore", std::int32_t{0x404040});
    bag.Set("cfhover", std::int32_t{0xFFFF});
    bag.Set("focus", false);
    forms::Font font;
    font.Name = "Times New Roman";
    font.Size = font_size;
    font.Bold = true;
    bag.Set("font", font);
    bag.Set("lockhover", std::int32_t{help_button ? 2 : 3});
    if (!enabled)
        bag.Set("enabled", false);
    return bag;
}
