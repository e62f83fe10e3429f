/*
 * Resolves a ProgID or class id through the component registry to a library path, opens that
 * library once per path and caches its entry points in a process-wide map. It then asks the
 * library's DllGetClassObject for the class's ClassFactory and has that factory create the
 * control. FreeUnusedLibraries walks the same map and closes each library whose DllCanUnloadNow
 * answers Ok.
 */
#include "platform/forms/hosting/ControlLoader.h"

#include "platform/forms/hosting/ComponentRegistry.h"

#include <QFile>

#include <dlfcn.h>
#include <map>

namespace hosting {

namespace {

// can_unload_now is null when the library does not export it, and such a library is never
// unloaded.
struct LoadedLibrary {
    void* handle = nullptr;
    GetClassObjectFn get_class_object = nullptr;
    CanUnloadNowFn can_unload_now = nullptr;
};

std::map<QString, LoadedLibrary>& Libraries() {
    static std::map<QString, LoadedLibrary> libraries;
    return libraries;
}

// Returns the cached entry, or opens the library. A library without DllGetClassObject is closed
// and not cached, so a later call tries it again.
const LoadedLibrary* Load(const QString& path, QString* error) {
    auto& libraries = Libraries();
    if (const auto it = libraries.find(path); it != libraries.end())
        return &it->second;
    if (!QFile::exists(path)) {
        *error = QString("the registered library %1 does not exist").arg(path);
        return nullptr;
    }
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error =
            QString("cannot load the library %1: %2").arg(path, QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    LoadedLibrary lib;
    lib.handle = handle;
    lib.get_class_object = reinterpret_cast<GetClassObjectFn>(dlsym(handle, kGetClassObjectName));
    lib.can_unload_now = reinterpret_cast<CanUnloadNowFn>(dlsym(handle, kCanUnloadNowName));
    if (!lib.get_class_object) {
        dlclose(handle);
        *error = QString("the library %1 does not export %2").arg(path, kGetClassObjectName);
        return nullptr;
    }
    // Map nodes do not move on later inserts, so the pointer stays valid until FreeUnusedLibraries
    // erases the entry.
    return &libraries.emplace(path, lib).first->second;
}

} // namespace

HostedControl* ControlLoader::Create(const QString& prog_id_or_class_id, QWidget* parent,
                                     QString* error) {
    ComponentRegistry registry;
    if (!registry.Load(error))
        return nullptr;
    const QString name = prog_id_or_class_id.trimmed();
    // Text that is not a class id gives a null QUuid and is looked up as a ProgID.
    const QUuid class_id(name);
    const auto cls = class_id.isNull() ? registry.FindProgId(name) : registry.FindClass(class_id);
    if (!cls) {
        *error = QString("no control is registered as \"%1\" in %2").arg(name, registry.Path());
        return nullptr;
    }
    const LoadedLibrary* lib = Load(cls->library, error);
    if (!lib)
        return nullptr;
    const QUuid factory_id = ClassFactory::InterfaceId();
    void* object = nullptr;
    const Status status = lib->get_class_object(&cls->class_id, &factory_id, &object);
    if (status != Status::Ok || !object) {
        *error = QString("the library %1 does not serve the class %2 (status %3)")
                     .arg(cls->library, cls->class_id.toString(QUuid::WithBraces).toUpper())
                     .arg(static_cast<int>(status));
        return nullptr;
    }
    // The factory stays owned by the library; the control goes to the caller.
    HostedControl* control = static_cast<ClassFactory*>(object)->CreateInstance(parent);
    if (!control)
        *error = QString("the library %1 could not create a %2").arg(cls->library, cls->prog_id);
    return control;
}

int ControlLoader::FreeUnusedLibraries() {
    int unloaded = 0;
    auto& libraries = Libraries();
    for (auto it = libraries.begin(); it != libraries.end();) {
        // erase returns the next entry, so the walk goes on after a removal.
        if (it->second.can_unload_now && it->second.can_unload_now() == Status::Ok) {
            dlclose(it->second.handle);
            it = libraries.erase(it);
            ++unloaded;
        } else {
            ++it;
        }
    }
    return unloaded;
}

int ControlLoader::LoadedLibraries() {
    return static_cast<int>(Libraries().size());
}

} // namespace hosting
