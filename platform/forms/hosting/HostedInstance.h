#pragma once

#include "platform/forms/hosting/ControlHosting.h"
#include "platform/forms/hosting/PropertyStore.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace hosting {

// The container's side of one control instance on a screen: it creates the control
// through the component registry, gives it its site (ambient properties, extender,
// property-changed notice), loads it from the stored definition or places it new, and
// saves it back. Late-bound calls go through here.
class HostedInstance : public ControlSite, private AmbientProperties, private Extender {
public:
    // Twips in a pixel, and the stored extent's unit (hundredths of a millimetre) in
    // relation to pixels.
    static constexpr int kTwipsPerPixel = 15;
    static int PixelsFromHimetric(int himetric);
    static int HimetricFromPixels(int pixels);

    // Creates the control named by ProgID or class id on parent. With a stored definition
    // the control reads its properties from it and takes the size of its "_extentx" and
    // "_extenty" keys; without one it is placed new. nullptr with the reason in *error
    // when the control cannot be created. An empty registry path means the user's.
    static std::unique_ptr<HostedInstance> Create(const QString& prog_id_or_class_id,
                                                  const QString& name, QWidget* parent,
                                                  const PropertyStore* stored, QString* error,
                                                  const QString& registry_path = {});
    ~HostedInstance() override;

    HostedControl* Control() { return control_; }
    QWidget* Widget() { return widget_; }
    const QString& Name() const { return name_; }

    // Sizes the control in pixels; its Resize handler runs at once, also while the screen
    // is hidden (where a widget would otherwise hear of its size only when shown).
    void SetSize(int width, int height);

    // The stored definition as the control writes it now, with its extent.
    PropertyStore Save() const;
    // Whether the control reported a changed property since creation or the last Save.
    bool Dirty() const { return dirty_; }
    void ClearDirty() { dirty_ = false; }

    // Late-bound access by member name or number.
    DispatchResult Set(const QString& member, const QVariant& value);
    DispatchResult Set(DispatchId id, const QVariant& value);
    DispatchResult Get(const QString& member);
    DispatchResult Call(const QString& member, const QVariantList& args = {});

    // The container's ambient values for this control.
    void SetUserMode(bool on) { user_mode_ = on; }
    void SetAmbientBackColor(std::int32_t color) { back_color_ = color; }

    // ControlSite
    const AmbientProperties& Ambient() const override { return *this; }
    hosting::Extender& ExtenderObject() override { return *this; }
    void PropertyChanged(const QString& name) override;

private:
    HostedInstance(QString name, HostedControl* control);
    std::optional<DispatchId> Member(const QString& member, DispatchResult* failed) const;

    // AmbientProperties
    bool UserMode() const override { return user_mode_; }
    bool DisplayAsDefault() const override { return false; }
    QString DisplayName() const override { return name_; }
    std::int32_t BackColor() const override { return back_color_; }

    // Extender, in twips
    int Left() const override;
    int Top() const override;
    int Width() const override;
    int Height() const override;
    void Move(int left, int top, int width, int height) override;
    bool Visible() const override;
    void SetVisible(bool visible) override;
    void SetFocus() override;

    QString name_;
    HostedControl* control_;
    QPointer<QWidget> widget_;
    bool user_mode_ = true;
    std::int32_t back_color_ = static_cast<std::int32_t>(0x8000000F);
    bool dirty_ = false;
};

} // namespace hosting
