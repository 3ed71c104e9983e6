// `modCmOpen`: the open and save file dialogs behind two routines that keep the program's contract.
// The filter text is a description, a character of code 0, then patterns separated by ";"; further
// pairs may follow, each after another character of code 0, and the dialog offers them in that order.
//   ShowOpenDialog → the chosen path, or "" on cancel (the file must exist).
//   ShowSaveDialog → "" on cancel, else the number text of the filter index (" 1") followed by the path;
//                    no default extension is added and no overwrite question is asked.
// After a choice the process's current folder is the chosen file's folder (the next dialog starts there).
// Tests install a FileDialogSeam to answer in place of a user.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

namespace pixolune {

QString ShowOpenDialog(QWidget* owner, const QString& filter, const QString& initialDir);
QString ShowSaveDialog(QWidget* owner, const QString& filter, const QString& initialDir);

// "原画像(*.bmp *.jpg *.gif)\0*.bmp;*.jpg;*.gif" → the description and the pattern list.
struct FilterParts {
    QString description;
    QStringList patterns;
};
FilterParts splitFilter(const QString& filter);
// Every pair of a filter text, in order: "A\0*.a\0B\0*.b" → {A, *.a}, {B, *.b}.
QList<FilterParts> splitFilters(const QString& filter);

struct FileDialogRequest {
    bool save = false;
    QWidget* owner = nullptr;
    QString filter;
    QString initialDir;
};
// Returns the path the "user" chose, or "" for cancel.
using FileDialogSeam = std::function<QString(const FileDialogRequest&)>;
void setFileDialogSeam(FileDialogSeam seam);  // an empty function restores the real dialogs

// How the real dialog is set up for a request (Qt's own dialog, the filter, the folder, the flags).
void configureFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

}  // namespace pixolune
