/*
 * Shared helpers for the program's screens. program_screen adds styled buttons, text labels and
 * columns of list arrows or select buttons, asks questions through the message box while counting
 * open questions, and opens help. Free functions move list entries, tie labels to check and option
 * boxes, and paint the wizard background with its banner, step discs and grid mark. A fixed table
 * of four screen factories is filled by register_screen and read back through registered_screen.
 */
#include "common/screens/program_screen.h"

#include "common/screens/HTMLHelpViewer.h"
#include "controls/buttons/kxButtons_H.h"
#include "platform/forms/Application.h"
#include "platform/forms/Runtime.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr const char* kButtonType = "vexo.kxButtons_H";

constexpr int kBannerHeight = 92;
constexpr int kStepCount = 5;
constexpr int kMarkerSize = 24;
constexpr int kMarkerPitch = 32;

constexpr std::size_t kSharedScreens = 4;

// There is one slot per shared_screen value, indexed by its underlying number; an empty
// std::function marks a screen not yet registered.
std::array<std::function<forms::Form&()>, kSharedScreens>& screens() {
    static std::array<std::function<forms::Form&()>, kSharedScreens> registered;
    return registered;
}

// Only used for registered_screen's error text; php_script and any value outside the enum fall
// through to "frmphp4".
const char* screen_name(shared_screen which) {
    switch (which) {
    case shared_screen::start:
        return "frmMain";
    case shared_screen::excel_columns:
        return "myform3";
    case shared_screen::excel_finish:
        return "myform5";
    case shared_screen::php_script:
        break;
    }
    return "frmphp4";
}

void draw_banner(QPainter& p, int width, const QString& subtitle, int subtitle_width) {
    QLinearGradient banner(0, 0, width, 0);
    banner.setColorAt(0, QColor(24, 62, 128));
    banner.setColorAt(1, QColor(70, 130, 200));
    p.fillRect(QRect(0, 0, width, kBannerHeight), banner);
    p.fillRect(QRect(0, kBannerHeight, width, 3), QColor(245, 190, 60));

    QFont title("DejaVu Sans");
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRect(24, 10, 400, 48), Qt::AlignLeft | Qt::AlignVCenter, "Tabulon");
    QFont small("DejaVu Sans");
    small.setPixelSize(14);
    p.setFont(small);
    p.setPen(QColor(220, 232, 250));
    p.drawText(QRect(26, 56, subtitle_width, 24), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
}

// A small table grid as the program's mark, at the banner's right end.
void draw_mark(QPainter& p, int width) {
    p.setPen(QPen(QColor(255, 255, 255, 200), 2));
    p.setBrush(Qt::NoBrush);
    // The 72 x 56 grid sits 24 px from the right edge; two inner vertical and three horizontal
    // lines split it into 3 columns by 4 rows.
    const QRect grid(width - 96, 18, 72, 56);
    p.drawRect(grid);
    for (int i = 1; i < 3; ++i)
        p.drawLine(grid.left() + i * grid.width() / 3, grid.top(),
                   grid.left() + i * grid.width() / 3, grid.bottom());
    for (int i = 1; i < 4; ++i)
        p.drawLine(grid.left(), grid.top() + i * grid.height() / 4, grid.right(),
                   grid.top() + i * grid.height() / 4);
}

// Five numbered discs left of the mark, the current step filled in gold.
void draw_steps(QPainter& p, int left, int step) {
    QFont digits("DejaVu Sans");
    digits.setPixelSize(13);
    digits.setBold(true);
    p.setFont(digits);
    for (int i = 1; i <= kStepCount; ++i) {
        // Discs are 32 px apart and 24 px wide, so each connector bar fills the 8-px gap to the
        // next disc; the fifth disc has none.
        const QRectF disc(left + (i - 1) * kMarkerPitch, 34, kMarkerSize, kMarkerSize);
        if (i < kStepCount)
            p.fillRect(QRectF(disc.right(), disc.center().y() - 1, kMarkerPitch - kMarkerSize, 2),
                       QColor(255, 255, 255, 150));
        const bool current = i == step;
        p.setPen(QPen(current ? QColor(255, 230, 150) : QColor(255, 255, 255, 190), 2));
        p.setBrush(current ? QColor(245, 190, 60) : QColor(40, 84, 156));
        p.drawEllipse(disc);
        p.setPen(current ? QColor(24, 40, 80) : QColor(255, 255, 255));
        p.drawText(disc, Qt::AlignCenter, QString::number(i));
    }
}

} // namespace

forms::HostedSite* program_screen::add_button(std::string name, const std::string& caption,
                                              float left, float top, float width, float height,
                                              std::function<void()> on_click, bool help_button) {
    const forms::PropertyBag look = buttons::ProgramLookProperties(caption, help_button);
    forms::HostedSite* button =
        add_hosted(kButtonType, std::move(name), left, top, width, height, &look);
    button->Click = std::move(on_click);
    return button;
}

answer program_screen::ask(const std::string& text, button_set buttons, icon picture) {
    // asking_ is raised before the modal box and lowered after it returns, so it is nonzero
    // exactly while a question from this screen is open, and nested asks stack.
    ++asking_;
    const answer given = show_message(text, buttons, picture);
    --asking_;
    return given;
}

bool program_screen::ask_to_exit() {
    // Only Yes leaves: No, or closing the box by its frame (answer::none), returns false and the
    // screen stays open; on Yes, leaving() runs before end_program(0).
    if (ask("Do you really want to exit!? ", button_set::yes_no, icon::question) != answer::yes)
        return false;
    leaving();
    forms::end_program(0);
    return true;
}

void program_screen::show_help() {
    // A screen with a help context opens its own help page; with context 0, the whole help file is
    // opened through the shell.
    if (HelpContextID() != 0)
        show_screen_help(*this);
    else
        forms::ShellOpen(forms::help_file());
}

forms::Font program_screen::text_font(bool bold) {
    forms::Font f;
    f.Name = "Arial";
    f.Size = 9.75f;
    f.Bold = bold;
    return f;
}

forms::Label* program_screen::add_text(std::string name, const std::string& caption, float left,
                                       float top, float width, float height) {
    forms::Label* label = add<forms::Label>(std::move(name), left, top, width, height);
    label->SetBackStyle(0);
    label->SetFont(text_font());
    label->SetCaption(caption);
    return label;
}

// With nothing selected (index -1), nothing moves. The source then keeps a selection at the same
// position, or its new last entry when the last one was taken; for example, taking index 4 of 5
// leaves 4 entries and selects index 3. The moved entry is appended to the target and becomes its
// selection.
void move_list_entry(forms::ListBox& from, forms::ListBox& to) {
    const int index = from.ListIndex();
    if (index < 0)
        return;
    to.AddItem(from.List(index));
    from.RemoveItem(index);
    if (from.ListCount() > 0)
        from.SetListIndex(std::min(index, from.ListCount() - 1));
    to.SetListIndex(to.ListCount() - 1);
}

void move_list_entries(forms::ListBox& from, forms::ListBox& to) {
    // Entries are copied in order and the source is cleared; the target then selects its last
    // entry whenever it has any.
    for (int i = 0; i < from.ListCount(); ++i)
        to.AddItem(from.List(i));
    from.Clear();
    if (to.ListCount() > 0)
        to.SetListIndex(to.ListCount() - 1);
}

void program_screen::add_list_arrows(list_arrows& arrows, forms::ListBox& available,
                                     forms::ListBox& selected, const button_column& at,
                                     std::function<void()> moved) {
    // placed counts the arrows made so far, stacking them down the column at at.pitch in the order
    // right-one, right-all, left-one, left-all.
    int placed = 0;
    const auto arrow = [&](const char* name, const char* caption, auto move, forms::ListBox& from,
                           forms::ListBox& to) {
        auto* button = add<forms::CommandButton>(name, at.left, at.top + at.pitch * placed++,
                                                 at.width, at.height);
        button->SetCaption(caption);
        // The click handler holds references to both lists, so they must outlive the buttons;
        // moved runs after every click, even when nothing was moved.
        button->Click = [move, &from, &to, moved] {
            move(from, to);
            moved();
        };
        return button;
    };
    arrows.cmdRightOne = arrow("cmdRightOne", ">", move_list_entry, available, selected);
    arrows.cmdRightAll = arrow("cmdRightAll", ">>", move_list_entries, available, selected);
    arrows.cmdLeftOne = arrow("cmdLeftOne", "<", move_list_entry, selected, available);
    arrows.cmdLeftAll = arrow("cmdLeftAll", "<<", move_list_entries, selected, available);
}

void program_screen::add_select_buttons(select_buttons& buttons, forms::ListBox& list,
                                        const button_column& at) {
    const auto select_every = [&list](bool selected) {
        for (int i = 0; i < list.ListCount(); ++i)
            list.SetSelected(i, selected);
    };
    buttons.SelectAll = add_button("SelectAll", "Select All", at.left, at.top, at.width, at.height,
                                   [select_every] { select_every(true); });
    buttons.SelectNone = add_button("SelectNone", "Select None", at.left, at.top + at.pitch,
                                    at.width, at.height, [select_every] { select_every(false); });
}

void label_toggles(forms::Label& label, forms::CheckBox& box) {
    // A click flips the box between checked and unchecked; any value other than 1, such as 2,
    // becomes 1.
    label.Click = [&box] { box.SetValue(box.Value() == 1 ? 0 : 1); };
}

void label_picks(forms::Label& label, forms::OptionButton& option) {
    label.Click = [&option] {
        option.SetValue(true);
        // raise_click then runs the option's click handling, as if the option itself had been
        // clicked.
        option.raise_click();
    };
}

bool confirm_stop() {
    return show_message("Do you really want to stop conversion?, if you do you won't be able to "
                        "undo changes made to the destination file.",
                        button_set::yes_no, icon::exclamation) == answer::yes;
}

QImage wizard_background(int width, int height, int step, const std::string& title) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, height);
    body.setColorAt(0, QColor(236, 244, 252));
    body.setColorAt(1, QColor(190, 214, 240));
    p.fillRect(image.rect(), body);

    const bool steps = step >= 1 && step <= kStepCount;
    // This is the left edge of the step discs: the width minus the 96-px mark area, a 24-px gap,
    // four 32-px pitches and one 24-px disc, so the last disc ends 24 px left of the mark. For
    // example, a width of 600 gives 600 - 96 - 24 - 128 - 24 = 328.
    const int steps_left = width - 96 - 24 - (kStepCount - 1) * kMarkerPitch - kMarkerSize;
    // With steps, the subtitle stops 38 px before the discs; a step outside 1..5 draws no discs,
    // ignores title and spreads a fixed subtitle across nearly the full width.
    if (steps) {
        draw_banner(p, width, QString::fromStdString(title), steps_left - 26 - 12);
        draw_steps(p, steps_left, step);
    } else {
        draw_banner(p, width, "Excel workbooks and MySQL databases, both ways", width - 42);
    }
    draw_mark(p, width);
    return image;
}

void register_screen(shared_screen which, std::function<forms::Form&()> screen) {
    // at() throws std::out_of_range for a value outside the four slots; registering the same
    // screen twice replaces the earlier factory.
    screens().at(static_cast<std::size_t>(which)) = std::move(screen);
}

forms::Form& registered_screen(shared_screen which) {
    const auto& screen = screens().at(static_cast<std::size_t>(which));
    // Fetching a screen before it is registered throws a logic_error naming the screen, instead of
    // calling an empty function.
    if (!screen)
        throw std::logic_error(std::string("no screen is registered as ") + screen_name(which));
    return screen();
}
