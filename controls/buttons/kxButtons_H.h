#pragma once

// The program's own push button: an owner-drawn hosted control with eight
// border styles, seven shapes, gradient faces, hover colours, a picture and a
// shaded caption. Screens create it under the type name "vexo.kxButtons_H".

#include "controls/buttons/kxButtonsDrawing.h"
#include "platform/forms/DataObject.h"
#include "platform/forms/Hosted.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

namespace buttons {

class kxButtons_H;

// The control's window: it shows the image the control copies its back
// buffer into and reports its size changes, the mouse, the keys and the focus
// to the control, in the control's terms: Windows key codes, Shift 1, Ctrl 2
// and Alt 4, buttons 1 (left), 2 (right) and 4 (middle), pixel positions.
class kxButtonsWindow : public QWidget {
public:
    kxButtonsWindow(kxButtons_H& control, QWidget* parent);

    kxButtons_H& control() const { return control_; }

    // The Windows key code of a Qt key; 0 for a key without one.
    static std::int16_t KeyCodeOf(int qtKey);

    // Starts a drag from the window: the control's OLEStartDrag fills the
    // data and names the effects it allows (1 copy, 2 move, 4 link); without
    // an allowed effect no drag starts. Changes of the target's effect reach
    // OLEGiveFeedback, a target asking for a format announced without data
    // reaches OLESetData, and OLECompleteDrag gets the effect the target
    // performed (0 for none).
    void OLEDrag();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The window keeps the image the control last copied into it, and every
    // paint event only shows that image again. The control's Paint runs when
    // the window is uncovered from outside, which here is when it is shown
    // (with its screen or on its own), never for the control's own redraws.
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Drops: the control's OLEDragOver hears the drag enter (state 0), move
    // over (2) and leave (1) with the effects the source allows; the effect
    // the host leaves decides whether the drop is taken there. It must be one
    // of the allowed effects alone: none, or several, refuse the drop.
    // The scroll bit of the effect only asks for scrolling. OLEDragDrop gets
    // the effect taken at the last move and decides the same way what the
    // source is told.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void DragOver(QDragMoveEvent* event, std::int16_t state);

    kxButtons_H& control_;
    // The data of the drag over the window, and the arguments of its last
    // drag-over, which its leave repeats.
    forms::DataObjectPtr dropData_;
    std::int32_t dragEffect_ = 0;
    std::int16_t dragButton_ = 0;
    std::int16_t dragShift_ = 0;
    float dragX_ = 0;
    float dragY_ = 0;
    // The action the host took at the last drag-over; none when refused.
    Qt::DropAction dropAction_ = Qt::IgnoreAction;
    // The press being held began as the second press of a double click: its
    // release is not followed by a click.
    bool doubleClickPress_ = false;
};

class kxButtons_H : public forms::HostedControl, public kxButtonsDrawing {
public:
    // The control's Initialize: values at creation and its window.
    explicit kxButtons_H(forms::ControlSite& site);
    // Terminate: the drawing objects go.
    ~kxButtons_H() override;
    kxButtons_H(const kxButtons_H&) = delete;
    kxButtons_H& operator=(const kxButtons_H&) = delete;

    // The host-visible members, in slot order (Let for values, Set for
    // object references, Get to read).
    void LetButtonStyle(std::int32_t Style);
    std::int32_t GetButtonStyle() const { return ButtonStyle; }
    void LetCaption(const std::string& sCaption);
    const std::string& GetCaption() const { return Caption; }
    void LetCaptionAlign(std::int32_t nAlign);
    std::int32_t GetCaptionAlign() const { return CaptionAlign; }
    void LetCaptionStyle(std::int32_t nStyle);
    std::int32_t GetCaptionStyle() const { return CaptionStyle; }
    void LetButtonShape(std::int32_t nShape);
    std::int32_t GetButtonShape() const { return ButtonShape; }
    void SetPicture(forms::PicturePtr xPic);
    forms::PicturePtr GetPicture() const { return Picture; }
    void LetPictureAlign(std::int32_t ImgAlign);
    std::int32_t GetPictureAlign() const { return PictureAlign; }
    void LetEnabled(bool bEnabled);
    bool GetEnabled() const { return baseEnabled_; }
    void LetShowFocusRect(bool bShow);
    bool GetShowFocusRect() const { return ShowFocusRect; }
    void LetPictureSize(std::int32_t nSize);
    // The size as 0 to 4; a stored size that gives no such value fails with
    // std::invalid_argument.
    std::int32_t GetPictureSize() const;
    // Fails with std::overflow_error beyond the 16-bit range.
    void LetMousePointer(std::int32_t nPointer);
    std::int32_t GetMousePointer() const { return baseMousePointer_; }
    void SetMouseIcon(forms::PicturePtr nIcon);
    forms::PicturePtr GetMouseIcon() const { return baseMouseIcon_; }
    void SetFont(const forms::Font& nFont);
    const forms::Font& GetFont() const { return baseFont_; }
    std::int32_t GetFontStyle() const;
    void LetFontStyle(std::int32_t nStyle);
    void LetForeColor(std::int32_t nColor);
    std::int32_t GetForeColor() const { return baseForeColor_; }
    void LetBackColor(std::int32_t nColor);
    std::int32_t GetBackColor() const { return BackColor; }
    void LetGradientColor(std::int32_t nColor);
    std::int32_t GetGradientColor() const { return GradientColor; }
    void LetGradientMode(std::int32_t nOpt);
    std::int32_t GetGradientMode() const { return GradientMode; }
    void LetResetDefaultColors(bool nDefault);
    bool GetResetDefaultColors() const { return false; }
    void LetHoverColorLocks(std::int32_t nLock);
    std::int32_t GetHoverColorLocks() const { return HoverColorLocks; }
    void LetHoverForeColor(std::int32_t nColor);
    std::int32_t GetHoverForeColor() const { return HoverForeColor; }
    void LetHoverBackColor(std::int32_t nColor);
    std::int32_t GetHoverBackColor() const { return HoverBackColor; }
    gdi::HDC GethDC() const;
    gdi::HWND GethWnd() const;
    void Refresh();
    void DelayDrawing(bool bDelay);

    // The run time's Resize event.
    void Resize();
    // The run time's Paint event: the window was uncovered. A state left
    // from before loses its press (and, without the focus, every bit); an
    // idle button gets its caption drawn again over the kept face.
    void Paint();

    // The host's notifications of the mouse, the keys and the focus. Click
    // follows a MouseUp over the control; DblClick stands for the second
    // press of a double click.
    void MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void MouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Click();
    void DblClick();
    void KeyDown(std::int16_t KeyCode, std::int16_t Shift);
    void KeyUp(std::int16_t KeyCode, std::int16_t Shift);
    void KeyPress(std::int16_t KeyAscii);
    void GotFocus();
    void LostFocus();

    // The host's drag-and-drop notifications, passed on as the events of the
    // same names. The effect arguments go by reference: what the host leaves
    // in them goes back to the run time.
    void OLEDragOver(const forms::DataObjectPtr& Data, std::int32_t& Effect, std::int16_t Button,
                     std::int16_t Shift, float X, float Y, std::int16_t state);
    void OLEDragDrop(const forms::DataObjectPtr& Data, std::int32_t& Effect, std::int16_t Button,
                     std::int16_t Shift, float X, float Y);
    void OLEStartDrag(const forms::DataObjectPtr& Data, std::int32_t& AllowedEffects);
    void OLESetData(const forms::DataObjectPtr& Data, std::int16_t DataFormat);
    void OLEGiveFeedback(std::int32_t Effect, bool DefaultCursors);
    void OLECompleteDrag(std::int32_t Effect);

    // The hover test of each tick of the hover timer: tracking ends when the
    // window under the cursor is another one.
    void TimerCheckHover(std::int32_t nTimerID);

    // HostedControl
    QWidget* widget() override { return window_; }
    void ReadProperties(const forms::PropertyBag& bag) override;
    void WriteProperties(forms::PropertyBag& bag) override;
    void Show() override;
    void AmbientChanged(std::string_view name) override;
    void AccessKeyPress(int key_ascii) override;
    // A push button: its screen presses it with Return and may make it the
    // default button (which the control draws so in the designer only).
    bool DefaultCancel() const override { return true; }
    forms::PropertyValue GetProperty(std::string_view name) override;
    void SetProperty(std::string_view name, const forms::PropertyValue& value) override;
    forms::PropertyValue CallMethod(std::string_view name,
                                    std::vector<forms::PropertyValue>& args) override;

    // The access key the caption gives: the character after the last "&"
    // that is not part of "&&"; empty when there is none.
    static std::string AccessKeyOf(const std::string& caption);

    // Design-time information messages (text, title) go here; by default
    // they show an information box.
    static void
        SetDesignMessageHandler(std::function<void(const std::string&, const std::string&)>);

    // The picture the base object holds as drawing handle (0 without one).
    gdi::Handle PictureHandle() const { return hPicture_; }

    // The field that holds the picture reference, beside the drawing state.
    forms::PicturePtr Picture;

protected:
    int ScaleWidth() const override;
    int ScaleHeight() const override;
    bool BaseEnabled() const override { return baseEnabled_; }
    std::int32_t BaseForeColor() const override { return baseForeColor_; }
    bool AmbientUserMode() const override;
    gdi::HWND BasehWnd() const override { return GethWnd(); }
    void SetBaseWidthPixels(int width) override;

private:
    // The part of the face that caption and picture are placed in, across the
    // button, in pixels: from left to right; width is the span they are
    // centred in.
    struct Layout {
        int width = 0;
        int left = 0;
        int right = 0;
    };
    // The room a picture keeps free on one side of the caption (at most one
    // of the four is not 0).
    struct PictureRoom {
        int left = 0;
        int right = 0;
        int top = 0;
        int bottom = 0;
    };

    void RedrawButton(bool full);
    // The layout of ButtonShape; with measure, the caption is measured as well
    // and caption and picture are placed into rcCaption and rcPicture.
    Layout CalculateLayout(bool measure);
    void PlaceCaptionAndPicture(const Layout& face);
    PictureRoom RoomForPicture(int pictureSize) const;
    int CaptionLeft(const Layout& face, const PictureRoom& room, int captionWidth) const;
    // CaptionStyle 1 and 2 draw the caption between two shades.
    bool ShadedCaption() const { return CaptionStyle == 1 || CaptionStyle == 2; }
    void SetState(std::int16_t bits) { nState = static_cast<std::int16_t>(nState | bits); }
    void ClearState(std::int16_t bits) { nState = static_cast<std::int16_t>(nState & ~bits); }
    void ManageBackBuffer(bool create);
    void DrawTransparentBitmap(gdi::HDC hTargetDC, gdi::RECT& rcDest, gdi::HBITMAP hBitmap,
                               gdi::RECT& rcSource, int& nWidth, int& nHeight);
    void DrawPicture(gdi::RECT& rc, int nAreaWidth, int nAreaLeft);
    std::int32_t DrawButtonFace();
    void SyncProperty(std::string_view key);

    // Lays out again with a full measure of the caption.
    void Relayout();
    // Rebuilds the window region; a widened control gets a back buffer of
    // its new size.
    void RebuildRegion();
    void Notice(std::string_view key) { site_.PropertyChanged(key); }
    void Raise(std::string_view name, std::vector<forms::PropertyValue> args = {});
    void DesignMessage(const std::string& text, const std::string& title = {}) const;
    // The caption as measured and drawn: "||" is a line break.
    std::string ShownCaption() const;

    forms::ControlSite& site_;
    // The window goes with its container when the container is destroyed
    // first: the control holds it through a guarded reference.
    QPointer<kxButtonsWindow> window_;
    // The base object's own settings.
    forms::Font baseFont_;
    std::int32_t baseForeColor_ = static_cast<std::int32_t>(0x80000012u);
    bool baseEnabled_ = true;
    std::int16_t baseMousePointer_ = 0;
    forms::PicturePtr baseMouseIcon_;
    gdi::Handle hPicture_ = 0;
    // The face colour of the last full redraw, for the caption shades of a
    // partial one.
    std::int32_t lastFace_ = 0;
};

namespace modKxTimer {

// The hover timer's callback: reaches the control of the window through the
// window's "kx_ClassID" entry, a guarded reference, so a tick finds a live
// control or none.
void HoverTimerProc(gdi::HWND hWnd, unsigned uMsg, std::uintptr_t idEvent, std::uint32_t dwTime);

} // namespace modKxTimer

// Registers the control under "vexo.kxButtons_H" with the forms layer.
void RegisterControl();

// The stored definition of a button in the program's own look, keys spelled
// as the screens store them: style 7, gradient from &HD08737 to &HFEF3E5,
// caption &H404040 turning yellow under the mouse, Times New Roman bold 9 pt,
// hover lock 3 (2 on Help buttons).
forms::PropertyBag ProgramLookProperties(const std::string& caption, bool helpButton = false,
                                         bool enabled = true);

} // namespace buttons
