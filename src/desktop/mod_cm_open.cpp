#include "desktop/mod_cm_open.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace pixolune {
namespace {

FileDialogSeam& seam() {
    static FileDialogSeam s;
    return s;
}

QString askUser(const FileDialogRequest& r) {
    if (seam()) return seam()(r);
    QFileDialog dialog(r.owner);
    configureFileDialog(dialog, r);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// A choice moves the process into the chosen file's folder, and the callers start their next dialog in
// the current folder: so the next dialog opens where the user last was. The program's own files are
// named by absolute paths and do not move with it.
QString runDialog(const FileDialogRequest& r) {
    const QString path = askUser(r);
    if (!path.isEmpty()) {
        // The dialog only hands back names in folders that exist; should the folder have gone since, the
        // next dialog simply starts where the process already is, so a refusal here is left unreported.
        (void)QDir::setCurrent(QFileInfo(path).absolutePath());
    }
    return path;
}

}  // namespace

void configureFileDialog(QFileDialog& dialog, const FileDialogRequest& r) {
    // Qt's own dialog everywhere, so it looks and behaves the same on every desktop and under test.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(r.initialDir);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (r.save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Names are matched without regard to case, so PHOTO.JPG is listed under *.jpg.
    dialog.setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
    QStringList names;
    for (const FilterParts& parts : splitFilters(r.filter))
        names << (parts.description.contains(QLatin1Char('('))
                      ? parts.description
                      : parts.description + QStringLiteral(" (") + parts.patterns.join(QLatin1Char(' ')) +
                            QLatin1Char(')'));
    dialog.setNameFilters(names);
}

FilterParts splitFilter(const QString& filter) {
    const QList<FilterParts> all = splitFilters(filter);
    return all.isEmpty() ? FilterParts{} : all.front();
}

QList<FilterParts> splitFilters(const QString& filter) {
    const QStringList fields = filter.split(QChar(0));
    QList<FilterParts> pairs;
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        if (fields[i].isEmpty() && i + 1 >= fields.size()) break;  // the terminating zeros of a list
        FilterParts parts{fields[i], {}};
        if (i + 1 < fields.size()) parts.patterns = fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        pairs << parts;
    }
    return pairs;
}

QString ShowOpenDialog(QWidget* owner, const QString& filter, const QString& initialDir) {
    return runDialog({false, owner, filter, initialDir});
}

QString ShowSaveDialog(QWidget* owner, const QString& filter, const QString& initialDir) {
    const QString path = runDialog({true, owner, filter, initialDir});
    if (path.isEmpty()) return {};
    return QStringLiteral(" 1") + path;  // the only filter entry has index 1
}

void setFileDialogSeam(FileDialogSeam s) { seam() = std::move(s); }

}  // namespace pixolune
