#pragma once

// The per-user component registry: a text file that says which library serves which
// class (by class identifier and by ProgID) and which type libraries are known.
// Component libraries write their own entries when they register themselves, and the
// forms layer reads them to create a control by name; so this is header-only code that
// a library compiles in without linking anything of the host.
//
// Where: $TABULON_COMPONENTS when set (tests point it at a file of their own), else
// $XDG_CONFIG_HOME/tabulon/components (~/.config/tabulon/components).
//
// One entry per line, fields separated by tabs; lines starting with "#" and lines this
// version does not understand are kept as they are when the file is rewritten:
//   class    {class id}    ProgID          /absolute/path/to/library.so
//   typelib  {library id}  name  version   /absolute/path/to/library.so

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace hosting {

struct RegisteredClass {
    QUuid class_id;
    QString prog_id;
    QString library;
};

struct RegisteredTypeLibrary {
    QUuid library_id;
    QString name;
    QString version;
    QString library;
};

class ComponentRegistry {
public:
    static QString DefaultPath() {
        const QByteArray over = qgetenv("TABULON_COMPONENTS");
        if (!over.isEmpty())
            return QString::fromLocal8Bit(over);
        QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + "/.config";
        return base + "/tabulon/components";
    }

    explicit ComponentRegistry(QString path = DefaultPath()) : path_(std::move(path)) {}

    const QString& Path() const { return path_; }

    // Reads the file; a registry that does not exist yet is empty.
    bool Load(QString* error) {
        lines_.clear();
        QFile file(path_);
        if (!file.exists())
            return true;
        if (!file.open(QIODevice::ReadOnly)) {
            *error =
                QString("cannot read the component registry %1: %2").arg(path_, file.errorString());
            return false;
        }
        const QList<QByteArray> raw = file.readAll().split('\n');
        for (qsizetype i = 0; i < raw.size(); ++i) {
            QByteArray line = raw[i];
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty() && i == raw.size() - 1)
                break;
            lines_.push_back(Parse(QString::fromUtf8(line)));
        }
        return true;
    }

    std::optional<RegisteredClass> FindClass(const QUuid& class_id) const {
        for (const Line& l : lines_)
            if (l.cls && l.cls->class_id == class_id)
                return l.cls;
        return std::nullopt;
    }

    // ProgIDs are compared without regard to case.
    std::optional<RegisteredClass> FindProgId(const QString& prog_id) const {
        for (const Line& l : lines_)
            if (l.cls && l.cls->prog_id.compare(prog_id, Qt::CaseInsensitive) == 0)
                return l.cls;
        return std::nullopt;
    }

    std::optional<RegisteredTypeLibrary> FindTypeLibrary(const QUuid& library_id) const {
        for (const Line& l : lines_)
            if (l.typelib && l.typelib->library_id == library_id)
                return l.typelib;
        return std::nullopt;
    }

    // Adds a class, replacing any entry with the same class id or ProgID.
    void AddClass(const RegisteredClass& cls) {
        RemoveClass(cls.class_id, cls.prog_id);
        Line l;
        l.cls = cls;
        lines_.push_back(std::move(l));
    }

    // Removes the entries of a class id and of a ProgID; true when any was there.
    bool RemoveClass(const QUuid& class_id, const QString& prog_id) {
        return RemoveIf([&](const Line& l) {
            return l.cls && (l.cls->class_id == class_id ||
                             l.cls->prog_id.compare(prog_id, Qt::CaseInsensitive) == 0);
        });
    }

    void AddTypeLibrary(const RegisteredTypeLibrary& lib) {
        RemoveTypeLibrary(lib.library_id);
        Line l;
        l.typelib = lib;
        lines_.push_back(std::move(l));
    }

    bool RemoveTypeLibrary(const QUuid& library_id) {
        return RemoveIf(
            [&](const Line& l) { return l.typelib && l.typelib->library_id == library_id; });
    }

    // Writes the file as a whole: a reader sees either the old or the new contents.
    bool Save(QString* error) const {
        const QString dir = QFileInfo(path_).absolutePath();
        if (!QDir().mkpath(dir)) {
            *error = QString("cannot create the folder %1").arg(dir);
            return false;
        }
        QSaveFile file(path_);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QString("cannot write the component registry %1: %2")
                         .arg(path_, file.errorString());
            return false;
        }
        QByteArray out;
        for (const Line& l : lines_)
            out += Format(l).toUtf8() + '\n';
        file.write(out);
        if (!file.commit()) {
            *error = QString("cannot write the component registry %1: %2")
                         .arg(path_, file.errorString());
            return false;
        }
        return true;
    }

    // Reads, changes and writes the registry under a lock, so that two registrations
    // running at once both end up in the file.
    static bool Modify(const QString& path, const std::function<void(ComponentRegistry&)>& change,
                       QString* error) {
        const QString dir = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(dir)) {
            *error = QString("cannot create the folder %1").arg(dir);
            return false;
        }
        QLockFile lock(path + ".lock");
        if (!lock.lock()) {
            *error = QString("cannot lock the component registry %1").arg(path);
            return false;
        }
        ComponentRegistry registry(path);
        if (!registry.Load(error))
            return false;
        change(registry);
        return registry.Save(error);
    }

    // A path can be stored when it holds no tab or line break.
    static bool StorablePath(const QString& path) {
        return !path.contains('\t') && !path.contains('\n') && !path.contains('\r');
    }

private:
    struct Line {
        QString text; // kept as read when the line is neither a class nor a type library
        std::optional<RegisteredClass> cls;
        std::optional<RegisteredTypeLibrary> typelib;
    };

    static Line Parse(const QString& text) {
        Line l;
        l.text = text;
        const QStringList f = text.split('\t');
        if (f.size() == 4 && f[0] == "class") {
            const QUuid id(f[1]);
            if (!id.isNull() && !f[2].isEmpty() && !f[3].isEmpty())
                l.cls = RegisteredClass{id, f[2], f[3]};
        } else if (f.size() == 5 && f[0] == "typelib") {
            const QUuid id(f[1]);
            if (!id.isNull() && !f[4].isEmpty())
                l.typelib = RegisteredTypeLibrary{id, f[2], f[3], f[4]};
        }
        return l;
    }

    static QString Format(const Line& l) {
        if (l.cls)
            return QStringList{"class", l.cls->class_id.toString(QUuid::WithBraces).toUpper(),
                               l.cls->prog_id, l.cls->library}
                .join('\t');
        if (l.typelib)
            return QStringList{"typelib",
                               l.typelib->library_id.toString(QUuid::WithBraces).toUpper(),
                               l.typelib->name, l.typelib->version, l.typelib->library}
                .join('\t');
        return l.text;
    }

    template <typename Pred> bool RemoveIf(Pred pred) {
        const auto before = lines_.size();
        std::erase_if(lines_, pred);
        return lines_.size() != before;
    }

    QString path_;
    std::vector<Line> lines_;
};

} // namespace hosting
