// Registering the library, creating the control through the registry, unloading, and
// the library's independence from the program.

#include "fillmeter_support.h"

#include "platform/forms/hosting/ComponentRegistry.h"
#include "platform/forms/hosting/ControlLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <dlfcn.h>

using hosting::ComponentRegistry;
using hosting::ControlLoader;

namespace {

// The class identifier expected in the registry and passed to DllGetClassObject. Creation also
// accepts it in lower case.
const QString kClassId = "{B5A18F5D-C82B-11D4-B3AA-D127BBF00C76}";

// Gives an empty string when the file cannot be opened.
QString ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs a tool to its end and returns its standard output; a tool that fails,
// or has not ended within kToolMilliseconds, fails the test.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // EXPECT rather than ASSERT, so a failing tool is reported and the caller still gets whatever
    // output there was. Stderr is shown only in the failure message.
    const bool finished = p.waitForFinished(kToolMilliseconds);
    EXPECT_TRUE(finished) << program.toStdString() << ": " << p.errorString().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " "
                               << p.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

} // namespace

TEST_F(FillmeterTest, RegisterCreateByNameOrClassIdUnregister) {
    // The registry stores the canonical path, so the expected text is built from it.
    const QString library = QFileInfo(FILLMETER_LIBRARY).canonicalFilePath();
    // One tab-separated line for the class and one for the type library, each ending in the
    // library's path.
    EXPECT_EQ(ReadFile(registry_),
              QString("class\t%1\tMeterlib.Fillmeter\t%2\n"
                      "typelib\t{B5A18F5B-C82B-11D4-B3AA-D127BBF00C76}\tMeterlib\t30.0\t%2\n")
                  .arg(kClassId, library));
    // Registering again leaves one entry of each.
    ASSERT_EQ(Regsvr({FILLMETER_LIBRARY}), 0);
    EXPECT_EQ(ReadFile(registry_).count('\n'), 2);

    // The ProgID is found whatever its case, and the class identifier in either case.
    for (const QString& name : {QString("Meterlib.Fillmeter"), QString("METERLIB.fillmeter"),
                                kClassId, kClassId.toLower()}) {
        QString error;
        hosting::HostedControl* ctl = ControlLoader::Create(name, nullptr, &error);
        ASSERT_TRUE(ctl) << name.toStdString() << ": " << error.toStdString();
        // The lower-case name resolves to Value's identifier.
        EXPECT_EQ(ctl->GetIDOfName("value"), 0x68030002);
        // Deleting the widget destroys the instance, so no instance outlives the loop.
        delete ctl->Widget();
    }

    QString out;
    ASSERT_EQ(Regsvr({"-u", FILLMETER_LIBRARY}, &out), 0) << out.toStdString();
    // Unregistering removes both lines, and the name then no longer resolves, through the forms
    // layer or through the loader.
    EXPECT_EQ(ReadFile(registry_), "");
    EXPECT_FALSE(forms::find_control_type("Meterlib.Fillmeter"));
    for (const QString& name : {QString("Meterlib.Fillmeter"), kClassId}) {
        QString error;
        EXPECT_EQ(ControlLoader::Create(name, nullptr, &error), nullptr);
        // The error names the registry file that was searched.
        EXPECT_EQ(error, QString("no control is registered as \"%1\" in %2").arg(name, registry_));
    }
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(Regsvr({"-u", FILLMETER_LIBRARY}), 0);
}

TEST_F(FillmeterTest, RegistrationKeepsOtherEntriesOfTheRegistry) {
    QFile f(registry_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Before registration the registry holds a comment, another class, an old entry for this same
    // class, and a line of no known kind.
    f.write("# kept\n"
            "class\t{11111111-2222-3333-4444-555555555555}\tOther.Thing\t/opt/other.so\n"
            "class\t{B5A18F5D-C82B-11D4-B3AA-D127BBF00C76}\tMeterlib.Fillmeter\t/old/place.so\n"
            "something this version does not know\n");
    f.close();
    ASSERT_EQ(Regsvr({FILLMETER_LIBRARY}), 0);
    ComponentRegistry registry(registry_);
    QString error;
    ASSERT_TRUE(registry.Load(&error)) << error.toStdString();
    // The old path for this class is replaced by the canonical path of the built library, and the
    // ProgID is matched whatever its case.
    EXPECT_EQ(registry.FindProgId("meterlib.fillmeter")->library,
              QFileInfo(FILLMETER_LIBRARY).canonicalFilePath());
    EXPECT_EQ(registry.FindProgId("Other.Thing")->library, "/opt/other.so");
    const auto typelib = registry.FindTypeLibrary(QUuid("{B5A18F5B-C82B-11D4-B3AA-D127BBF00C76}"));
    ASSERT_TRUE(typelib);
    EXPECT_EQ(typelib->name, "Meterlib");
    EXPECT_EQ(typelib->version, "30.0");
    ASSERT_EQ(Regsvr({"-u", FILLMETER_LIBRARY}), 0);
    // Unregistering removes only this library's entries; the other lines stay, in their order.
    EXPECT_EQ(ReadFile(registry_),
              "# kept\n"
              "class\t{11111111-2222-3333-4444-555555555555}\tOther.Thing\t/opt/other.so\n"
              "something this version does not know\n");
}

TEST_F(FillmeterTest, CreationFailsClearlyWhenTheLibraryIsGone) {
    // A copy is registered and then deleted, so the registry points at a file that no longer
    // exists.
    const QString copy = dir_ + "/libfillmeter-copy.so";
    ASSERT_TRUE(QFile::copy(FILLMETER_LIBRARY, copy));
    ASSERT_EQ(Regsvr({copy}), 0);
    ASSERT_TRUE(QFile::remove(copy));
    QString error;
    EXPECT_EQ(ControlLoader::Create("Meterlib.Fillmeter", nullptr, &error), nullptr);
    EXPECT_EQ(error, QString("the registered library %1 does not exist").arg(copy));
}

TEST_F(FillmeterTest, RegsvrReportsWhatItCannotDo) {
    QString out;
    // A missing argument is a usage error with code 2, while the failures below give 1.
    EXPECT_EQ(Regsvr({}, &out), 2);
    EXPECT_TRUE(out.contains("usage: tabulon-regsvr [-u] LIBRARY...")) << out.toStdString();
    EXPECT_EQ(Regsvr({dir_ + "/missing.so"}, &out), 1);
    EXPECT_TRUE(out.contains("no such file")) << out.toStdString();
    const QString not_a_library = dir_ + "/text.so";
    QFile t(not_a_library);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("not a library");
    t.close();
    EXPECT_EQ(Regsvr({not_a_library}, &out), 1);
    EXPECT_TRUE(out.contains("cannot load")) << out.toStdString();
    // A registry that cannot be written: the library says why, the command fails.
    qputenv("TABULON_COMPONENTS", (not_a_library + "/components").toLocal8Bit());
    EXPECT_EQ(Regsvr({FILLMETER_LIBRARY}, &out), 1);
    EXPECT_TRUE(out.contains("cannot create the folder " + not_a_library)) << out.toStdString();
    EXPECT_TRUE(out.contains("DllRegisterServer of")) << out.toStdString();
    // Restored so the last check runs against the fixture's registry.
    qputenv("TABULON_COMPONENTS", registry_.toLocal8Bit());
    // A real library without the entry points.
    Dl_info info{};
    // dladdr on a Qt function gives the path of Qt's core library: a real shared library that
    // lacks the entry points.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &info), 0);
    EXPECT_EQ(Regsvr({info.dli_fname}, &out), 1);
    EXPECT_TRUE(out.contains("does not export DllRegisterServer")) << out.toStdString();
}

TEST_F(FillmeterTest, EntryPointsServeOnlyTheirClassAndTellWhenUnused) {
    // The library is opened directly, without the loader or the registry.
    void* lib = dlopen(FILLMETER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const auto get = reinterpret_cast<hosting::GetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    const auto can_unload =
        reinterpret_cast<hosting::CanUnloadNowFn>(dlsym(lib, "DllCanUnloadNow"));
    ASSERT_TRUE(get && can_unload);

    const QUuid clsid(kClassId);
    const QUuid factory_id = hosting::ClassFactory::InterfaceId();
    const QUuid other = QUuid::createUuid();
    // Starts out pointing at itself, so the check below shows that a failed call sets it to
    // nullptr.
    void* object = &object;
    EXPECT_EQ(get(&other, &factory_id, &object), hosting::Status::ClassNotAvailable);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(get(&clsid, &other, &object), hosting::Status::NoInterface);
    EXPECT_EQ(get(&clsid, &factory_id, nullptr), hosting::Status::BadArgument);
    ASSERT_EQ(get(&clsid, &factory_id, &object), hosting::Status::Ok);
    auto* factory = static_cast<hosting::ClassFactory*>(object);

    // Holding the class factory alone still allows unloading; only live instances and a server
    // lock prevent it.
    EXPECT_EQ(can_unload(), hosting::Status::Ok);
    hosting::HostedControl* a = factory->CreateInstance(nullptr);
    hosting::HostedControl* b = factory->CreateInstance(nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(can_unload(), hosting::Status::No);
    delete a->Widget();
    EXPECT_EQ(can_unload(), hosting::Status::No);
    delete b->Widget();
    EXPECT_EQ(can_unload(), hosting::Status::Ok);
    factory->LockServer(true);
    EXPECT_EQ(can_unload(), hosting::Status::No);
    factory->LockServer(false);
    EXPECT_EQ(can_unload(), hosting::Status::Ok);
    // The factory is not released before dlclose.
    dlclose(lib);
}

TEST_F(FillmeterTest, LoaderUnloadsTheLibraryOnceNoInstanceLives) {
    Create(100, 20);
    // The loader counts one library once an instance exists, and will not free it while that
    // instance lives.
    EXPECT_EQ(ControlLoader::LoadedLibraries(), 1);
    EXPECT_EQ(ControlLoader::FreeUnusedLibraries(), 0);
    screens_.clear();
    // Deferred deletions must run before the instance is really destroyed, and only then can the
    // library be freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ControlLoader::FreeUnusedLibraries(), 1);
    EXPECT_EQ(ControlLoader::LoadedLibraries(), 0);
    // Loaded afresh at the next creation.
    forms::HostedSite* meter = Create(100, 20);
    Put(*meter, "Value", 50);
    // On a 100-column control, 50% inverts 50 columns.
    EXPECT_TRUE(
        SameImage(Render(*meter), Expected(100, 20, "50%", 50, Rgb(0xFF0000), Rgb(0xFFFFFF))));
}

// The library needs nothing of the program: it loads only Qt and the C/C++ run time,
// exports its four entry points and nothing else, and expects no symbol from the host.
TEST(FillmeterLibrary, DependsOnNothingOfTheProgram) {
    // readelf -d lists the shared libraries the file needs as NEEDED entries; the expression
    // captures each name between the brackets.
    const QString needed = RunTool("readelf", {"-d", FILLMETER_LIBRARY});
    const QRegularExpression lib(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    QStringList libs;
    for (auto it = lib.globalMatch(needed); it.hasNext();)
        libs << it.next().captured(1);
    // Fails on an empty list, so the check of allowed names cannot pass with nothing checked.
    ASSERT_FALSE(libs.isEmpty()) << needed.toStdString();
    // Anchored at both ends, so each needed name must equal one of these exactly.
    const QRegularExpression allowed(
        R"(^(libQt6(Core|Gui|Widgets)\.so\.6|libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6)$)");
    for (const QString& l : libs)
        EXPECT_TRUE(allowed.match(l).hasMatch()) << l.toStdString();

    QStringList exported;
    for (const QString& line :
         RunTool("nm", {"-D", "--defined-only", FILLMETER_LIBRARY}).split('\n')) {
        // Defined-symbol lines have three fields: address, type and name. Absolute symbols and
        // names beginning with an underscore are left out.
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 3 && f[1] != "A" && !f[2].startsWith("_"))
            exported << f[2];
    }
    // Sorted so the comparison does not depend on the order nm prints.
    exported.sort();
    EXPECT_EQ(exported, (QStringList{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"}));

    // Every symbol it takes from elsewhere is a versioned symbol of Qt or of the C/C++
    // run time; a symbol of the program would carry no such version.
    const QRegularExpression versioned(R"(@(Qt_6|GLIBC_|GLIBCXX_|CXXABI_|GCC_))");
    const QString undefined = RunTool("nm", {"-D", "--undefined-only", FILLMETER_LIBRARY});
    for (const QString& line : undefined.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        // Undefined-symbol lines have two fields, "U" and the name with any version; lines of
        // other types are not checked.
        if (f.size() == 2 && f[0] == "U") {
            EXPECT_TRUE(versioned.match(f[1]).hasMatch()) << f[1].toStdString();
        }
    }
}
