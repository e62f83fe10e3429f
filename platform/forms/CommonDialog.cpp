#include "platform/forms/CommonDialog.h"

#include "platform/forms/Form.h"

#include <QFileDialog>
#include <QSettings>
#include <QStringList>

namespace forms {
namespace {

std::function<std::optional<std::string>(const CommonDialog&, bool)>& hook() {
    static std::function<std::optional<std::string>(const CommonDialog&, bool)> h;
    return h;
}

// Qt's file dialog keeps its history, last folder and view in the user's
// settings file (QtProject.conf) when it closes; the program keeps no settings
// files, so the user-scope settings of the process point where nothing can be
// written (or read): a path below a file.
void keep_settings_off_disk() {
    static const bool done = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, "/dev/null");
        return true;
    }();
    (void)done;
}

bool show(CommonDialog& dialog, bool save) {
    std::optional<std::string> chosen;
    if (hook()) {
        chosen = hook()(dialog, save);
    } else {
        keep_settings_off_disk();
        Form* owner = active_form();
        QFileDialog box(owner ? owner->window() : nullptr,
                        QString::fromStdString(dialog.DialogTitle));
        // Qt's own dialog on every desktop (a desktop's dialog keeps its own
        // history of files). Each filter shows its description alone, as the
        // screen wrote it ("Excel Files(*.xls)", not "Excel Files(*.xls)
        // (*.xls)"); a file that exists is the caller's to question, not the
        // Save form's.
        box.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails |
                       QFileDialog::DontConfirmOverwrite);
        box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        box.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        box.setNameFilter(QString::fromStdString(qt_name_filter(dialog.Filter)));
        if (!dialog.InitDir.empty())
            box.setDirectory(QString::fromStdString(dialog.InitDir));
        if (!dialog.FileName.empty())
            box.selectFile(QString::fromStdString(dialog.FileName));
        if (box.exec() == QDialog::Accepted && !box.selectedFiles().isEmpty())
            chosen = box.selectedFiles().front().toStdString();
    }
    if (!chosen)
        return false;
    dialog.FileName = *chosen;
    return true;
}

} // namespace

bool CommonDialog::ShowSave() {
    return show(*this, true);
}

bool CommonDialog::ShowOpen() {
    return show(*this, false);
}

void set_file_dialog_hook(
    std::function<std::optional<std::string>(const CommonDialog& dialog, bool save)> h) {
    hook() = std::move(h);
}

std::string qt_name_filter(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters.join(";;").toStdString();
}

} // namespace forms
