#pragma once

// The contract between the forms layer and the controls it hosts from component
// libraries. Both sides include this header; it holds only pure abstract classes,
// plain values and the entry-point signatures, so a control library compiles against
// it without linking anything of the host.

#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <optional>

class QWidget;

namespace hosting {

// Result codes of the library entry points.
enum class Status : std::int32_t {
    Ok = 0,
    No = 1,                 // a yes/no query answered no (e.g. "can unload now")
    Failed = -1,            // the call did not do what was asked
    ClassNotAvailable = -2, // the library does not serve the requested class
    NoInterface = -3,       // the requested interface is not provided
    BadArgument = -4,       // a required pointer was null
};

// Properties and methods of a hosted control are reached by number, as a late-bound
// caller does.
using DispatchId = std::int32_t;

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// A failed property set, get or method call: the error number and its text, in the
// numbering that callers of late-bound objects test (6 overflow, 13 type mismatch,
// 380 invalid property value, 438 no such property or method, 450 wrong number of
// arguments).
struct DispatchError {
    int number = 0;
    QString description;
};

struct DispatchResult {
    QVariant value;                     // the returned value of a get or method
    std::optional<DispatchError> error; // set when the call failed
};

// A property bag: typed values under names compared without regard to case. A value
// equal to its default is not stored, and a name that is missing reads as the default
// given by the reader.
class PropertyBag {
public:
    virtual ~PropertyBag() = default;
    virtual QVariant ReadProperty(const QString& name, const QVariant& default_value) const = 0;
    virtual void WriteProperty(const QString& name, const QVariant& value,
                               const QVariant& default_value) = 0;
};

// What the container tells its controls about itself.
class AmbientProperties {
public:
    virtual ~AmbientProperties() = default;
    virtual bool UserMode() const = 0;          // true when running, false while designing
    virtual bool DisplayAsDefault() const = 0;  // the control is the container's default button
    virtual QString DisplayName() const = 0;    // the name the container knows the control by
    virtual std::int32_t BackColor() const = 0; // the container's background, an OLE colour
};

// The properties the container adds to every control it holds. Positions and sizes
// are in the container's units (twips).
class Extender {
public:
    virtual ~Extender() = default;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void Move(int left, int top, int width, int height) = 0;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetFocus() = 0;
};

// The container's side of one hosted control.
class ControlSite {
public:
    virtual ~ControlSite() = default;
    virtual const AmbientProperties& Ambient() const = 0;
    virtual Extender& ExtenderObject() = 0;
    // Told by the control whenever one of its persisted properties changed, so that the
    // container knows its stored definition must be saved again.
    virtual void PropertyChanged(const QString& name) = 0;
};

// One instance of a control created from a component library. The control is a widget;
// the container parents, places and sizes it, and the control's Resize handler runs
// whenever that size changes. Deleting the widget ends the instance.
class HostedControl {
public:
    virtual ~HostedControl() = default;
    virtual QWidget* Widget() = 0;
    virtual void SetSite(ControlSite* site) = 0;

    // A new instance is placed: every property takes its initial value.
    virtual void InitProperties() = 0;
    // A stored instance is loaded from its property bag.
    virtual void ReadProperties(const PropertyBag& bag) = 0;
    // The instance is saved into a property bag.
    virtual void WriteProperties(PropertyBag& bag) const = 0;

    // Late-bound access: the number of a member by its name (without regard to case),
    // and a call of a member by number.
    virtual std::optional<DispatchId> GetIDOfName(const QString& name) const = 0;
    virtual DispatchResult Invoke(DispatchId id, InvokeKind kind, const QVariantList& args) = 0;
};

// Hands out instances of one class. Owned by its library, which keeps it for its whole
// life; the host never deletes it.
class ClassFactory {
public:
    // The interface identifier a host asks DllGetClassObject for.
    static QUuid InterfaceId() { return QUuid("{6d0f3c51-8a4e-4f0b-9c2e-3b7a1e5d9f20}"); }

    virtual HostedControl* CreateInstance(QWidget* parent) = 0;
    // While locked, the library reports that it cannot be unloaded.
    virtual void LockServer(bool lock) = 0;

protected:
    ~ClassFactory() = default;
};

// The entry points every component library exports, under these names, with C linkage:
// register and unregister the library's classes in the component registry, hand out the
// factory of a class (as a ClassFactory when asked for ClassFactory::InterfaceId()), and
// tell whether no instance, factory lock or other use keeps the library loaded.
using RegisterServerFn = Status (*)();
using UnregisterServerFn = Status (*)();
using GetClassObjectFn = Status (*)(const QUuid* class_id, const QUuid* interface_id,
                                    void** object);
using CanUnloadNowFn = Status (*)();

inline constexpr const char* kRegisterServerName = "DllRegisterServer";
inline constexpr const char* kUnregisterServerName = "DllUnregisterServer";
inline constexpr const char* kGetClassObjectName = "DllGetClassObject";
inline constexpr const char* kCanUnloadNowName = "DllCanUnloadNow";

} // namespace hosting
