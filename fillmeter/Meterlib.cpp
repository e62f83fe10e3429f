// The library's entry points: self-registration in the component registry and the
// class factory that hosts create Fillmeter instances through.

#include "fillmeter/Meterlib.h"
#include "fillmeter/Fillmeter.h"
#include "platform/forms/hosting/ComponentRegistry.h"

#include <QApplication>
#include <QFileInfo>

#include <atomic>
#include <dlfcn.h>

#define METERLIB_EXPORT extern "C" __attribute__((visibility("default")))

using hosting::Status;

namespace {

std::atomic<int> server_locks{0};

class FillmeterFactory final : public hosting::ClassFactory {
public:
    hosting::HostedControl* CreateInstance(QWidget* parent) override {
        // A control is a widget; widgets need the host's application object.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        return new Fillmeter(parent);
    }
    void LockServer(bool lock) override { lock ? ++server_locks : --server_locks; }
};

FillmeterFactory factory;

// The absolute path of this library as the loader found it.
QString LibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || !info.dli_fname)
        return {};
    const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

Status Report(bool ok, const QString& what, const QString& error) {
    if (!ok)
        qWarning("Meterlib: %s: %s", qUtf8Printable(what), qUtf8Printable(error));
    return ok ? Status::Ok : Status::Failed;
}

} // namespace

// Makes Fillmeter creatable by its class id and ProgID and its type library known, with
// this library's path, in the user's component registry.
METERLIB_EXPORT Status DllRegisterServer() {
    const QString path = LibraryPath();
    if (path.isEmpty())
        return Report(false, "registration", "cannot tell where the library was loaded from");
    if (!hosting::ComponentRegistry::StorablePath(path))
        return Report(false, "registration",
                      "the library's path holds a tab or a line break: " + path);
    QString error;
    const bool ok = hosting::ComponentRegistry::Modify(
        hosting::ComponentRegistry::DefaultPath(),
        [&](hosting::ComponentRegistry& registry) {
            registry.AddClass({meterlib::kClassId, meterlib::kProgId, path});
            registry.AddTypeLibrary({meterlib::kTypeLibraryId, meterlib::kTypeLibraryName,
                                     meterlib::kTypeLibraryVersion, path});
        },
        &error);
    return Report(ok, "registration", error);
}

// Removes what registration wrote; removing entries that are not there is no failure.
METERLIB_EXPORT Status DllUnregisterServer() {
    QString error;
    const bool ok = hosting::ComponentRegistry::Modify(
        hosting::ComponentRegistry::DefaultPath(),
        [](hosting::ComponentRegistry& registry) {
            registry.RemoveClass(meterlib::kClassId, meterlib::kProgId);
            registry.RemoveTypeLibrary(meterlib::kTypeLibraryId);
        },
        &error);
    return Report(ok, "unregistration", error);
}

METERLIB_EXPORT Status DllGetClassObject(const QUuid* class_id, const QUuid* interface_id,
                                         void** object) {
    if (!class_id || !interface_id || !object)
        return Status::BadArgument;
    *object = nullptr;
    if (*class_id != meterlib::kClassId)
        return Status::ClassNotAvailable;
    if (*interface_id != hosting::ClassFactory::InterfaceId())
        return Status::NoInterface;
    *object = static_cast<hosting::ClassFactory*>(&factory);
    return Status::Ok;
}

METERLIB_EXPORT Status DllCanUnloadNow() {
    return Fillmeter::LiveInstances() == 0 && server_locks.load() == 0 ? Status::Ok : Status::No;
}
