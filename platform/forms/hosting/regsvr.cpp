// tabulon-regsvr: registers component libraries in the user's component registry, or
// with -u unregisters them, by loading each library and calling its own entry point.
//
//   tabulon-regsvr [-u] LIBRARY...
//
// The exit status is 0 when every library was done, 1 when any failed, 2 for wrong use.

#include "platform/forms/hosting/ComponentRegistry.h"
#include "platform/forms/hosting/ControlHosting.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

int Usage() {
    std::fputs("usage: tabulon-regsvr [-u] LIBRARY...\n", stderr);
    return 2;
}

bool Run(const char* given, bool unregister) {
    const QFileInfo file(QString::fromLocal8Bit(given));
    if (!file.isFile()) {
        std::fprintf(stderr, "tabulon-regsvr: %s: no such file\n", given);
        return false;
    }
    // An absolute path, so that the library is loaded from where it is and registers
    // that place.
    const QByteArray path = QFile::encodeName(file.canonicalFilePath());
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "tabulon-regsvr: cannot load %s: %s\n", path.constData(), dlerror());
        return false;
    }
    const char* entry = unregister ? hosting::kUnregisterServerName : hosting::kRegisterServerName;
    const auto fn = reinterpret_cast<hosting::RegisterServerFn>(dlsym(handle, entry));
    bool ok = false;
    if (!fn) {
        std::fprintf(stderr, "tabulon-regsvr: %s does not export %s\n", path.constData(), entry);
    } else if (fn() != hosting::Status::Ok) {
        std::fprintf(stderr, "tabulon-regsvr: %s of %s failed\n", entry, path.constData());
    } else {
        std::printf("%s %s in %s\n", unregister ? "unregistered" : "registered", path.constData(),
                    qUtf8Printable(hosting::ComponentRegistry::DefaultPath()));
        ok = true;
    }
    dlclose(handle);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "-u") == 0) {
        unregister = true;
        ++first;
    }
    if (first >= argc)
        return Usage();
    bool all_ok = true;
    for (int i = first; i < argc; ++i)
        all_ok = Run(argv[i], unregister) && all_ok;
    return all_ok ? 0 : 1;
}
