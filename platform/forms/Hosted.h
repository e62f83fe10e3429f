#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/PropertyBag.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Hosted controls: controls built outside the run time (the button control,
// the progress bar) that screens create by type name and reach late bound.
//
// The host side gives each control a ControlSite: ambient properties, the
// property-changed notice, access keys, the keystroke sender and the raising
// of events. The screen holds the control's extender, a HostedSite: the
// control's Left, Top, Width, Height, Visible and focus, plus late-bound
// access to the control's own properties, methods and events.
//
// Creation order (Form::add_hosted): the factory constructs the control with
// its site (the control's Initialize), the control makes its widget with
// site.container() as parent; then InitProperties() for a new instance or
// ReadProperties(stored) for a stored one; then the extender sizes the widget
// (the control's Resize arrives as a resize of its widget) and Show().
// Destroying the control is its Terminate.
namespace forms {

// Raised by late-bound access to a member the control does not have.
class MemberNotFound : public std::runtime_error {
public:
    explicit MemberNotFound(const std::string& member)
        : std::runtime_error("object doesn't support this property or method: " + member) {}
};

struct AmbientProperties {
    bool UserMode = true;                 // false only in a designer; screens always run
    bool DisplayAsDefault = false;        // the control is the screen's default button
    std::string DisplayName;              // the control's name on its screen
    std::uint32_t BackColor = 0x8000000F; // the container's back colour (OLE colour)
};

// What the host offers a hosted control.
class ControlSite {
public:
    virtual ~ControlSite() = default;
    // Parent widget for the control's window.
    virtual QWidget* container() const = 0;
    virtual AmbientProperties Ambient() const = 0;
    // The control changed a persisted property (its property-store key).
    virtual void PropertyChanged(std::string_view key) = 0;
    // Characters that, pressed with Alt, reach the control's AccessKeyPress.
    virtual void SetAccessKeys(const std::string& keys) = 0;
    // Raises one of the control's events to the screen. Arguments are passed
    // by reference: the screen's handler may change them.
    virtual void RaiseEvent(std::string_view name, std::vector<PropertyValue>& args) = 0;
    // Sends keystrokes to the active window: "{Tab}" moves the focus to the
    // next control, "+{Tab}" to the previous one; other characters are typed.
    virtual void SendKeys(std::string_view keys, bool wait) = 0;
};

// Implemented by a hosted control.
class HostedControl {
public:
    virtual ~HostedControl() = default;
    virtual QWidget* widget() = 0;
    virtual void InitProperties() {}
    virtual void ReadProperties(const PropertyBag& bag) { (void)bag; }
    virtual void WriteProperties(PropertyBag& bag) { (void)bag; }
    virtual void Show() {}
    virtual void AmbientChanged(std::string_view name) { (void)name; }
    virtual void AccessKeyPress(int key_ascii) { (void)key_ascii; }
    // True for a control that acts as a command button: Return presses it
    // while it has the focus (its Click is raised), and a screen may make it
    // its default button, which the control learns through the ambient
    // DisplayAsDefault.
    virtual bool DefaultCancel() const { return false; }
    // Late-bound properties and methods, by name compared without regard to
    // case. Unknown names throw MemberNotFound.
    virtual PropertyValue GetProperty(std::string_view name) = 0;
    virtual void SetProperty(std::string_view name, const PropertyValue& value) = 0;
    virtual PropertyValue CallMethod(std::string_view name, std::vector<PropertyValue>& args) {
        (void)args;
        throw MemberNotFound(std::string(name));
    }
};

using HostedControlFactory = std::function<std::unique_ptr<HostedControl>(ControlSite& site)>;

// Registers a type name (compared without regard to case); a later
// registration of the same name replaces the earlier one.
void register_control_type(const std::string& type_name, HostedControlFactory factory);
// Asked for a type name nobody registered (a component registry plugs in
// here); returns an empty factory when it does not know the name either.
void set_control_type_resolver(std::function<HostedControlFactory(std::string_view)> resolver);
// The factory for a type name: a registered one, else the resolver's; empty
// when none.
HostedControlFactory find_control_type(std::string_view type_name);

// The extender of a hosted control on a screen.
class HostedSite : public Control, public ControlSite {
public:
    HostedSite(Form& form, std::string name, QWidget* parent);
    ~HostedSite() override;

    HostedControl& object() const { return *control_; }

    // Late-bound access to the control's own members.
    PropertyValue Get(std::string_view property) const;
    void Set(std::string_view property, const PropertyValue& value);
    PropertyValue Call(std::string_view method, std::vector<PropertyValue> args = {});
    // Handler of a named event; the control's "Click" also reaches Control::Click.
    void On(const std::string& event, std::function<void(std::vector<PropertyValue>&)> handler);

    // Enabled and Caption pass through to the control's properties; a control
    // without an Enabled property is enabled and disabled as a window.
    bool Enabled() const override;
    void SetEnabled(bool enabled) override;
    // The focus goes to the control's own window.
    void SetFocus() override;
    bool HasFocus() const override;
    std::string Caption() const;
    void SetCaption(const std::string& caption);

    // Whether the screen treats this control as its default button.
    void SetDefault(bool is_default);

    // A control that acts as a command button (DefaultCancel) takes Return;
    // Return raises its Click event as the control raises it.
    bool takes_return() const override;
    void press() override;
    void show_as_default(bool is_default) override { SetDefault(is_default); }
    // The keys of every property-changed notice so far, in order.
    const std::vector<std::string>& changed_properties() const { return changed_; }
    // Stores the control's properties (WriteProperties) into a new store.
    PropertyBag SaveProperties() const;

    // ControlSite
    QWidget* container() const override;
    AmbientProperties Ambient() const override;
    void PropertyChanged(std::string_view key) override;
    void SetAccessKeys(const std::string& keys) override;
    void RaiseEvent(std::string_view name, std::vector<PropertyValue>& args) override;
    void SendKeys(std::string_view keys, bool wait) override;

    // Sends AmbientChanged to the control.
    void ambient_changed(std::string_view name);
    const std::string& access_keys() const { return access_keys_; }

private:
    friend class Form;
    void attach(std::unique_ptr<HostedControl> control);

    QWidget* holder_;
    std::unique_ptr<HostedControl> control_;
    std::map<std::string, std::function<void(std::vector<PropertyValue>&)>> handlers_;
    std::vector<std::string> changed_;
    std::string access_keys_;
    bool default_ = false;
};

} // namespace forms
