/*
 * Wraps one hosted control and serves as its site: the instance itself is the control's
 * ControlSite, AmbientProperties and Extender. Create loads the control through ControlLoader and
 * sets the site. It then either reads the stored bag and extent or initialises new properties, and
 * clears the dirty flag. Sizes live in three units: pixels on the widget, twips in the Extender
 * and HIMETRIC in the stored extent. The widget is watched by a QPointer, so once it is deleted
 * the sizing methods do nothing and late-bound calls fail with 438 or 91.
 */
#include "platform/forms/hosting/HostedInstance.h"

#include "platform/forms/hosting/ControlLoader.h"

#include <QCoreApplication>
#include <QResizeEvent>

#include <cmath>

namespace hosting {

namespace {

constexpr const char* kExtentX = "_extentx";
constexpr const char* kExtentY = "_extenty";
// There are 96 pixels and 2540 HIMETRIC to an inch, which makes about 26.46 HIMETRIC a pixel.
constexpr double kHimetricPerPixel = 2540.0 / 96.0;

// E.g. 100 twips is 6.67 pixels and rounds to 7.
int ToPixels(int twips) {
    return static_cast<int>(
        std::lround(static_cast<double>(twips) / HostedInstance::kTwipsPerPixel));
}

} // namespace

// E.g. 2646 HIMETRIC gives 100 pixels, and HimetricFromPixels(100) gives 2646 back, so a save and
// reload keeps the size.
int HostedInstance::PixelsFromHimetric(int himetric) {
    return static_cast<int>(std::lround(himetric / kHimetricPerPixel));
}

int HostedInstance::HimetricFromPixels(int pixels) {
    return static_cast<int>(std::lround(pixels * kHimetricPerPixel));
}

HostedInstance::HostedInstance(QString name, HostedControl* control)
    : name_(std::move(name)), control_(control), widget_(control->Widget()) {}

HostedInstance::~HostedInstance() {
    delete widget_.data();
}

std::unique_ptr<HostedInstance> HostedInstance::Create(const QString& prog_id_or_class_id,
                                                       const QString& name, QWidget* parent,
                                                       const PropertyStore* stored, QString* error,
                                                       const QString& registry_path) {
    HostedControl* control =
        registry_path.isEmpty()
            ? ControlLoader::Create(prog_id_or_class_id, parent, error)
            : ControlLoader::Create(prog_id_or_class_id, parent, registry_path, error);
    if (!control)
        return nullptr;
    std::unique_ptr<HostedInstance> instance(new HostedInstance(name, control));
    // The site is set before the properties are loaded, so the control can already read ambient
    // values and report changes while loading.
    control->SetSite(instance.get());
    if (stored) {
        control->ReadProperties(*stored);
        bool ok_x = false;
        bool ok_y = false;
        const int x = stored->Value(kExtentX).toInt(&ok_x);
        const int y = stored->Value(kExtentY).toInt(&ok_y);
        // A missing, non-numeric or non-positive extent leaves the size the control gave itself.
        if (ok_x && ok_y && x > 0 && y > 0)
            instance->SetSize(PixelsFromHimetric(x), PixelsFromHimetric(y));
    } else {
        control->InitProperties();
    }
    // Loading may have called PropertyChanged; a freshly created instance counts as unchanged.
    instance->dirty_ = false;
    return instance;
}

void HostedInstance::SetSize(int width, int height) {
    if (!widget_)
        return;
    const QSize old = widget_->size();
    widget_->resize(width, height);
    // A hidden widget only flags a pending resize event. Sending the event now runs the control's
    // Resize handler, and clearing the flag stops Qt from sending it again when the widget is
    // shown.
    if (widget_->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent event(widget_->size(), old);
        QCoreApplication::sendEvent(widget_, &event);
        widget_->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
}

PropertyStore HostedInstance::Save() const {
    PropertyStore store;
    if (!widget_)
        return store;
    store.Set(kExtentX, HimetricFromPixels(widget_->width()));
    store.Set(kExtentY, HimetricFromPixels(widget_->height()));
    control_->WriteProperties(store);
    return store;
}

void HostedInstance::PropertyChanged(const QString&) {
    dirty_ = true;
}

std::optional<DispatchId> HostedInstance::Member(const QString& member,
                                                 DispatchResult* failed) const {
    // A deleted widget is treated the same as an unknown member.
    const auto id = widget_ ? control_->GetIDOfName(member) : std::nullopt;
    if (!id)
        failed->error = DispatchError{438, "Object doesn't support this property or method"};
    return id;
}

DispatchResult HostedInstance::Set(DispatchId id, const QVariant& value) {
    if (!widget_)
        return {{}, DispatchError{91, "Object variable or With block variable not set"}};
    return control_->Invoke(id, InvokeKind::PropertyPut, {value});
}

DispatchResult HostedInstance::Set(const QString& member, const QVariant& value) {
    DispatchResult failed;
    const auto id = Member(member, &failed);
    return id ? Set(*id, value) : failed;
}

DispatchResult HostedInstance::Get(const QString& member) {
    DispatchResult failed;
    const auto id = Member(member, &failed);
    return id ? control_->Invoke(*id, InvokeKind::PropertyGet, {}) : failed;
}

DispatchResult HostedInstance::Call(const QString& member, const QVariantList& args) {
    DispatchResult failed;
    const auto id = Member(member, &failed);
    return id ? control_->Invoke(*id, InvokeKind::Method, args) : failed;
}

int HostedInstance::Left() const {
    // E.g. x = 10 pixels gives 150 twips.
    return widget_ ? widget_->x() * kTwipsPerPixel : 0;
}
int HostedInstance::Top() const {
    return widget_ ? widget_->y() * kTwipsPerPixel : 0;
}
int HostedInstance::Width() const {
    return widget_ ? widget_->width() * kTwipsPerPixel : 0;
}
int HostedInstance::Height() const {
    return widget_ ? widget_->height() * kTwipsPerPixel : 0;
}

// The size goes through SetSize, so a move made by the control also runs its Resize handler at
// once.
void HostedInstance::Move(int left, int top, int width, int height) {
    if (!widget_)
        return;
    widget_->move(ToPixels(left), ToPixels(top));
    SetSize(ToPixels(width), ToPixels(height));
}

bool HostedInstance::Visible() const {
    // isHidden is used, so a control that was not hidden itself reads as visible even while its
    // screen is not shown.
    return widget_ && !widget_->isHidden();
}

void HostedInstance::SetVisible(bool visible) {
    if (widget_)
        widget_->setVisible(visible);
}

void HostedInstance::SetFocus() {
    if (widget_)
        widget_->setFocus();
}

} // namespace hosting
