/*
 * Adapts controls from component libraries to the forms layer. install_component_controls
 * registers a resolver that looks type names up in the component registry and returns a factory.
 * That factory loads the control through ControlLoader and wraps it in a ComponentControl. The
 * wrapper serves both sides: it is the forms layer's HostedControl, and through private bases it
 * is also the site, ambient properties and extender that the library control sees. Each of those
 * calls is forwarded to the forms site. Values cross between the two sides through ToVariant and
 * ToValue, and property stores through BagAdapter.
 */
#include "platform/forms/hosting/ComponentControls.h"

#include "platform/forms/hosting/ComponentRegistry.h"
#include "platform/forms/hosting/ControlLoader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include <limits>
#include <string>

namespace hosting {

namespace {

// Values cross the library interface as QVariant; fonts and pictures do not cross.
QVariant ToVariant(const forms::PropertyValue& v) {
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* i = std::get_if<std::int16_t>(&v))
        return QVariant::fromValue<std::int16_t>(*i);
    if (const auto* i = std::get_if<std::int32_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* s = std::get_if<std::string>(&v))
        return QString::fromStdString(*s);
    // Fonts, pictures and any other alternative become an invalid QVariant.
    return {};
}

forms::PropertyValue ToValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return std::monostate{};
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Small integer types become int16 and Int becomes int32.
        return static_cast<std::int16_t>(v.toInt());
    case QMetaType::Int:
        return static_cast<std::int32_t>(v.toInt());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // Wider integers are range-checked as a double before the cast, so they never overflow. A
        // UInt of 3000000000 exceeds the int32 maximum and stays a double, while a LongLong of 5
        // becomes int32 5.
        const double d = v.toDouble();
        if (d >= std::numeric_limits<std::int32_t>::min() &&
            d <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(v.toLongLong());
        return d;
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return v.toDouble();
    default:
        // Any other type is passed on as its string form.
        return v.toString().toStdString();
    }
}

// The forms layer's property store as the library sees it.
class BagAdapter final : public PropertyBag {
public:
    // A read-only adapter leaves write_ null, so WriteProperty does nothing through it.
    explicit BagAdapter(const forms::PropertyBag& bag) : read_(&bag) {}
    explicit BagAdapter(forms::PropertyBag& bag) : read_(&bag), write_(&bag) {}

    QVariant ReadProperty(const QString& name, const QVariant& default_value) const override {
        return ToVariant(read_->ReadProperty(name.toStdString(), ToValue(default_value)));
    }
    void WriteProperty(const QString& name, const QVariant& value,
                       const QVariant& default_value) override {
        if (write_)
            write_->WriteProperty(name.toStdString(), ToValue(value), ToValue(default_value));
    }

private:
    const forms::PropertyBag* read_;
    forms::PropertyBag* write_ = nullptr;
};

// A control of a component library as the forms layer hosts it, and the forms layer's
// site as the control sees it.
class ComponentControl final : public forms::HostedControl,
                               private ControlSite,
                               private AmbientProperties,
                               private Extender {
public:
    // extender_ is null when the site is not a HostedSite; the Extender members then report zero
    // or false and ignore changes. SetSite hands the control this object as its site.
    ComponentControl(forms::ControlSite& site, hosting::HostedControl* control)
        : site_(site), extender_(dynamic_cast<forms::HostedSite*>(&site)), control_(control),
          widget_(control->Widget()) {
        control_->SetSite(this);
    }
    // Deleting through the QPointer does nothing when the widget has already been destroyed
    // elsewhere.
    ~ComponentControl() override { delete widget_.data(); }

    QWidget* widget() override { return widget_; }
    void InitProperties() override { control_->InitProperties(); }
    // The screen has placed the control: it takes its size now, so that its Resize runs
    // before the screen's load handler and not when the window first appears (which
    // would undo what the load handler set).
    void Show() override {
        QWidget* holder = widget_ ? widget_->parentWidget() : nullptr;
        // Nothing is sized until the widget has a parent.
        if (!holder)
            return;
        const QSize old = widget_->size();
        widget_->setGeometry(0, 0, holder->width(), holder->height());
        // Qt would otherwise send this pending resize when the widget is first shown. Sending it
        // now and clearing the flag makes the control's resize handling run once, here.
        if (widget_->testAttribute(Qt::WA_PendingResizeEvent)) {
            QResizeEvent event(widget_->size(), old);
            QCoreApplication::sendEvent(widget_, &event);
            widget_->setAttribute(Qt::WA_PendingResizeEvent, false);
        }
    }
    void ReadProperties(const forms::PropertyBag& bag) override {
        control_->ReadProperties(BagAdapter(bag));
    }
    void WriteProperties(forms::PropertyBag& bag) override {
        BagAdapter adapter(bag);
        control_->WriteProperties(adapter);
    }
    forms::PropertyValue GetProperty(std::string_view name) override {
        // Member resolves the name first, so an unknown name throws MemberNotFound before the
        // control is called.
        return Invoke(Member(name), InvokeKind::PropertyGet, {}, name);
    }
    void SetProperty(std::string_view name, const forms::PropertyValue& value) override {
        Invoke(Member(name), InvokeKind::PropertyPut, {value}, name);
    }
    forms::PropertyValue CallMethod(std::string_view name,
                                    std::vector<forms::PropertyValue>& args) override {
        return Invoke(Member(name), InvokeKind::Method, args, name);
    }

    // member names the call in errors.
    forms::PropertyValue Invoke(DispatchId id, InvokeKind kind,
                                const std::vector<forms::PropertyValue>& args,
                                std::string_view member) {
        // Once the widget is destroyed, every call fails with error 91 and never reaches the
        // control.
        if (!widget_)
            throw DispatchFailure({91, "Object variable or With block variable not set"});
        QVariantList list;
        for (const auto& a : args)
            list << ToVariant(a);
        const DispatchResult r = control_->Invoke(id, kind, list);
        if (r.error) {
            // Error 438 is reported as MemberNotFound naming the member; any other error becomes a
            // DispatchFailure carrying the number and text.
            if (r.error->number == 438)
                throw forms::MemberNotFound(std::string(member));
            throw DispatchFailure(*r.error);
        }
        return ToValue(r.value);
    }

private:
    DispatchId Member(std::string_view name) const {
        // No name lookup happens once the widget is gone, so that case is also reported as
        // MemberNotFound.
        const auto id =
            widget_ ? control_->GetIDOfName(QString::fromUtf8(name.data(), qsizetype(name.size())))
                    : std::nullopt;
        if (!id)
            throw forms::MemberNotFound(std::string(name));
        return *id;
    }

    // ControlSite
    const AmbientProperties& Ambient() const override { return *this; }
    Extender& ExtenderObject() override { return *this; }
    void PropertyChanged(const QString& name) override {
        site_.PropertyChanged(name.toStdString());
    }

    // AmbientProperties
    bool UserMode() const override { return site_.Ambient().UserMode; }
    bool DisplayAsDefault() const override { return site_.Ambient().DisplayAsDefault; }
    QString DisplayName() const override {
        return QString::fromStdString(site_.Ambient().DisplayName);
    }
    std::int32_t BackColor() const override {
        return static_cast<std::int32_t>(site_.Ambient().BackColor);
    }

    // Extender, in twips
    int Left() const override { return extender_ ? int(extender_->Left()) : 0; }
    int Top() const override { return extender_ ? int(extender_->Top()) : 0; }
    int Width() const override { return extender_ ? int(extender_->Width()) : 0; }
    int Height() const override { return extender_ ? int(extender_->Height()) : 0; }
    void Move(int left, int top, int width, int height) override {
        if (extender_)
            extender_->Move(float(left), float(top), float(width), float(height));
    }
    // Visible is false when there is no extender.
    bool Visible() const override { return extender_ && extender_->Visible(); }
    void SetVisible(bool visible) override {
        if (extender_)
            extender_->SetVisible(visible);
    }
    void SetFocus() override {
        if (extender_)
            extender_->SetFocus();
    }

    forms::ControlSite& site_;
    forms::HostedSite* extender_;
    hosting::HostedControl* control_;
    QPointer<QWidget> widget_;
};

ComponentControl& Component(forms::HostedSite& site) {
    // Throws invalid_argument when the site holds something other than a ComponentControl.
    auto* c = dynamic_cast<ComponentControl*>(&site.object());
    if (!c)
        throw std::invalid_argument(site.Name() + " is not a control of a component library");
    return *c;
}

} // namespace

// The message is the control's description, and the error number is kept for number().
DispatchFailure::DispatchFailure(const DispatchError& error)
    : std::runtime_error(error.description.toStdString()), number_(error.number) {}

void install_component_controls() {
    // The resolver runs for each type name the forms layer does not know, and it reads the
    // registry again each time, so edits take effect without a restart.
    forms::set_control_type_resolver([](std::string_view type_name) -> forms::HostedControlFactory {
        const QString name = QString::fromUtf8(type_name.data(), qsizetype(type_name.size()));
        ComponentRegistry registry;
        QString error;
        // An unreadable registry serves no names; the forms layer's own still work.
        if (!registry.Load(&error))
            return {};
        // A name that does not parse as a UUID is looked up as a ProgID, ignoring case; otherwise
        // it is looked up by class id. An entry that is not found yields an empty factory.
        const QUuid class_id(name.trimmed());
        if (!(class_id.isNull() ? registry.FindProgId(name.trimmed())
                                : registry.FindClass(class_id)))
            return {};
        // The factory captures the untrimmed name for ControlLoader; the registry lookup above
        // only checks that the class exists.
        return [name](forms::ControlSite& site) -> std::unique_ptr<forms::HostedControl> {
            QString why;
            hosting::HostedControl* control = ControlLoader::Create(name, site.container(), &why);
            if (!control)
                throw std::runtime_error(why.toStdString());
            return std::make_unique<ComponentControl>(site, control);
        };
    });
}

forms::PropertyValue invoke(forms::HostedSite& site, DispatchId id, InvokeKind kind,
                            const std::vector<forms::PropertyValue>& args) {
    // Errors name the member as "dispatch id N".
    return Component(site).Invoke(id, kind, args, "dispatch id " + std::to_string(id));
}

void set_property(forms::HostedSite& site, DispatchId id, const forms::PropertyValue& value) {
    // The result of a property put is discarded.
    invoke(site, id, InvokeKind::PropertyPut, {value});
}

} // namespace hosting
