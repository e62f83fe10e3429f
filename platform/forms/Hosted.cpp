/*
 * Keeps one process-wide table of hosted control factories under type names compared without
 * regard to case, with an optional resolver for names not in the table. It also implements
 * HostedSite, which stands between a screen and one hosted control. The site gives the control a
 * Holder widget that keeps the control's window at the holder's full size, forwards late-bound
 * property, method and event access to the control, and answers the control as its ControlSite.
 * Get, Set, Call, Caption and SaveProperties use control_ without a check, so attach must have run
 * first.
 */
#include "platform/forms/Hosted.h"

#include "platform/forms/Form.h"
#include "platform/forms/Runtime.h"

#include <QKeySequence>
#include <QResizeEvent>
#include <QShortcut>
#include <strings.h>

namespace forms {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    // Comparing lengths first lets strncasecmp cover both names whole: "Button" matches "BUTTON"
    // but not "Buttons".
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Registry {
    std::vector<std::pair<std::string, HostedControlFactory>> types;
    std::function<HostedControlFactory(std::string_view)> resolver;
};

Registry& registry() {
    // A function-local static exists on first use, so registrations made during start-up find the
    // table whatever their order.
    static Registry r;
    return r;
}

// Holds a hosted control's window and keeps it at the holder's full size.
class Holder : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Every direct child is stretched to the new size, so the control's window follows each later
    // resize of the holder.
    void resizeEvent(QResizeEvent* e) override {
        for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setGeometry(0, 0, e->size().width(), e->size().height());
    }
};

} // namespace

void register_control_type(const std::string& type_name, HostedControlFactory factory) {
    // A match replaces the factory in place, and the name keeps the spelling it was first
    // registered with.
    for (auto& [name, f] : registry().types)
        if (same_name(name, type_name)) {
            f = std::move(factory);
            return;
        }
    registry().types.emplace_back(type_name, std::move(factory));
}

void set_control_type_resolver(std::function<HostedControlFactory(std::string_view)> resolver) {
    registry().resolver = std::move(resolver);
}

HostedControlFactory find_control_type(std::string_view type_name) {
    // Registered names are tried before the resolver, and the resolver's answer is not stored, so
    // it is asked again on each lookup.
    for (auto& [name, f] : registry().types)
        if (same_name(name, type_name))
            return f;
    if (registry().resolver)
        if (auto f = registry().resolver(type_name))
            return f;
    return {};
}

HostedSite::HostedSite(Form& form, std::string name, QWidget* parent)
    : Control(form, std::move(name), new Holder(parent)), holder_(widget()) {}

HostedSite::~HostedSite() {
    // Resetting here destroys the control before handlers_, changed_ and access_keys_, which would
    // otherwise be destroyed first, so a control that raises events or notices while it ends still
    // finds them.
    control_.reset();
}

void HostedSite::attach(std::unique_ptr<HostedControl> control) {
    control_ = std::move(control);
    // A control without a window gets no parenting or sizing.
    if (QWidget* w = control_->widget()) {
        if (w->parentWidget() != holder_)
            w->setParent(holder_);
        // Sized now because Holder only resizes children on its own later resize events.
        w->setGeometry(0, 0, holder_->width(), holder_->height());
        w->show();
    }
}

PropertyValue HostedSite::Get(std::string_view property) const {
    return control_->GetProperty(property);
}

void HostedSite::Set(std::string_view property, const PropertyValue& value) {
    control_->SetProperty(property, value);
}

PropertyValue HostedSite::Call(std::string_view method, std::vector<PropertyValue> args) {
    return control_->CallMethod(method, args);
}

void HostedSite::On(const std::string& event,
                    std::function<void(std::vector<PropertyValue>&)> handler) {
    // Event names are lowercased here and in RaiseEvent, so On("Click") meets a raised "CLICK"; a
    // second On for one event replaces the first handler.
    std::string key = event;
    for (auto& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    handlers_[key] = std::move(handler);
}

bool HostedSite::Enabled() const {
    try {
        // A control whose Enabled is not numeric reads as enabled; one without the property throws
        // MemberNotFound and the holder window's state is used.
        return to_bool(control_->GetProperty("Enabled"), true);
    } catch (const MemberNotFound&) {
        return holder_->isEnabled();
    }
}

void HostedSite::SetEnabled(bool enabled) {
    try {
        control_->SetProperty("Enabled", enabled);
    } catch (const MemberNotFound&) {
        holder_->setEnabled(enabled);
    }
}

void HostedSite::SetFocus() {
    QWidget* own = control_ ? control_->widget() : nullptr;
    (own ? own : holder_)->setFocus(Qt::OtherFocusReason);
}

bool HostedSite::HasFocus() const {
    QWidget* own = control_ ? control_->widget() : nullptr;
    return (own ? own : holder_)->hasFocus();
}

std::string HostedSite::Caption() const {
    return to_text(control_->GetProperty("Caption"));
}

void HostedSite::SetCaption(const std::string& caption) {
    control_->SetProperty("Caption", caption);
}

void HostedSite::SetDefault(bool is_default) {
    // Only a real change reaches the control as AmbientChanged.
    if (default_ == is_default)
        return;
    default_ = is_default;
    ambient_changed("DisplayAsDefault");
}

bool HostedSite::takes_return() const {
    // False before attach.
    return control_ && control_->DefaultCancel();
}

void HostedSite::press() {
    // Goes through RaiseEvent so Return behaves as a Click the control raised itself.
    std::vector<PropertyValue> none;
    RaiseEvent("Click", none);
}

PropertyBag HostedSite::SaveProperties() const {
    PropertyBag bag;
    control_->WriteProperties(bag);
    return bag;
}

QWidget* HostedSite::container() const {
    return holder_;
}

AmbientProperties HostedSite::Ambient() const {
    AmbientProperties a;
    a.UserMode = true;
    a.DisplayAsDefault = default_;
    a.DisplayName = Name();
    a.BackColor = Parent().BackColor();
    return a;
}

void HostedSite::PropertyChanged(std::string_view key) {
    // Every notice is kept, duplicates included, in arrival order.
    changed_.emplace_back(key);
}

void HostedSite::SetAccessKeys(const std::string& keys) {
    // The old shortcuts are deleted first, so each call replaces the whole set; an empty string
    // removes them all.
    for (auto* old : holder_->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        delete old;
    access_keys_ = keys;
    for (char c : keys) {
        // Uppercasing gives the Qt key code for a letter: 'a' becomes 'A', which is Qt::Key_A.
        auto key = static_cast<Qt::Key>(QChar(c).toUpper().unicode());
        auto* shortcut =
            new QShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, key)), holder_);
        // WindowShortcut lets Alt+key act anywhere in the screen's window, not only while the
        // control has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, holder_, [this, c] {
            QWidget* own = control_ ? control_->widget() : nullptr;
            // The key is dropped while the control has no window, is disabled or is hidden within
            // the window.
            if (own && own->isEnabled() && own->isVisibleTo(holder_->window()))
                control_->AccessKeyPress(static_cast<unsigned char>(c));
        });
    }
}

void HostedSite::RaiseEvent(std::string_view name, std::vector<PropertyValue>& args) {
    std::string key(name);
    for (auto& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Click reaches the extender's own click path first; a "click" handler then also runs.
    if (key == "click")
        raise_click();
    auto it = handlers_.find(key);
    if (it != handlers_.end() && it->second)
        it->second(args);
}

void HostedSite::SendKeys(std::string_view keys, bool wait) {
    forms::SendKeys(keys, wait);
}

void HostedSite::ambient_changed(std::string_view name) {
    // Ignored before attach.
    if (control_)
        control_->AmbientChanged(name);
}

} // namespace forms
