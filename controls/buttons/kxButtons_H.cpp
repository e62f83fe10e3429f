/*
 * Puts the owner-drawn button in a Qt widget window and runs it as a hosted control.
 * kxButtonsWindow turns Qt paint, mouse, key, focus and drag events into the control's handlers
 * with numeric button, shift and key codes, and kxButtons_H keeps the properties and the nState
 * bits and raises every event to the host through the site. Drawing goes through the memory DC
 * hMemDC: CalculateLayout places caption and picture in rcCaption and rcPicture, RedrawButton
 * paints face, picture, frame and caption there, and ManageBackBuffer copies the result to the
 * window, which paintEvent then shows. The buffer must exist first, which Resize sees to, and
 * while bDelayDraw is set nothing is drawn. Hover is ended by a timer that polls the cursor, and
 * properties persist through a property bag or late binding by name.
 */
#include "controls/buttons/kxButtons_H.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace buttons {

namespace {

// The caption a new control shows until its first Resize gives it the
// host's display name: character 246, "Kestrane_New", character 234.
const char* const kSentinel = "\xC3\xB6Kestrane_New\xC3\xAA";

// OLE system colours in the &H800000nn form, used as the default back, gradient and fore colours;
// ConvertColor turns them into RGB before anything is drawn with them.
constexpr std::int32_t kButtonFace = static_cast<std::int32_t>(0x8000000Fu);
constexpr std::int32_t kButtonText = static_cast<std::int32_t>(0x80000012u);
// Font points become pixels as points × 20 twips ÷ 15: a 9-point font gives 9 × 20 / 15 = 12
// pixels.
constexpr int kTwipsPerPixel = 15;

// One handler shared by every control, held in a function-local static so it exists on first use;
// while it is empty DesignMessage shows a Qt message box instead.
std::function<void(const std::string&, const std::string&)>& DesignMessages() {
    static std::function<void(const std::string&, const std::string&)> handler;
    return handler;
}

// Compares without regard to case after decoding both sides as UTF-8, so property keys, ambient
// names and the sentinel caption match however they are capitalised.
bool SameName(std::string_view a, std::string_view b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                        Qt::CaseInsensitive) == 0;
}

void Offset(gdi::RECT& rect, int dx, int dy) {
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

// std::nearbyint follows the current rounding mode, round-half-to-even by default, so 2.5 gives 2
// and 3.5 gives 4; GetPictureSize and the gradient rows of DrawButtonFace depend on this.
int Round(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// Keeps the low three bytes only, so the top bit of an OLE system colour is dropped rather than
// converted; callers pass colours already through ConvertColor.
gdi::COLORREF Rgb(std::int32_t colour) {
    return static_cast<gdi::COLORREF>(colour) & 0xFFFFFFu;
}

// The hover timer: its id and period, and the window entries that lead a tick
// to the control.
constexpr std::uintptr_t kHoverTimer = 237;
// Period handed to SetTimer for the hover poll; the timer id above is also stored in the window so
// the tick can name the timer to kill.
constexpr unsigned kHoverPeriod = 50;
// Window property names: kClassEntry holds the kxButtonsWindow and kTimerEntry the timer id;
// MouseMove sets them when tracking starts, HoverTimerProc reads them and TimerCheckHover removes
// them.
const char* const kClassEntry = "kx_ClassID";
const char* const kTimerEntry = "kx_TimerID";

// Shift state as the host's events take it: 1 Shift, 2 Ctrl, 4 Alt, summed, so Ctrl+Shift gives 3.
std::int16_t ShiftOf(Qt::KeyboardModifiers modifiers) {
    int shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= 1;
    if (modifiers & Qt::ControlModifier)
        shift |= 2;
    if (modifiers & Qt::AltModifier)
        shift |= 4;
    return static_cast<std::int16_t>(shift);
}

// Mouse buttons as bits 1 left, 2 right, 4 middle; other buttons add nothing. Press and release
// pass the one button that changed, moves and drags pass the whole held set.
std::int16_t ButtonsOf(Qt::MouseButtons buttons) {
    int result = 0;
    if (buttons & Qt::LeftButton)
        result |= 1;
    if (buttons & Qt::RightButton)
        result |= 2;
    if (buttons & Qt::MiddleButton)
        result |= 4;
    return static_cast<std::int16_t>(result);
}

// Drop effects: 1 copy, 2 move, 4 link.
std::int32_t EffectsOf(Qt::DropActions actions) {
    std::int32_t effects = 0;
    if (actions & Qt::CopyAction)
        effects |= 1;
    if (actions & Qt::MoveAction)
        effects |= 2;
    if (actions & Qt::LinkAction)
        effects |= 4;
    return effects;
}

// Only the three low bits count; an effect of 0 gives an empty set, which OLEDrag takes as no
// drag.
Qt::DropActions ActionsOf(std::int32_t effects) {
    Qt::DropActions actions;
    if (effects & 1)
        actions |= Qt::CopyAction;
    if (effects & 2)
        actions |= Qt::MoveAction;
    if (effects & 4)
        actions |= Qt::LinkAction;
    return actions;
}

// The action a target's effect names: one of the allowed ones alone, else
// none. The scroll bit (the top bit) only asks for scrolling feedback.
Qt::DropAction ChosenAction(std::int32_t effect, Qt::DropActions allowed) {
    // Exactly one named effect must match: effect 3 (copy and move) matches none and gives
    // IgnoreAction, while 0x80000001 keeps copy when the source allows copying.
    const std::int32_t named = effect & 7;
    for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (named == EffectsOf(action) && (allowed & action))
            return action;
    return Qt::IgnoreAction;
}

} // namespace

// WA_OpaquePaintEvent because paintEvent covers the whole window with the buffer image; mouse
// tracking so moves without a held button reach MouseMove and start hover; strong focus so Tab and
// clicks bring the key events KeyDown relies on.
kxButtonsWindow::kxButtonsWindow(kxButtons_H& control, QWidget* parent)
    : QWidget(parent), control_(control) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
}

// Maps Qt keys to the numeric key codes the host's key events carry. Qt's letter and digit codes
// already equal their ASCII codes and pass through; any key not listed gives 0, which both key
// handlers treat as nothing to report.
std::int16_t kxButtonsWindow::KeyCodeOf(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<std::int16_t>(qtKey);
    // F1 becomes 112 and each later function key one more, so F5 gives 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<std::int16_t>(112 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

// Shows the window image that ManageBackBuffer last copied into the window's DC; the painter draws
// nothing else, so the window shows whatever the last redraw produced.
void kxButtonsWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, gdi::WindowImage(control_.GethWnd()));
}

// Every size change goes through Resize, which rebuilds the outline, the back buffer and the
// layout before drawing.
void kxButtonsWindow::resizeEvent(QResizeEvent*) {
    control_.Resize();
}

// Showing the window redraws it through Paint, which also drops a pressed state left from before.
void kxButtonsWindow::showEvent(QShowEvent*) {
    control_.Paint();
}

void kxButtonsWindow::mousePressEvent(QMouseEvent* event) {
    // A fresh press ends any double click, so the release that follows counts as a click again.
    doubleClickPress_ = false;
    const QPointF at = event->position();
    control_.MouseDown(ButtonsOf(event->button()), ShiftOf(event->modifiers()),
                       static_cast<float>(at.x()), static_cast<float>(at.y()));
}

// Qt sends the second press of a double click here instead of to mousePressEvent; the flag stops
// the following release from raising Click, and DblClick raises the MouseDown itself.
void kxButtonsWindow::mouseDoubleClickEvent(QMouseEvent*) {
    doubleClickPress_ = true;
    control_.DblClick();
}

void kxButtonsWindow::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    control_.MouseUp(ButtonsOf(event->button()), ShiftOf(event->modifiers()),
                     static_cast<float>(at.x()), static_cast<float>(at.y()));
    // MouseUp is raised before Click and records the released button, which Click then checks.
    const bool afterDoubleClick = doubleClickPress_;
    doubleClickPress_ = false;
    // A release away from the button is no click, nor is the one ending a
    // double click.
    const QPoint inside = at.toPoint();
    // When the window has a mask, a release outside the mask counts as outside the button too;
    // with an empty mask only the rectangle decides.
    if (afterDoubleClick || !rect().contains(inside) ||
        (!mask().isEmpty() && !mask().contains(inside)))
        return;
    control_.Click();
}

void kxButtonsWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    control_.MouseMove(ButtonsOf(event->buttons()), ShiftOf(event->modifiers()),
                       static_cast<float>(at.x()), static_cast<float>(at.y()));
}

void kxButtonsWindow::keyPressEvent(QKeyEvent* event) {
    // KeyDown is raised only for mapped keys; the typed character goes separately to KeyPress.
    const std::int16_t code = KeyCodeOf(event->key());
    if (code != 0)
        control_.KeyDown(code, ShiftOf(event->modifiers()));
    const QString text = event->text();
    // Only the first character of the text is passed, and only when its code is below 256, so
    // wider characters raise no KeyPress.
    if (!text.isEmpty() && text.at(0).unicode() < 256)
        control_.KeyPress(static_cast<std::int16_t>(text.at(0).unicode()));
}

void kxButtonsWindow::keyReleaseEvent(QKeyEvent* event) {
    // A held key repeats its press only: it is released once.
    if (event->isAutoRepeat())
        return;
    const std::int16_t code = KeyCodeOf(event->key());
    if (code != 0)
        control_.KeyUp(code, ShiftOf(event->modifiers()));
}

void kxButtonsWindow::focusInEvent(QFocusEvent*) {
    control_.GotFocus();
}

void kxButtonsWindow::focusOutEvent(QFocusEvent*) {
    control_.LostFocus();
}

// Shared by enter and move: the state argument is 0 on enter and 2 on move, and dragLeaveEvent
// sends 1. Effect starts as every action the source offers; the host may narrow it in OLEDragOver,
// and ChosenAction keeps the result only if it names one allowed action.
void kxButtonsWindow::DragOver(QDragMoveEvent* event, std::int16_t state) {
    const QPointF at = event->position();
    // The last values are kept because a leave event carries no position, buttons or keys, and
    // dragLeaveEvent replays them.
    dragEffect_ = EffectsOf(event->possibleActions());
    dragButton_ = ButtonsOf(event->buttons());
    dragShift_ = ShiftOf(event->modifiers());
    dragX_ = static_cast<float>(at.x());
    dragY_ = static_cast<float>(at.y());
    std::int32_t effect = dragEffect_;
    control_.OLEDragOver(dropData_, effect, dragButton_, dragShift_, dragX_, dragY_, state);
    dropAction_ = ChosenAction(effect, event->possibleActions());
    if (dropAction_ != Qt::IgnoreAction) {
        event->setDropAction(dropAction_);
        event->accept();
    } else {
        event->ignore();
    }
}

void kxButtonsWindow::dragEnterEvent(QDragEnterEvent* event) {
    // One data object wraps the drag's MIME data for the whole drag, so every OLEDragOver and the
    // final OLEDragDrop hand the host the same object.
    dropData_ = std::make_shared<forms::DataObject>(event->mimeData());
    DragOver(event, 0);
    // The window stays interested in the drag, so the host hears every move
    // even when it refuses the drop where the drag entered.
    if (dropAction_ == Qt::IgnoreAction) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

void kxButtonsWindow::dragMoveEvent(QDragMoveEvent* event) {
    DragOver(event, 2);
}

// Tells the host the drag left, using the position, buttons and keys of the last move, then
// forgets the data and the chosen action so the next drag starts fresh.
void kxButtonsWindow::dragLeaveEvent(QDragLeaveEvent*) {
    std::int32_t effect = dragEffect_;
    control_.OLEDragOver(dropData_, effect, dragButton_, dragShift_, dragX_, dragY_, 1);
    dropData_.reset();
    dropAction_ = Qt::IgnoreAction;
}

void kxButtonsWindow::dropEvent(QDropEvent* event) {
    // The data and the action chosen on the last move are taken out first, so no later drag sees
    // them whichever way this one ends.
    const forms::DataObjectPtr data = std::move(dropData_);
    const Qt::DropAction taken = dropAction_;
    dropAction_ = Qt::IgnoreAction;
    if (taken == Qt::IgnoreAction || !data) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    // The host starts from the action accepted on the last move and may change it; the action
    // reported to Qt comes from the effect it leaves, checked against what the source allows, so
    // an effect set to 0 refuses the drop.
    std::int32_t effect = EffectsOf(taken);
    control_.OLEDragDrop(data, effect, ButtonsOf(event->buttons()), ShiftOf(event->modifiers()),
                         static_cast<float>(at.x()), static_cast<float>(at.y()));
    const Qt::DropAction action = ChosenAction(effect, event->possibleActions());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void kxButtonsWindow::OLEDrag() {
    // The data object lives as long as the data the drag carries, so a
    // target asking for a format reaches the control with it.
    struct Source {
        std::weak_ptr<forms::DataObject> data;
        forms::DataObjectPtr kept;
    };
    // Source is shared between the callback and the drag: the weak reference lets the callback
    // hand OLESetData the very object it belongs to, and kept holds that object while the callback
    // lives once a drag has run.
    auto source = std::make_shared<Source>();
    auto data = std::make_shared<forms::DataObject>([this, source](int format) {
        if (const forms::DataObjectPtr asked = source->data.lock())
            control_.OLESetData(asked, static_cast<std::int16_t>(format));
    });
    source->data = data;
    // Allowed effects start at 0, so unless the host sets some in OLEStartDrag no drag runs and
    // OLECompleteDrag reports 0.
    std::int32_t allowed = 0;
    control_.OLEStartDrag(data, allowed);
    const Qt::DropActions actions = ActionsOf(allowed);
    Qt::DropAction performed = Qt::IgnoreAction;
    if (actions != Qt::IgnoreAction) {
        // Qt deletes the drag once it has ended.
        auto* drag = new QDrag(this);
        drag->setMimeData(data->TakeForDrag());
        source->kept = data;
        // Each change of the action under the cursor becomes an OLEGiveFeedback event with
        // DefaultCursors true.
        connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction action) {
            control_.OLEGiveFeedback(EffectsOf(action), true);
        });
        // exec blocks until the drop or cancel and returns the action performed, Qt::IgnoreAction
        // on cancel, which OLECompleteDrag reports as 0.
        performed = drag->exec(actions);
    }
    control_.OLECompleteDrag(EffectsOf(performed));
}

kxButtons_H::kxButtons_H(forms::ControlSite& site) : site_(site) {
    window_ = new kxButtonsWindow(*this, site.container());
    baseFont_.Name = "Times New Roman";
    baseFont_.Size = 9.0f;
    // Resize compares the caption with this sentinel case-insensitively, so only a caption still
    // untouched is replaced by the host's display name.
    Caption = kSentinel;
    CaptionAlign = kCaptionCentre;
    ShowFocusRect = true;
    BackColor = kButtonFace;
    // BackColor is set first so the hover back colour equals it and HoverColorLocks stays 0;
    // SyncProperty then fills cFace, cShade and cHoverFace, which are 0 until then.
    LetHoverBackColor(kButtonFace);
    SyncProperty("BackColor");
}

// Teardown runs in reverse of setup: the hover timer stops, the clip region is deselected before
// it is deleted, the first pen and brush go back, then the first font and bitmap are selected back
// and the control's ones they displace are deleted, and only then the DC.
kxButtons_H::~kxButtons_H() {
    if (bTracking)
        gdi::KillTimer(GethWnd(), kHoverTimer);
    if (hClipRgn != 0) {
        gdi::SelectClipRgn(hMemDC, 0);
        gdi::DeleteObject(hClipRgn);
    }
    if (hMemDC != 0) {
        SetDCTools(false, hMemDC);
        if (hOldFont != 0)
            gdi::DeleteObject(gdi::SelectObject(hMemDC, hOldFont));
        if (hOldBitmap != 0)
            gdi::DeleteObject(gdi::SelectObject(hMemDC, hOldBitmap));
        gdi::DeleteDC(hMemDC);
    }
    // The picture handle may be a bitmap or an icon: when DeleteObject refuses it, it is destroyed
    // as an icon.
    if (hPicture_ != 0 && !gdi::DeleteObject(hPicture_))
        gdi::DestroyIcon(hPicture_);
    delete window_.data();
}

// ---- properties ---------------------------------------------------------

void kxButtons_H::LetButtonStyle(std::int32_t Style) {
    // Styles outside 0 to 7 are ignored without error.
    if (Style < 0 || Style > 7)
        return;
    ButtonStyle = Style;
    // The corner cuts of the outline and the cached face colours depend on the style, so both are
    // rebuilt before the redraw. Notice is passed the key the property has in the bag.
    RebuildRegion();
    Relayout();
    SyncProperty("BackColor");
    Refresh();
    Notice("BackStyle");
}

void kxButtons_H::LetCaption(const std::string& sCaption) {
    // The access key is taken from the new caption before it is stored; see AccessKeyOf for which
    // character wins.
    site_.SetAccessKeys(AccessKeyOf(sCaption));
    Caption = sCaption;
    Relayout();
    Refresh();
    Notice("Caption");
}

void kxButtons_H::LetCaptionAlign(std::int32_t nAlign) {
    if (nAlign < kCaptionLeft || nAlign > kCaptionCentre)
        return;
    // With a top or bottom picture present (width plus height at least 1), only centred captions
    // are allowed: the designer shows why, at run time the change is dropped silently.
    if (nAlign != kCaptionCentre &&
        (PictureAlign == kPictureTop || PictureAlign == kPictureBottom) &&
        nPicWidth + nPicHeight >= 1) {
        if (!AmbientUserMode())
            DesignMessage("When button images are aligned top/bottom center, \r\n"
                          "button captions can only be center aligned");
        return;
    }
    CaptionAlign = nAlign;
    Relayout();
    Refresh();
    Notice("CapAlign");
}

void kxButtons_H::LetCaptionStyle(std::int32_t nStyle) {
    // Values outside 0 to 2 are ignored; with an empty caption the style is stored but nothing is
    // laid out or redrawn.
    if (nStyle < 0 || nStyle > 2)
        return;
    CaptionStyle = nStyle;
    Notice("CapStyle");
    if (!Caption.empty()) {
        Relayout();
        Refresh();
    }
}

void kxButtons_H::LetButtonShape(std::int32_t nShape) {
    // Shapes 0 to 6 only. Drawing is held back while outline, layout and caption alignment change,
    // and DelayDrawing(false) then draws once.
    if (nShape < 0 || nShape > 6)
        return;
    ButtonShape = nShape;
    RebuildRegion();
    DelayDrawing(true);
    // Shape 3 takes only a centred caption: with another alignment LetCaptionAlign(kCaptionCentre)
    // makes the relayout instead.
    if (nShape != 3 || CaptionAlign == kCaptionCentre)
        Relayout();
    else
        LetCaptionAlign(kCaptionCentre);
    DelayDrawing(false);
    Notice("Shape");
}

void kxButtons_H::SetPicture(forms::PicturePtr xPic) {
    Picture = std::move(xPic);
    // A size of 0 means none chosen yet; 16 pixels is the default, the same value the layout and
    // GetPictureSize assume for 0.
    if (PictureSize == 0)
        PictureSize = 16;
    // The picture handle and nPicWidth and nPicHeight are renewed first, since the layout tells
    // from them whether a picture exists.
    SyncProperty("Picture");
    Relayout();
    Refresh();
    Notice("Image");
}

void kxButtons_H::LetPictureAlign(std::int32_t ImgAlign) {
    if (ImgAlign < kPictureLeft || ImgAlign > kPictureBottom)
        return;
    PictureAlign = ImgAlign;
    // Top and bottom pictures force a centred caption, which LetCaptionAlign always accepts.
    if (ImgAlign == kPictureTop || ImgAlign == kPictureBottom)
        LetCaptionAlign(kCaptionCentre);
    Relayout();
    Refresh();
    Notice("ImgAlign");
}

void kxButtons_H::LetEnabled(bool bEnabled) {
    if (bEnabled == baseEnabled_)
        return;
    baseEnabled_ = bEnabled;
    window_->setEnabled(bEnabled);
    // Style 3 rebuilds its outline and layout under delayed drawing and draws once at the end;
    // other styles only redraw.
    if (ButtonStyle == 3) {
        DelayDrawing(true);
        RebuildRegion();
        Relayout();
        DelayDrawing(false);
    } else {
        Refresh();
    }
    Notice("Enabled");
}

void kxButtons_H::LetShowFocusRect(bool bShow) {
    ShowFocusRect = bShow;
    // At run time the focus bit is dropped and the button redrawn, so the cue disappears until the
    // next GotFocus, whichever value bShow had; in the designer the bit stands for the default
    // look and only a message is shown.
    if (GetButtonState(false, false, true)) {
        if (AmbientUserMode()) {
            ClearState(kStateFocus);
            Refresh();
        } else {
            DesignMessage("The focus rectangle may appear on default buttons ONLY while in "
                          "design mode, \r\nbut will not appear when the form is running.");
        }
    }
    Notice("Focus");
}

void kxButtons_H::LetPictureSize(std::int32_t nSize) {
    if (nSize < 0 || nSize > 4)
        return;
    // Index n gives (n + 2) × 8 pixels: 0 to 4 give 16, 24, 32, 40 and 48.
    PictureSize = static_cast<std::int16_t>((nSize + 2) * 8);
    Relayout();
    Refresh();
    Notice("ImgSize");
}

std::int32_t kxButtons_H::GetPictureSize() const {
    // Inverse of LetPictureSize: 32 pixels gives 32 / 8 - 2 = 2, and a stored 28 gives 1.5, which
    // Round takes to 2.
    const int size = PictureSize == 0 ? 16 : PictureSize;
    // A stored pixel size that is no multiple of 8 reads as the nearest of
    // the five sizes.
    return std::clamp(Round(size / 8.0 - 2), 0, 4);
}

void kxButtons_H::LetMousePointer(std::int32_t nPointer) {
    // Values outside a 16-bit integer throw; any value inside is stored, and values not handled
    // below fall back to the default cursor.
    if (nPointer < -32768 || nPointer > 32767)
        throw std::overflow_error("Overflow");
    baseMousePointer_ = static_cast<std::int16_t>(nPointer);
    switch (baseMousePointer_) {
    case 99:
        // Pointer 99 uses the mouse icon; without one the cursor stays as it was.
        if (baseMouseIcon_)
            window_->setCursor(QCursor(QPixmap::fromImage(baseMouseIcon_->image)));
        break;
    case 2:
        window_->setCursor(Qt::CrossCursor);
        break;
    case 3:
        window_->setCursor(Qt::IBeamCursor);
        break;
    case 11:
        window_->setCursor(Qt::WaitCursor);
        break;
    default:
        window_->unsetCursor();
        break;
    }
    Notice("mPointer");
}

void kxButtons_H::SetMouseIcon(forms::PicturePtr nIcon) {
    if (nIcon && nIcon->kind == forms::Picture::Kind::Bitmap) {
        // The base object takes icons and cursors only.
        if (!AmbientUserMode())
            DesignMessage("Invalid picture", "Select .ico Or .cur Files Only");
        return;
    }
    // A null icon is stored and clears the custom icon but leaves MousePointer as it was; any
    // other icon switches the pointer to 99.
    baseMouseIcon_ = std::move(nIcon);
    if (baseMouseIcon_) {
        LetMousePointer(99);
        Notice("mIcon");
    }
}

void kxButtons_H::SetFont(const forms::Font& nFont) {
    baseFont_ = nFont;
    // The GDI font in the back buffer is renewed before the layout measures the caption with it.
    SyncProperty("Font");
    Relayout();
    Refresh();
    Notice("Font");
}

std::int32_t kxButtons_H::GetFontStyle() const {
    // Bits 2 bold, 4 italic, 8 underline, so bold underlined text gives 10; LetFontStyle reads the
    // same bits and leaves strikethrough alone.
    return (baseFont_.Bold ? 2 : 0) + (baseFont_.Italic ? 4 : 0) + (baseFont_.Underline ? 8 : 0);
}

void kxButtons_H::LetFontStyle(std::int32_t nStyle) {
    baseFont_.Bold = (nStyle & 2) != 0;
    baseFont_.Italic = (nStyle & 4) != 0;
    baseFont_.Underline = (nStyle & 8) != 0;
    SyncProperty("Font");
    Relayout();
    Notice("Font");
    Refresh();
}

void kxButtons_H::LetForeColor(std::int32_t nColor) {
    if (nColor == baseForeColor_)
        return;
    baseForeColor_ = nColor;
    // The hover fore colour follows the fore colour unless HoverColorLocks holds it (values 2 and
    // 3). bDelayDraw is cleared, so this redraws even inside a DelayDrawing(true) span.
    if (HoverColorLocks == 0 || HoverColorLocks == 1)
        LetHoverForeColor(baseForeColor_);
    bDelayDraw = false;
    RedrawButton(true);
    Notice("cFore");
}

void kxButtons_H::LetBackColor(std::int32_t nColor) {
    if (nColor == BackColor)
        return;
    BackColor = nColor;
    if (HoverColorLocks == 0 || HoverColorLocks == 2)
        LetHoverBackColor(GradientMode != 0 ? GradientColor : BackColor);
    SyncProperty("BackColor");
    Refresh();
    Notice("cBack");
}

void kxButtons_H::LetGradientColor(std::int32_t nColor) {
    // The hover back colour is set directly, not through LetHoverBackColor, so the locks stay as
    // they are; it follows only while a gradient is shown.
    if ((HoverColorLocks == 0 || HoverColorLocks == 2) && GradientMode > 0)
        HoverBackColor = nColor;
    GradientColor = nColor;
    SyncProperty("BackColor");
    if (GradientMode != 0)
        Refresh();
    Notice("cGradient");
}

void kxButtons_H::LetGradientMode(std::int32_t nOpt) {
    if (nOpt < 0 || nOpt > 4)
        return;
    GradientMode = nOpt;
    // Switching the gradient off or on moves an unheld hover back colour to the back or the
    // gradient colour.
    if (HoverColorLocks == 0 || HoverColorLocks == 2)
        HoverBackColor = nOpt == 0 ? BackColor : GradientColor;
    SyncProperty("BackColor");
    Refresh();
    Notice("Gradient");
}

void kxButtons_H::LetResetDefaultColors(bool nDefault) {
    // Only true in the designer resets; at run time, and for false, nothing happens. Drawing is
    // held back across the changes, apart from the redraw LetForeColor makes, and done again at
    // the end.
    if (!nDefault || AmbientUserMode())
        return;
    DelayDrawing(true);
    BackColor = kButtonFace;
    LetForeColor(kButtonText);
    LetGradientColor(kButtonFace);
    LetGradientMode(0);
    LetHoverColorLocks(0);
    SyncProperty("BackColor");
    DelayDrawing(false);
    Notice("cGradient");
    Notice("cBack");
}

// HoverColorLocks works as two bits: 1 holds the hover back colour, 2 the hover fore colour, 3
// both, 0 neither. An unheld colour is copied here from the back (or gradient) or fore colour, and
// again whenever those change; a held one keeps its own value. The value is stored without a range
// check.
void kxButtons_H::LetHoverColorLocks(std::int32_t nLock) {
    HoverColorLocks = nLock;
    if (nLock == 0 || nLock == 2) {
        HoverBackColor = GradientMode != 0 ? GradientColor : BackColor;
        Notice("cBHover");
    }
    if (nLock == 0 || nLock == 1) {
        HoverForeColor = baseForeColor_;
        Notice("cFHover");
    }
    SyncProperty("BackColor");
    Notice("LockHover");
}

void kxButtons_H::LetHoverForeColor(std::int32_t nColor) {
    if (nColor == HoverForeColor)
        return;
    HoverForeColor = nColor;
    Notice("cFHover");
    // A hover fore colour different from the fore colour holds it: locks 0 become 2 and 1 become
    // 3. Setting it equal to the fore colour leaves the locks, so once held it stays held.
    if (nColor != baseForeColor_) {
        if (HoverColorLocks == 0)
            HoverColorLocks = 2;
        else if (HoverColorLocks == 1)
            HoverColorLocks = 3;
    }
}

void kxButtons_H::LetHoverBackColor(std::int32_t nColor) {
    if (nColor == HoverBackColor)
        return;
    HoverBackColor = nColor;
    // Compared with BackColor even while a gradient is shown: a different hover back colour holds
    // it, locks 0 becoming 1 and 2 becoming 3.
    if (nColor != BackColor) {
        if (HoverColorLocks == 0)
            HoverColorLocks = 1;
        else if (HoverColorLocks == 2)
            HoverColorLocks = 3;
    }
    SyncProperty("BackColor");
    Notice("cBHover");
}

gdi::HDC kxButtons_H::GethDC() const {
    // Each call fetches the window's DC anew through GetDC.
    return gdi::GetDC(GethWnd());
}

gdi::HWND kxButtons_H::GethWnd() const {
    return gdi::WindowHandle(window_);
}

void kxButtons_H::Refresh() {
    RedrawButton(true);
}

void kxButtons_H::DelayDrawing(bool bDelay) {
    // Clearing the delay draws at once, so a batch of changes wrapped in DelayDrawing ends in one
    // full redraw.
    bDelayDraw = bDelay;
    if (!bDelay)
        Refresh();
}

// Returns the character after the last single '&'; '&&' is a literal ampersand and skipped. In
// "Save && &Exit" the pair at 5 and 6 is passed over and the '&' at 8 gives key 9, so "E". A
// caption ending in '&' gives a key equal to the size and so no key.
std::string kxButtons_H::AccessKeyOf(const std::string& caption) {
    std::size_t key = std::string::npos;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (i + 1 < caption.size() && caption[i + 1] == '&') {
            ++i;
            continue;
        }
        key = i + 1;
    }
    if (key == std::string::npos || key >= caption.size())
        return {};
    // The whole character, however many bytes it takes.
    std::size_t end = key + 1;
    while (end < caption.size() && (static_cast<unsigned char>(caption[end]) & 0xC0) == 0x80)
        ++end;
    return caption.substr(key, end - key);
}

void kxButtons_H::SetDesignMessageHandler(
    std::function<void(const std::string&, const std::string&)> handler) {
    DesignMessages() = std::move(handler);
}

void kxButtons_H::DesignMessage(const std::string& text, const std::string& title) const {
    // A handler set through SetDesignMessageHandler takes every message in place of the box.
    if (DesignMessages()) {
        DesignMessages()(text, title);
        return;
    }
    QMessageBox::information(window_, QString::fromStdString(title), QString::fromStdString(text));
}

// ---- the base object and the host ----------------------------------------

int kxButtons_H::ScaleWidth() const {
    return window_->width();
}

int kxButtons_H::ScaleHeight() const {
    return window_->height();
}

bool kxButtons_H::AmbientUserMode() const {
    return site_.Ambient().UserMode;
}

void kxButtons_H::SetBaseWidthPixels(int width) {
    // When the window sits directly in the site's container, the container is widened too, so the
    // wider control is not cut off by its holder.
    QWidget* holder = window_->parentWidget();
    if (holder != nullptr && holder == site_.container())
        holder->resize(width, holder->height());
    window_->resize(width, window_->height());
}

// ---- events -----------------------------------------------------------------

void kxButtons_H::Resize() {
    // Skipped entirely while drawing is delayed; ReadProperties calls it again once its delay has
    // ended.
    if (bDelayDraw)
        return;
    if (SameName(Caption, kSentinel))
        Caption = site_.Ambient().DisplayName;
    // The host's back colour is cached in RGB for the elliptic shapes, whose surroundings
    // DrawButtonFace paints from it.
    cAmbientBack = ConvertColor(static_cast<std::int32_t>(site_.Ambient().BackColor));
    SetButtonRegion();
    // The buffer bitmap still has the old size: selecting the first bitmap back returns the
    // control's one, which is deleted, and with hOldBitmap zero ManageBackBuffer makes a new one
    // at the size the outline step just settled.
    if (hMemDC != 0 && hOldBitmap != 0) {
        gdi::DeleteObject(gdi::SelectObject(hMemDC, hOldBitmap));
        hOldBitmap = 0;
    }
    ManageBackBuffer(true);
    Relayout();
    Refresh();
}

void kxButtons_H::Paint() {
    // With focus kept, only the pressed bit is dropped; without focus every bit is cleared, so a
    // button shown again never looks held down. With no state only the caption is drawn over the
    // buffer and copied out.
    if (nState != 0) {
        if ((nState & kStateFocus) != 0)
            ClearState(kStatePressed);
        else
            nState = 0;
        Refresh();
    } else {
        bDelayDraw = false;
        RedrawButton(false);
    }
}

void kxButtons_H::Show() {
    const forms::AmbientProperties ambient = site_.Ambient();
    // In the designer the focus bit stands for the host's DisplayAsDefault look; at run time the
    // state is left untouched.
    if (!ambient.UserMode) {
        bDesignMode = true;
        nState = ambient.DisplayAsDefault ? kStateFocus : 0;
        if (nState == kStateFocus)
            Refresh();
    } else {
        bDesignMode = false;
    }
}

void kxButtons_H::AmbientChanged(std::string_view name) {
    try {
        const forms::AmbientProperties ambient = site_.Ambient();
        // DisplayAsDefault matters only in the designer, where it sets or clears the focus bit as
        // Show does.
        if (SameName(name, "DisplayAsDefault")) {
            if (!ambient.UserMode) {
                nState = ambient.DisplayAsDefault ? kStateFocus : 0;
                Refresh();
            }
        } else if (SameName(name, "BackColor")) {
            cAmbientBack = ConvertColor(static_cast<std::int32_t>(ambient.BackColor));
            // Style 5 in the designer redraws the caption and recopies the buffer; elliptic shapes
            // (4 and up) repaint fully, since their surroundings take the ambient colour.
            if (!ambient.UserMode && ButtonStyle == 5)
                RedrawButton(false);
            if (ButtonShape >= 4)
                Refresh();
        }
    } catch (const std::exception&) {
        // A failing ambient change leaves the button as it was.
    }
}

void kxButtons_H::Raise(std::string_view name, std::vector<forms::PropertyValue> args) {
    site_.RaiseEvent(name, args);
}

void kxButtons_H::MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) {
    // The pressed look and mouse capture belong to the left button only; capture keeps the release
    // coming to this window when it happens outside.
    nLastButton = Button;
    if (Button == 1) {
        SetState(kStatePressed);
        bDelayDraw = false;
        Refresh();
        gdi::SetCapture(GethWnd());
    }
    Raise("MouseDown", {Button, Shift, static_cast<double>(X), static_cast<double>(Y)});
}

void kxButtons_H::MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y) {
    if (Button == 1) {
        gdi::ReleaseCapture();
        ClearState(kStatePressed);
        bDelayDraw = false;
        Refresh();
    }
    Raise("MouseUp", {Button, Shift, static_cast<double>(X), static_cast<double>(Y)});
    // Recorded after the event so Click, which the window calls next, sees the button that was
    // released.
    nLastButton = Button;
}

void kxButtons_H::Click() {
    // Only a left release clicks; KeyUp and AccessKeyPress set nLastButton to 1 before calling it.
    if (nLastButton == 1)
        Raise("Click");
}

void kxButtons_H::DblClick() {
    // The double-click handler gets no position, so the cursor is read and turned into client
    // coordinates.
    gdi::POINT at;
    gdi::GetCursorPos(&at);
    gdi::ScreenToClient(GethWnd(), &at);
    Raise("DoubleClick", {nLastButton});
    if (nLastButton == 1) {
        // A left double click also takes the focus bit and goes through MouseDown, which draws the
        // pressed look and raises MouseDown. nLastButton -1 then keeps Click silent until the next
        // MouseUp records a button.
        SetState(kStateFocus);
        MouseDown(1, 0, static_cast<float>(at.x), static_cast<float>(at.y));
        nLastButton = -1;
    } else {
        // The second press of another button is reported as that button.
        Raise("MouseDown",
              {nLastButton, std::int16_t{0}, static_cast<double>(at.x), static_cast<double>(at.y)});
    }
}

void kxButtons_H::MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y) {
    // Coordinates equal to the width or height still count as inside.
    const bool outside = X < 0 || Y < 0 || X > static_cast<float>(ScaleWidth()) ||
                         Y > static_cast<float>(ScaleHeight());
    // Hover starts once, on the first move inside; the timer, not a later move outside, ends it.
    if (!bTracking && !outside) {
        const gdi::HWND hWnd = GethWnd();
        SetState(kStateMouseOver);
        Raise("MouseOnButton", {true});
        // The window properties are set before the timer so the first tick already finds the
        // control.
        gdi::SetPropObject(hWnd, kClassEntry, window_);
        gdi::SetPropNumber(hWnd, kTimerEntry, static_cast<std::intptr_t>(kHoverTimer));
        gdi::SetTimer(hWnd, kHoverTimer, kHoverPeriod, modKxTimer::HoverTimerProc);
        bTracking = true;
        bDelayDraw = false;
        Refresh();
    }
    Raise("MouseMove", {Button, Shift, static_cast<double>(X), static_cast<double>(Y)});
}

void kxButtons_H::TimerCheckHover(std::int32_t nTimerID) {
    gdi::POINT cursor;
    gdi::GetCursorPos(&cursor);
    const gdi::HWND hWnd = GethWnd();
    // While the window under the cursor is this one, hover goes on and the timer keeps running.
    if (gdi::WindowFromPoint(cursor) == hWnd)
        return;
    gdi::KillTimer(hWnd, static_cast<std::uintptr_t>(nTimerID));
    // Tracking has ended: a tick still on its way finds no control.
    gdi::RemoveProp(hWnd, kClassEntry);
    gdi::RemoveProp(hWnd, kTimerEntry);
    ClearState(kStateMouseOver);
    bTracking = false;
    bDelayDraw = false;
    Raise("MouseOnButton", {false});
    Refresh();
}

void kxButtons_H::KeyDown(std::int16_t KeyCode, std::int16_t Shift) {
    switch (KeyCode) {
    // Right and Down move the focus on by sending Tab, Left and Up move it back with Shift+Tab;
    // arrows and Shift are swallowed, not raised.
    case 39:
    case 40:
        KeyCode = 0;
        site_.SendKeys("{Tab}", false);
        break;
    case 37:
    case 38:
        KeyCode = 0;
        site_.SendKeys("+{Tab}", false);
        break;
    // Space presses only once however long it repeats: the press is drawn with the mouse-over bit
    // too, which is dropped again right after unless hover tracking owns it. The KeyDown for space
    // is still raised.
    case 32:
        if (!GetButtonState(true)) {
            SetState(kStateMouseOver | kStatePressed);
            Refresh();
            if (!bTracking)
                ClearState(kStateMouseOver);
        }
        break;
    case 16:
        KeyCode = 0;
        break;
    default:
        break;
    }
    if (KeyCode != 0)
        Raise("KeyDown", {KeyCode, Shift});
}

void kxButtons_H::KeyUp(std::int16_t KeyCode, std::int16_t Shift) {
    // Releasing space on a pressed button draws it up and clicks, with nLastButton set so Click
    // fires.
    if (KeyCode == 32 && GetButtonState(true)) {
        ClearState(kStatePressed);
        nLastButton = 1;
        Refresh();
        Click();
    }
    // Shift and arrow releases are swallowed, as in KeyDown; space is still raised after its
    // click.
    if (KeyCode == 16 || (KeyCode >= 37 && KeyCode <= 40))
        KeyCode = 0;
    if (KeyCode != 0)
        Raise("KeyUp", {KeyCode, Shift});
}

void kxButtons_H::KeyPress(std::int16_t KeyAscii) {
    Raise("KeyPress", {KeyAscii});
}

void kxButtons_H::AccessKeyPress(int) {
    // With no state the press is shown: pressed with the mouse-over look, focus taken, drawn and
    // held 100 ms. If a bit was already set, focus alone for instance, no pressed look is shown
    // and the key just clicks.
    if (nState == 0) {
        nState = kStatePressed | kStateMouseOver;
        window_->setFocus();
        Refresh();
        gdi::Sleep(100);
        if (!bTracking)
            ClearState(kStateMouseOver);
    }
    // A pressed button is held another 100 ms, then drawn up again before the click.
    if (GetButtonState(true)) {
        gdi::Sleep(100);
        ClearState(kStatePressed);
        Refresh();
    }
    nLastButton = 1;
    Click();
}

void kxButtons_H::OLEDragOver(const forms::DataObjectPtr& Data, std::int32_t& Effect,
                              std::int16_t Button, std::int16_t Shift, float X, float Y,
                              std::int16_t state) {
    std::vector<forms::PropertyValue> args{
        Data, Effect, Button, Shift, static_cast<double>(X), static_cast<double>(Y), state};
    site_.RaiseEvent("OLEDragOver", args);
    // Effect travels by reference through args[1]: the host's value comes back, with the previous
    // value as the fallback to_int takes.
    Effect = forms::to_int(args[1], Effect);
}

void kxButtons_H::OLEDragDrop(const forms::DataObjectPtr& Data, std::int32_t& Effect,
                              std::int16_t Button, std::int16_t Shift, float X, float Y) {
    std::vector<forms::PropertyValue> args{
        Data, Effect, Button, Shift, static_cast<double>(X), static_cast<double>(Y)};
    site_.RaiseEvent("OLEDragDrop", args);
    Effect = forms::to_int(args[1], Effect);
}

void kxButtons_H::OLEStartDrag(const forms::DataObjectPtr& Data, std::int32_t& AllowedEffects) {
    std::vector<forms::PropertyValue> args{Data, AllowedEffects};
    site_.RaiseEvent("OLEStartDrag", args);
    AllowedEffects = forms::to_int(args[1], AllowedEffects);
}

void kxButtons_H::OLESetData(const forms::DataObjectPtr& Data, std::int16_t DataFormat) {
    Raise("OLESetData", {Data, DataFormat});
}

void kxButtons_H::OLEGiveFeedback(std::int32_t Effect, bool DefaultCursors) {
    Raise("OLEGiveFeedback", {Effect, DefaultCursors});
}

void kxButtons_H::OLECompleteDrag(std::int32_t Effect) {
    Raise("OLECompleteDrag", {Effect});
}

void kxButtons_H::GotFocus() {
    // GotFocus adds the focus bit and keeps pressed and mouse-over as they are.
    SetState(kStateFocus);
    Refresh();
}

void kxButtons_H::LostFocus() {
    // Every state bit goes, pressed and mouse-over included, not only focus.
    nState = 0;
    Refresh();
}

// ---- persistence --------------------------------------------------------------

void kxButtons_H::ReadProperties(const forms::PropertyBag& bag) {
    using forms::PropertyValue;
    auto read = [&bag](std::string_view key, const PropertyValue& fallback) {
        return bag.ReadProperty(key, fallback);
    };
    auto readInt = [&](std::string_view key, std::int32_t fallback) {
        return forms::to_int(read(key, fallback), fallback);
    };
    auto readPicture = [&](std::string_view key) {
        const PropertyValue value = read(key, std::monostate{});
        const forms::PicturePtr* picture = std::get_if<forms::PicturePtr>(&value);
        return picture ? *picture : forms::PicturePtr();
    };

    // The whole read runs under delayed drawing; fields are set directly, so the hover locks are
    // taken as stored rather than recomputed by the Let methods.
    DelayDrawing(true);
    Caption = forms::to_text(read("Caption", std::string()));
    CaptionAlign = readInt("CapAlign", 2);
    ButtonStyle = readInt("BackStyle", 0);
    ButtonShape = readInt("Shape", 0);
    // Gradient modes beyond the four directions are taken as the nearest.
    GradientMode = std::clamp(readInt("Gradient", 0), 0, 4);
    GradientColor = readInt("cGradient", kButtonFace);
    const PropertyValue font = read("Font", baseFont_);
    if (const forms::Font* stored = std::get_if<forms::Font>(&font))
        baseFont_ = *stored;
    baseForeColor_ = readInt("cFore", kButtonText);
    ShowFocusRect = forms::to_bool(read("Focus", true), true);
    Picture = readPicture("Image");
    PictureSize = static_cast<std::int16_t>(readInt("ImgSize", 16));
    PictureAlign = readInt("ImgAlign", 0);
    HoverForeColor = readInt("cFHover", kButtonText);
    baseEnabled_ = forms::to_bool(read("Enabled", true), true);
    window_->setEnabled(baseEnabled_);
    // The back colour defaults to the host's ambient back colour, and the hover back colour to
    // whatever back colour was read.
    BackColor = readInt("cBack", static_cast<std::int32_t>(site_.Ambient().BackColor));
    HoverBackColor = readInt("cBHover", BackColor);
    HoverColorLocks = readInt("LockHover", 0);
    CaptionStyle = readInt("CapStyle", 0);
    // SetMouseIcon switches the pointer to 99 when an icon is stored; the stored pointer read next
    // then wins.
    SetMouseIcon(readPicture("mIcon"));
    LetMousePointer(readInt("mPointer", 0));
    SyncProperty("Picture");
    SyncProperty("Font");
    SyncProperty("BackColor");
    // LetCaption renews the access key and the layout; its redraw is still held back.
    LetCaption(Caption);
    bDelayDraw = false;
    // Drawing is allowed again and Resize builds the outline, the back buffer and the layout for
    // what was read, then draws.
    Resize();
}

void kxButtons_H::WriteProperties(forms::PropertyBag& bag) {
    using forms::PropertyValue;
    auto picture = [](const forms::PicturePtr& p) {
        return p ? PropertyValue(p) : PropertyValue();
    };
    // Keys and defaults pair with those ReadProperties uses; the third argument is the default
    // handed to the bag.
    bag.WriteProperty("Caption", Caption, std::string());
    bag.WriteProperty("CapAlign", CaptionAlign, 2);
    bag.WriteProperty("BackStyle", ButtonStyle, 0);
    bag.WriteProperty("Shape", ButtonShape, 0);
    bag.WriteProperty("Font", baseFont_, std::monostate{});
    bag.WriteProperty("cFore", baseForeColor_, kButtonText);
    bag.WriteProperty("cFHover", HoverForeColor, kButtonText);
    bag.WriteProperty("cBhover", HoverBackColor, BackColor);
    bag.WriteProperty("Focus", ShowFocusRect, true);
    bag.WriteProperty("LockHover", HoverColorLocks, 0);
    bag.WriteProperty("cGradient", GradientColor, kButtonFace);
    bag.WriteProperty("Gradient", GradientMode, 0);
    bag.WriteProperty("CapStyle", CaptionStyle, 0);
    bag.WriteProperty("ImgAlign", PictureAlign, 0);
    bag.WriteProperty("Image", picture(Picture), std::monostate{});
    bag.WriteProperty("ImgSize", PictureSize, std::int16_t{16});
    bag.WriteProperty("Enabled", baseEnabled_, true);
    bag.WriteProperty("cBack", BackColor, std::monostate{});
    bag.WriteProperty("mPointer", static_cast<std::int32_t>(baseMousePointer_), 0);
    bag.WriteProperty("mIcon", picture(baseMouseIcon_), std::monostate{});
}

// Renews the derived state one property needs: the GDI font, the picture handle with its size, or
// the cached RGB face colours.
void kxButtons_H::SyncProperty(std::string_view key) {
    if (SameName(key, "Font")) {
        // Without the memory DC there is nowhere to select the font; ManageBackBuffer calls this
        // again when it creates one.
        if (hMemDC == 0)
            return;
        gdi::LOGFONTA logFont;
        // A negative lfHeight asks GDI for the character height in pixels rather than the cell
        // height.
        logFont.lfHeight = -Round(baseFont_.Size * 20.0 / kTwipsPerPixel);
        logFont.lfWeight = baseFont_.Weight();
        logFont.lfItalic = baseFont_.Italic ? 1 : 0;
        logFont.lfUnderline = baseFont_.Underline ? 1 : 0;
        logFont.lfStrikeOut = baseFont_.Strikethrough ? 1 : 0;
        logFont.lfCharSet = 1;
        baseFont_.Name.copy(logFont.lfFaceName, sizeof(logFont.lfFaceName) - 1);
        const gdi::HFONT font = gdi::CreateFontIndirectA(&logFont);
        const gdi::HFONT replaced = gdi::SelectObject(hMemDC, font);
        // The first font displaced is the DC's own and is kept for the destructor; fonts displaced
        // later are the control's and are deleted.
        if (hOldFont == 0)
            hOldFont = replaced;
        else
            gdi::DeleteObject(replaced);
    } else if (SameName(key, "Picture")) {
        // The previous handle is freed as a bitmap, or as an icon when DeleteObject refuses it.
        if (hPicture_ != 0 && !gdi::DeleteObject(hPicture_))
            gdi::DestroyIcon(hPicture_);
        hPicture_ = 0;
        gdi::BITMAP bitmap;
        if (Picture) {
            hPicture_ = Picture->kind == forms::Picture::Kind::Bitmap
                            ? gdi::CreateBitmapFromImage(Picture->image)
                            : gdi::CreateIconFromImage(Picture->image);
            gdi::GetObjectA(hPicture_, sizeof(bitmap), &bitmap);
            // A handle whose object reports pixel bits is drawn as a bitmap (bPicIcon 0);
            // otherwise it is taken as an icon, sized from its colour bitmap, and both bitmaps
            // GetIconInfo returns are deleted.
            if (bitmap.bmBits != nullptr) {
                bPicIcon = 0;
            } else {
                gdi::ICONINFO info;
                if (gdi::GetIconInfo(hPicture_, &info)) {
                    if (info.hbmColor != 0) {
                        gdi::GetObjectA(info.hbmColor, sizeof(bitmap), &bitmap);
                        bPicIcon = 1;
                    }
                    gdi::DeleteObject(info.hbmColor);
                    gdi::DeleteObject(info.hbmMask);
                }
            }
        }
        // Layout and drawing treat a width plus height of 0 as no picture.
        nPicWidth = bitmap.bmWidth;
        nPicHeight = bitmap.bmHeight;
    } else if (SameName(key, "BackColor")) {
        // All three start from the converted colours, then the style shifts them: 7 lightens face
        // and hover by 31 and darkens the shade by 32, 2 lightens by 48 with blue scaled and
        // darkens the lightened face for the shade, 3 uses a fixed grey shade, other styles keep
        // them as converted.
        cFace = cShade = ConvertColor(BackColor);
        cHoverFace = ConvertColor(HoverBackColor);
        switch (ButtonStyle) {
        case 7:
            cFace = ShiftColor(cFace, 31);
            cShade = ShiftColor(cShade, -32);
            cHoverFace = ShiftColor(cHoverFace, 31);
            break;
        case 2:
            cFace = ShiftColor(cFace, 48, true);
            cHoverFace = ShiftColor(cHoverFace, 48, true);
            cShade = ShiftColor(cFace, -32, true);
            break;
        case 3:
            cShade = ShiftColor(0x808080, 12);
            break;
        default:
            break;
        }
    }
}

// ---- late binding ---------------------------------------------------------------

forms::PropertyValue kxButtons_H::GetProperty(std::string_view name) {
    using forms::PropertyValue;
    auto picture = [](const forms::PicturePtr& p) {
        return p ? PropertyValue(p) : PropertyValue();
    };
    // Names match case-insensitively; picture properties give an empty value when none is set, and
    // hDC and hWnd come as 32-bit integers.
    if (SameName(name, "ButtonStyle"))
        return GetButtonStyle();
    if (SameName(name, "Caption"))
        return GetCaption();
    if (SameName(name, "CaptionAlign"))
        return GetCaptionAlign();
    if (SameName(name, "CaptionStyle"))
        return GetCaptionStyle();
    if (SameName(name, "ButtonShape"))
        return GetButtonShape();
    if (SameName(name, "Picture"))
        return picture(GetPicture());
    if (SameName(name, "PictureAlign"))
        return GetPictureAlign();
    if (SameName(name, "Enabled"))
        return GetEnabled();
    if (SameName(name, "ShowFocusRect"))
        return GetShowFocusRect();
    if (SameName(name, "PictureSize"))
        return GetPictureSize();
    if (SameName(name, "MousePointer"))
        return GetMousePointer();
    if (SameName(name, "MouseIcon"))
        return picture(GetMouseIcon());
    if (SameName(name, "Font"))
        return GetFont();
    if (SameName(name, "FontStyle"))
        return GetFontStyle();
    if (SameName(name, "ForeColor"))
        return GetForeColor();
    if (SameName(name, "BackColor"))
        return GetBackColor();
    if (SameName(name, "GradientColor"))
        return GetGradientColor();
    if (SameName(name, "GradientMode"))
        return GetGradientMode();
    if (SameName(name, "ResetDefaultColors"))
        return GetResetDefaultColors();
    if (SameName(name, "HoverColorLocks"))
        return GetHoverColorLocks();
    if (SameName(name, "HoverForeColor"))
        return GetHoverForeColor();
    if (SameName(name, "HoverBackColor"))
        return GetHoverBackColor();
    if (SameName(name, "hDC"))
        return static_cast<std::int32_t>(GethDC());
    if (SameName(name, "hWnd"))
        return static_cast<std::int32_t>(GethWnd());
    // Any other name throws MemberNotFound, as SetProperty and CallMethod do.
    throw forms::MemberNotFound(std::string(name));
}

void kxButtons_H::SetProperty(std::string_view name, const forms::PropertyValue& value) {
    // Each setter goes through its Let or Set method, so range checks, locks and redraws apply as
    // for direct calls.
    auto number = [&value] { return forms::to_int(value); };
    auto picture = [&value] {
        const forms::PicturePtr* p = std::get_if<forms::PicturePtr>(&value);
        return p ? *p : forms::PicturePtr();
    };
    if (SameName(name, "ButtonStyle"))
        LetButtonStyle(number());
    else if (SameName(name, "Caption"))
        LetCaption(forms::to_text(value));
    else if (SameName(name, "CaptionAlign"))
        LetCaptionAlign(number());
    else if (SameName(name, "CaptionStyle"))
        LetCaptionStyle(number());
    else if (SameName(name, "ButtonShape"))
        LetButtonShape(number());
    else if (SameName(name, "Picture"))
        SetPicture(picture());
    else if (SameName(name, "PictureAlign"))
        LetPictureAlign(number());
    else if (SameName(name, "Enabled"))
        LetEnabled(forms::to_bool(value));
    else if (SameName(name, "ShowFocusRect"))
        LetShowFocusRect(forms::to_bool(value));
    else if (SameName(name, "PictureSize"))
        LetPictureSize(number());
    else if (SameName(name, "MousePointer"))
        LetMousePointer(number());
    else if (SameName(name, "MouseIcon"))
        SetMouseIcon(picture());
    else if (SameName(name, "Font")) {
        if (const forms::Font* font = std::get_if<forms::Font>(&value))
            SetFont(*font);
        else
            throw std::invalid_argument("Font needs a font object");
    } else if (SameName(name, "FontStyle"))
        LetFontStyle(number());
    else if (SameName(name, "ForeColor"))
        LetForeColor(number());
    else if (SameName(name, "BackColor"))
        LetBackColor(number());
    else if (SameName(name, "GradientColor"))
        LetGradientColor(number());
    else if (SameName(name, "GradientMode"))
        LetGradientMode(number());
    else if (SameName(name, "ResetDefaultColors"))
        LetResetDefaultColors(forms::to_bool(value));
    else if (SameName(name, "HoverColorLocks"))
        LetHoverColorLocks(number());
    else if (SameName(name, "HoverForeColor"))
        LetHoverForeColor(number());
    else if (SameName(name, "HoverBackColor"))
        LetHoverBackColor(number());
    else
        throw forms::MemberNotFound(std::string(name));
}

forms::PropertyValue kxButtons_H::CallMethod(std::string_view name,
                                             std::vector<forms::PropertyValue>& args) {
    if (SameName(name, "Refresh")) {
        Refresh();
        return {};
    }
    if (SameName(name, "DelayDrawing")) {
        // Without an argument DelayDrawing(false) runs, which draws at once.
        DelayDrawing(!args.empty() && forms::to_bool(args[0]));
        return {};
    }
    throw forms::MemberNotFound(std::string(name));
}

// ---- drawing ------------------------------------------------------------------

std::string kxButtons_H::ShownCaption() const {
    // "||" in the caption stands for a line break: "Line one||two" shows on two lines. The search
    // restarts after the inserted pair, so "|||" gives a break followed by one '|'.
    std::string text = Caption;
    for (std::size_t at = text.find("||"); at != std::string::npos; at = text.find("||", at + 2))
        text.replace(at, 2, "\r\n");
    return text;
}

void kxButtons_H::Relayout() {
    CalculateLayout(true);
}

void kxButtons_H::RebuildRegion() {
    // Only a widened control needs a new buffer bitmap; without a DC there is none to renew.
    if (SetButtonRegion() && hMemDC != 0) {
        if (hOldBitmap != 0)
            gdi::DeleteObject(gdi::SelectObject(hMemDC, hOldBitmap));
        hOldBitmap = 0;
        ManageBackBuffer(true);
    }
}

void kxButtons_H::RedrawButton(bool full) {
    // Nothing draws while delayed or before the back buffer exists.
    if (bDelayDraw || hMemDC == 0)
        return;
    // The layout is recomputed for its face area only; rcCaption and rcPicture stay as the last
    // Relayout placed them.
    const Layout layout = CalculateLayout(false);
    gdi::RECT caption = rcCaption;
    gdi::RECT picture = rcPicture;
    const bool pressed = GetButtonState(true, true);
    // Pressed content moves 1 pixel down and, except on elliptic shapes, 1 right; style 3 keeps it
    // in place.
    if (pressed && ButtonStyle != 3) {
        const int dx = (ButtonShape >= 4 && ButtonShape <= 6) ? 0 : 1;
        Offset(caption, dx, 1);
        Offset(picture, dx, 1);
    }
    // A partial redraw keeps the face colour of the last full one for the caption shading.
    std::int32_t face = lastFace_;
    if (full) {
        face = DrawButtonFace();
        lastFace_ = face;
        DrawPicture(picture, layout.width, layout.left);
        DrawButtonStyle();
    }
    if (!Caption.empty()) {
        const std::string text = ShownCaption();
        unsigned flags = gdi::DT_LEFT;
        if (CaptionAlign == kCaptionRight)
            flags = gdi::DT_RIGHT;
        else if (CaptionAlign == kCaptionCentre)
            flags = gdi::DT_CENTER;
        flags |= gdi::DT_WORDBREAK;
        auto draw = [&](gdi::RECT rect, std::int32_t colour) {
            SetDCTools(true, hMemDC, 2, colour);
            gdi::DrawTextA(hMemDC, text.c_str(), static_cast<int>(text.size()), &rect, flags);
        };
        if (baseEnabled_) {
            std::int32_t colour = ConvertColor(baseForeColor_);
            // The hover fore colour applies while tracking and not pressed; style 7 pressed
            // without a gradient writes in the face colour.
            if (bTracking && !pressed)
                colour = ConvertColor(HoverForeColor);
            else if (GradientMode == 0 && pressed && ButtonStyle == 7)
                colour = cFace;
            // Shaded captions get two copies in face colours first, at (-1, 0) and (+1, +2), and
            // the caption itself lands at (0, +1) on top. Style 2 puts the lighter copy top-left,
            // other shaded styles the darker one.
            if (ShadedCaption()) {
                const std::int16_t amount = CaptionStyle == 2 ? 40 : -40;
                Offset(caption, -1, 0);
                draw(caption, ShiftColor(face, amount));
                Offset(caption, 2, 2);
                draw(caption, ShiftColor(face, static_cast<std::int16_t>(-amount)));
                Offset(caption, -1, -1);
            }
            draw(caption, colour);
        } else {
            // Disabled captions: styles 2 and 3 are written once, in a darkened face or grey;
            // other styles get white one pixel down-right and grey over it in place. A gradient
            // replaces the first colour with the face lightened by 172.
            std::int32_t first = 0xFFFFFF;
            bool moved = false;
            if (ButtonStyle == 2) {
                first = ShiftColor(cFace, -104, true);
            } else if (ButtonStyle == 3) {
                first = 0x808080;
            } else {
                Offset(caption, 1, 1);
                moved = true;
            }
            if (GradientMode != 0)
                first = ShiftColor(cFace, 172, true);
            draw(caption, first);
            if (moved) {
                Offset(caption, -1, -1);
                draw(caption, 0x808080);
            }
        }
    }
    // The finished buffer is copied to the window DC, and update() has paintEvent show it.
    ManageBackBuffer(false);
    window_->update();
}

kxButtons_H::Layout kxButtons_H::CalculateLayout(bool measure) {
    const int scaleWidth = ScaleWidth();
    Layout face;
    face.right = scaleWidth;
    // The slanted shapes keep a third of their slant for the content.
    const int leftOfSlant = nFaceLeft - nFaceLeft / 3;
    // With width 120, nFaceLeft 30 and nFaceRight 90, the left edge is 30 - 10 = 20 and the right
    // (120 - 90) / 3 + 90 = 100, so shape 3 gets 80 pixels; shapes other than 1 to 3 use
    // nFaceRight as the width.
    const int rightOfSlant = (scaleWidth - nFaceRight) / 3 + nFaceRight;
    switch (ButtonShape) {
    case 1:
        face.left = leftOfSlant;
        face.width = scaleWidth - face.left;
        break;
    case 2:
        face.right = rightOfSlant;
        face.width = face.right;
        break;
    case 3:
        face.left = leftOfSlant;
        face.right = rightOfSlant;
        face.width = face.right - face.left;
        break;
    default:
        face.width = nFaceRight;
        break;
    }
    // Placing needs the DC to measure text, so without it only the face area is returned.
    if (measure && hMemDC != 0)
        PlaceCaptionAndPicture(face);
    return face;
}

kxButtons_H::PictureRoom kxButtons_H::RoomForPicture(int pictureSize) const {
    PictureRoom room;
    // The picture claims its own size on one side: left and left-of-caption take room on the left,
    // right and right-of-caption on the right, top and bottom above and below.
    switch (PictureAlign) {
    case kPictureLeft:
    case kPictureLeftOfCaption:
        room.left = pictureSize;
        break;
    case kPictureRight:
    case kPictureRightOfCaption:
        room.right = pictureSize;
        break;
    case kPictureTop:
        room.top = pictureSize;
        break;
    case kPictureBottom:
        room.bottom = pictureSize;
        break;
    default:
        break;
    }
    return room;
}

int kxButtons_H::CaptionLeft(const Layout& face, const PictureRoom& room, int captionWidth) const {
    // Left and right alignment leave the margin plus the picture's room and, when there is one,
    // the gap.
    if (CaptionAlign == kCaptionLeft)
        return face.left + kEdgeMargin + room.left + (room.left > 0 ? kPictureGap : 0);
    if (CaptionAlign == kCaptionRight)
        return face.right - room.right - kEdgeMargin - captionWidth -
               (room.right > 0 ? kPictureGap : 0);
    // Centred: a picture just left or right of the caption is centred with it
    // as one block.
    if (PictureAlign == kPictureLeftOfCaption && room.left >= 1)
        return (face.width - (captionWidth + room.left + kPictureGap)) / 2 + face.left +
               kPictureGap + room.left;
    // With face width 100 at 0, a 40-pixel caption and a 16-pixel picture left of it, the block is
    // 62 wide and starts at 19, so the caption starts at 19 + 6 + 16 = 41; with the picture right
    // of it the caption starts at the block's left edge.
    if (PictureAlign == kPictureRightOfCaption && room.right >= 1)
        return (face.width - (captionWidth + room.right + kPictureGap)) / 2 + face.left;
    // Otherwise the caption is centred in what the picture's room leaves: with no picture, width
    // 100 and a 40-pixel caption it starts at 30.
    return (face.width - (room.right + room.left) - captionWidth) / 2 + face.left + room.left;
}

void kxButtons_H::PlaceCaptionAndPicture(const Layout& face) {
    const int scaleHeight = ScaleHeight();
    // PictureSize 0 counts as 16.
    const int pictureSize = PictureSize == 0 ? 16 : PictureSize;
    const bool hasPicture = nPicWidth + nPicHeight > 0;
    // Pictures of 40 and 48 pixels keep no room: the caption is laid over them.
    constexpr int kLargestPictureWithRoom = 32;
    // Without a picture, or with one above 32 pixels, the room on every side is 0.
    const PictureRoom room = hasPicture && pictureSize <= kLargestPictureWithRoom
                                 ? RoomForPicture(pictureSize)
                                 : PictureRoom{};

    const bool hasCaption = !Caption.empty();
    gdi::RECT caption{};
    // Without a caption its height counts as -3 in the vertical sums below, and its rectangle
    // stays empty.
    int captionHeight = -3;
    if (hasCaption) {
        const std::string text = ShownCaption();
        // The caption is measured in the width and height left after the margins and the picture's
        // room; DT_CALCRECT only measures, and with word breaks the height grows as lines wrap.
        gdi::RECT measured{0, 0, face.width - 2 * kEdgeMargin - room.left - room.right,
                           scaleHeight - 2 * kEdgeMargin - room.top - room.bottom};
        gdi::DrawTextA(hMemDC, text.c_str(), static_cast<int>(text.size()), &measured,
                       gdi::DT_CALCRECT | gdi::DT_WORDBREAK);
        int captionWidth = measured.right - measured.left;
        captionHeight = measured.bottom - measured.top;
        // Shading draws two extra copies offset by up to two pixels, so the measured box grows by
        // 2 each way.
        if (ShadedCaption()) {
            captionWidth += 2;
            captionHeight += 2;
        }
        const int left = CaptionLeft(face, room, captionWidth);
        caption = {left, 0, left + captionWidth, captionHeight};
    }

    gdi::RECT picture{};
    if (!hasPicture) {
        Offset(caption, 0, (scaleHeight - captionHeight) / 2);
    } else if (PictureAlign == kPictureTop) {
        picture.top = (scaleHeight - (captionHeight + room.top)) / 2;
        Offset(caption, 0, picture.top + 2 + room.top - caption.top);
        picture.left = (face.width - pictureSize) / 2 + face.left;
    } else if (PictureAlign == kPictureBottom) {
        const int freeHeight = scaleHeight - (captionHeight + room.bottom);
        Offset(caption, 0, freeHeight / 2 + 1);
        picture.top = freeHeight / 2 + captionHeight + 3;
        picture.left = (face.width - pictureSize) / 2 + face.left;
    } else {
        // Side pictures: left-of and right-of sit a gap from the caption, or at the margin when
        // there is no caption; caption and picture are each centred vertically on their own.
        switch (PictureAlign) {
        case kPictureLeftOfCaption:
            picture.left =
                hasCaption ? caption.left - kPictureGap - room.left : face.left + kEdgeMargin;
            break;
        case kPictureRight:
            picture.left = face.right - kEdgeMargin - room.right;
            break;
        case kPictureRightOfCaption:
            picture.left =
                hasCaption ? caption.right + kPictureGap : face.right - kEdgeMargin - room.right;
            break;
        default:
            picture.left = face.left + kEdgeMargin;
            break;
        }
        Offset(caption, 0, (scaleHeight - captionHeight) / 2);
        picture.top = (scaleHeight - pictureSize) / 2;
    }
    picture.right = picture.left + pictureSize;
    picture.bottom = picture.top + pictureSize;

    // Both rectangles stay at least the margin from the left, top and bottom; on the right only
    // the face's right edge limits them.
    auto clamp = [&](gdi::RECT& rect) {
        rect.left = std::max(rect.left, kEdgeMargin);
        rect.top = std::max(rect.top, kEdgeMargin);
        rect.right = std::min(rect.right, face.right);
        rect.bottom = std::min(rect.bottom, scaleHeight - kEdgeMargin);
    };
    clamp(caption);
    clamp(picture);
    rcCaption = caption;
    rcPicture = picture;
}

void kxButtons_H::ManageBackBuffer(bool create) {
    const int SW = ScaleWidth();
    const int SH = ScaleHeight();
    // Without create, copies the whole buffer to the window's DC.
    if (!create) {
        gdi::BitBlt(GethDC(), 0, 0, SW, SH, hMemDC, 0, 0, gdi::SRCCOPY);
        return;
    }
    // The DC is made once. A placeholder brush and pen are selected so the DC's own come back in
    // hOldBrush and hOldPen for SetDCTools(false); transparent background mode lets captions be
    // written over the face.
    if (hMemDC == 0) {
        hMemDC = gdi::CreateCompatibleDC(GethDC());
        gdi::SetBkMode(hMemDC, gdi::TRANSPARENT);
        hOldBrush = gdi::SelectObject(hMemDC, gdi::CreateSolidBrush(0));
        hOldPen = gdi::SelectObject(hMemDC, gdi::CreatePen(gdi::PS_SOLID, 1, 0));
        SyncProperty("Font");
    }
    // A bitmap the client's size is made only when none is recorded; callers zero hOldBitmap after
    // freeing the old one to get a new size.
    if (hOldBitmap == 0)
        hOldBitmap = gdi::SelectObject(hMemDC, gdi::CreateCompatibleBitmap(GethDC(), SW, SH));
}

std::int32_t kxButtons_H::DrawButtonFace() {
    const int SW = ScaleWidth();
    const int SH = ScaleHeight();
    const bool pressed = GetButtonState(true, true);
    // Elliptic shapes 4 to 6 first paint outside the ellipse with no clip, then clip to it for the
    // face.
    if (ButtonShape >= 4 && ButtonShape <= 6) {
        gdi::SelectClipRgn(hMemDC, 0);
        // Style 5 at rest (not pressed, no hover) paints nothing outside the ellipse and clips
        // only if an earlier draw made the region.
        if (!(ButtonStyle == 5 && !pressed && !bTracking)) {
            int k = 0;
            // Shape 6 draws a black 2-pixel ellipse outline and then clips 1 pixel closer to the
            // edge than the other shapes.
            if (ButtonShape == 6) {
                SetDCTools(true, hMemDC, 1, 0x000000, false, 2, gdi::PS_SOLID);
                gdi::Arc(hMemDC, 0, 0, SW, SH, 0, 0, 0, 0);
                k = 1;
            } else if (ButtonShape == 4 || !pressed) {
                const std::int32_t mode = GradientMode;
                GradientMode = pressed ? 4 : 3;
                DrawGradientFace(ShiftColor(cAmbientBack, 172), ShiftColor(cAmbientBack, -32));
                GradientMode = mode;
            }
            // The clip ellipse is made once, 2 pixels in from each side (1 for shape 6), and kept
            // until the destructor deletes it.
            if (hClipRgn == 0)
                hClipRgn = gdi::CreateEllipticRgn(2 - k, 2 - k, SW - 1 + k, SH - 1 + k);
        }
        gdi::SelectClipRgn(hMemDC, hClipRgn);
    }
    if (GradientMode > 0) {
        // With a gradient, hover shows the flat hover colour, unless the hover back colour equals
        // the gradient colour, in which case the gradient stays.
        if (bTracking && !pressed && GradientColor != HoverBackColor) {
            DrawRectangle(hMemDC, 0, 0, SW, SH, cHoverFace, -1, 0, 0);
            return cHoverFace;
        }
        std::int32_t second = ConvertColor(GradientColor);
        // The second colour gets the same lightening the style gives cFace in SyncProperty.
        if (ButtonStyle == 7)
            second = ShiftColor(second, 31);
        else if (ButtonStyle == 2)
            second = ShiftColor(second, 48, true);
        DrawGradientFace(cFace, second);
        return cFace;
    }
    // Flat face: shade when pressed, hover colour while tracking, else face; the returned colour
    // is the one the caption shading uses.
    const std::int32_t colour = pressed ? cShade : (bTracking ? cHoverFace : cFace);
    if (ButtonStyle != 2) {
        DrawRectangle(hMemDC, 0, 0, SW, SH, colour, -1, 0, 0);
    } else if (baseEnabled_) {
        // Style 2 darkens row by row from 0 at the top towards -25 at the bottom, leaving 2 pixels
        // free at each edge: with height 50, row 25 gets Round(-12.5) = -12.
        for (int i = 2; i <= SH - 2; ++i) {
            const auto amount = static_cast<std::int16_t>(Round(-(25.0 / SH) * i));
            DrawRectangle(hMemDC, 2, i, SW - 2, i + 1, ShiftColor(colour, amount, true), -1, 0, 0);
        }
    } else {
        // Disabled style 2 gets one flat face darkened by 24 instead of the rows.
        DrawRectangle(hMemDC, 0, 0, SW, SH, ShiftColor(colour, -24, true), -1, 0, 0);
    }
    return colour;
}

void kxButtons_H::DrawPicture(gdi::RECT& rc, int nAreaWidth, int nAreaLeft) {
    // Without a picture nothing is drawn.
    if (nPicWidth + nPicHeight == 0)
        return;
    const int SW = ScaleWidth();
    const int SH = ScaleHeight();
    // p is 1 when the caller moved the rectangle for the pressed look, so stretched and fitted
    // pictures move with it.
    const int p = rc.left != rcPicture.left ? 1 : 0;
    int w = PictureSize;
    int h = PictureSize;
    // Size 40 stretches the picture over the whole client area.
    if (PictureSize == 40) {
        rc = {p, p, SW, SH};
        w = SW - p;
        h = SH - p;
    } else if (PictureSize >= 33) {
        const float rx =
            static_cast<float>(nAreaWidth - 2 * kEdgeMargin) / static_cast<float>(nPicWidth);
        const float ry = static_cast<float>(SH - 2 * kEdgeMargin) / static_cast<float>(nPicHeight);
        const float r = ry < rx ? ry : rx;
        h = Round(r * static_cast<float>(nPicHeight));
        w = Round(r * static_cast<float>(nPicWidth));
        rc.left = (nAreaWidth - w) / 2 + nAreaLeft + p;
        rc.top = (SH - h) / 2 + p;
        rc.right = rc.left + w;
        rc.bottom = rc.top + h;
    }
    // bPicIcon doubles as the image type CopyImage takes; a failed copy draws nothing.
    const gdi::Handle copy = gdi::CopyImage(hPicture_, static_cast<unsigned>(bPicIcon), w, h, 0);
    if (copy == 0)
        return;
    auto drawCopy = [&](gdi::HDC dc, gdi::RECT where) {
        if (bPicIcon == 1) {
            gdi::DrawIconEx(dc, where.left, where.top, copy, 0, 0, 0, 0, gdi::DI_NORMAL);
        } else {
            gdi::RECT source{};
            int width = w;
            int height = h;
            DrawTransparentBitmap(dc, where, copy, source, width, height);
        }
    };
    if (baseEnabled_) {
        drawCopy(hMemDC, rc);
    } else {
        // Disabled: the picture is drawn on a white work bitmap, then blitted onto the buffer
        // twice through the selected brush, the light one a pixel up-left and the dark one in
        // place.
        const gdi::HDC work = gdi::CreateCompatibleDC(hMemDC);
        const gdi::HBITMAP workBitmap = gdi::CreateCompatibleBitmap(hMemDC, w + 1, h + 1);
        const gdi::HBITMAP firstBitmap = gdi::SelectObject(work, workBitmap);
        gdi::PatBlt(work, 0, 0, w, h, gdi::WHITENESS);
        drawCopy(work, {0, 0, rc.right - rc.left, rc.bottom - rc.top});
        const gdi::COLORREF oldBack = gdi::SetBkColor(hMemDC, 0xFFFFFF);
        const gdi::HBRUSH light = gdi::CreateSolidBrush(Rgb(ShiftColor(0xC0C0C0, 36)));
        const gdi::HBRUSH dark = gdi::CreateSolidBrush(Rgb(ShiftColor(0xC0C0C0, -36)));
        const gdi::HBRUSH oldBrush = gdi::SelectObject(hMemDC, light);
        gdi::BitBlt(hMemDC, rc.left - 1, rc.top - 1, w, h, work, 0, 0, 0x00B8074A);
        gdi::SelectObject(hMemDC, dark);
        gdi::BitBlt(hMemDC, rc.left, rc.top, w, h, work, 0, 0, 0x00B8074A);
        gdi::SetBkColor(hMemDC, oldBack);
        gdi::SelectObject(hMemDC, oldBrush);
        gdi::SelectObject(work, firstBitmap);
        gdi::DeleteObject(light);
        gdi::DeleteObject(dark);
        gdi::DeleteObject(workBitmap);
        gdi::DeleteDC(work);
    }
    // The copy is freed as the kind of image it was made as.
    if (bPicIcon == 1)
        gdi::DestroyIcon(copy);
    else
        gdi::DeleteObject(copy);
}

void kxButtons_H::DrawTransparentBitmap(gdi::HDC hTargetDC, gdi::RECT& rcDest, gdi::HBITMAP hBitmap,
                                        gdi::RECT& rcSource, int& nWidth, int& nHeight) {
    // Draws hBitmap into hTargetDC leaving out the colour of its top-left pixel. A zero right or
    // bottom in rcSource or rcDest means nWidth or nHeight, rcSource is written back that way, and
    // nWidth and nHeight shrink to fit the destination, so callers see the size drawn.
    const gdi::HDC screen = gdi::GetDC(0);
    const gdi::HDC source = gdi::CreateCompatibleDC(screen);
    const gdi::HBITMAP sourceFirst = gdi::SelectObject(source, hBitmap);
    int sw = rcSource.right - rcSource.left;
    if (rcSource.right == 0) {
        sw = nWidth;
        rcSource.right = nWidth;
    }
    int sh = rcSource.bottom - rcSource.top;
    if (rcSource.bottom == 0) {
        sh = nHeight;
        rcSource.bottom = nHeight;
    }
    const int dw = rcDest.right == 0 ? nWidth : rcDest.right - rcDest.left;
    const int dh = rcDest.bottom == 0 ? nHeight : rcDest.bottom - rcDest.top;
    // Fits by the smaller ratio: 64 × 32 into 32 × 32 gives ratios 0.5 and 1, so 32 × 16.
    if (nWidth > dw || nHeight > dh) {
        const float rx = static_cast<float>(dw) / static_cast<float>(nWidth);
        const float ry = static_cast<float>(dh) / static_cast<float>(nHeight);
        const float r = std::min(rx, ry);
        nWidth = Round(r * static_cast<float>(nWidth));
        nHeight = Round(r * static_cast<float>(nHeight));
    }
    // The top-left pixel's colour is the transparent key.
    const gdi::COLORREF key =
        Rgb(ConvertColor(static_cast<std::int32_t>(gdi::GetPixel(source, 0, 0))));

    const gdi::HDC mask = gdi::CreateCompatibleDC(screen);
    const gdi::HDC compose = gdi::CreateCompatibleDC(screen);
    const gdi::HDC image = gdi::CreateCompatibleDC(screen);
    const gdi::HBITMAP imageBitmap = gdi::CreateCompatibleBitmap(screen, sw, sh);
    const gdi::HBITMAP composeBitmap = gdi::CreateCompatibleBitmap(screen, dw, dh);
    const gdi::HBITMAP maskBitmap = gdi::CreateBitmap(sw, sh, 1, 1);
    const gdi::HBITMAP imageFirst = gdi::SelectObject(image, imageBitmap);
    const gdi::HBITMAP composeFirst = gdi::SelectObject(compose, composeBitmap);
    const gdi::HBITMAP maskFirst = gdi::SelectObject(mask, maskBitmap);
    // The screen DC is needed only to make the compatible DCs and bitmaps and is released before
    // drawing.
    gdi::ReleaseDC(0, screen);
    gdi::SetMapMode(compose, gdi::GetMapMode(hTargetDC));

    // The destination is copied into compose first, so the picture is combined with what it covers
    // and copied back in one go.
    gdi::BitBlt(compose, 0, 0, dw, dh, hTargetDC, rcDest.left, rcDest.top, gdi::SRCCOPY);
    gdi::SetBkColor(image, gdi::GetBkColor(source));
    gdi::SetTextColor(image, gdi::GetTextColor(source));
    gdi::BitBlt(image, 0, 0, sw, sh, source, rcSource.left, rcSource.top, gdi::SRCCOPY);
    gdi::SetBkColor(image, key);
    gdi::SetTextColor(image, 0xFFFFFF);
    // Copying to the monochrome mask with the key as background colour turns key-coloured pixels
    // white and all others black.
    gdi::BitBlt(mask, 0, 0, sw, sh, image, 0, 0, gdi::SRCCOPY);
    gdi::SetTextColor(image, 0x000000);
    gdi::SetBkColor(image, 0xFFFFFF);
    gdi::BitBlt(image, 0, 0, sw, sh, mask, 0, 0, 0x00220326);
    // The mask cuts the picture's shape into the background with SRCAND and the image fills it
    // with SRCPAINT, both stretched to nWidth × nHeight.
    gdi::StretchBlt(compose, 0, 0, nWidth, nHeight, mask, 0, 0, sw, sh, gdi::SRCAND);
    gdi::StretchBlt(compose, 0, 0, nWidth, nHeight, image, 0, 0, sw, sh, gdi::SRCPAINT);
    gdi::BitBlt(hTargetDC, rcDest.left, rcDest.top, dw, dh, compose, 0, 0, gdi::SRCCOPY);

    // Each bitmap is selected out before it is deleted; the source DC only gives hBitmap back,
    // since the caller frees it.
    gdi::DeleteObject(gdi::SelectObject(image, imageFirst));
    gdi::DeleteObject(gdi::SelectObject(mask, maskFirst));
    gdi::DeleteObject(gdi::SelectObject(compose, composeFirst));
    gdi::SelectObject(source, sourceFirst);
    gdi::DeleteDC(compose);
    gdi::DeleteDC(mask);
    gdi::DeleteDC(image);
    gdi::DeleteDC(source);
}

namespace modKxTimer {

void HoverTimerProc(gdi::HWND hWnd, unsigned, std::uintptr_t, std::uint32_t) {
    // A tick after tracking has ended finds no property and stops here; the cast also rejects any
    // other kind of object stored under the name.
    auto* window = dynamic_cast<kxButtonsWindow*>(gdi::GetPropObject(hWnd, kClassEntry));
    if (window == nullptr)
        return;
    // The stored id tells TimerCheckHover which timer to kill.
    window->control().TimerCheckHover(
        static_cast<std::int32_t>(gdi::GetPropNumber(hWnd, kTimerEntry)));
}

} // namespace modKxTimer

// ---- registration and the program's look ----------------------------------------

void RegisterControl() {
    // Each site of this control type gets its own control, owned through the returned unique_ptr.
    forms::register_control_type("vexo.kxButtons_H", [](forms::ControlSite& site) {
        return std::make_unique<kxButtons_H>(site);
    });
}

forms::PropertyBag ProgramLookProperties(const std::string& caption, bool helpButton,
                                         bool enabled) {
    // Builds the property bag for the program's own button look from the caption, the help-button
    // choice and the enabled state.
    forms::PropertyBag bag;
    forms::Font font;
    font.Name = "Times New Roman";
    font.Size = 9.0f;
    font.Bold = true;
    bag.Set("caption", caption);
    // Style 7 with a left-to-right gradient (mode 1) from the back colour to the gradient colour.
    bag.Set("backstyle", std::int32_t{7});
    bag.Set("font", font);
    bag.Set("cfore", std::int32_t{0x404040});
    bag.Set("cfhover", std::int32_t{0xFFFF});
    bag.Set("cbhover", std::int32_t{0xFEF3E5});
    bag.Set("focus", false);
    // Help buttons hold only the hover fore colour (2), so their hover back colour follows the
    // colours; other buttons hold both (3).
    bag.Set("lockhover", std::int32_t{helpButton ? 2 : 3});
    bag.Set("cgradient", std::int32_t{0xFEF3E5});
    bag.Set("gradient", std::int32_t{1});
    // Enabled is written only when false, leaving the read default of true otherwise.
    if (!enabled)
        bag.Set("enabled", false);
    bag.Set("cback", std::int32_t{0xD08737});
    return bag;
}

} // namespace buttons
