// A Form1 in a temporary program folder, with its file dialogs and message boxes answered by the test.
#pragma once

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <deque>
#include <memory>
#include <vector>

#include "desktop/app_folder.h"
#include "desktop/message_box.h"
#include "desktop/mod_cm_open.h"
#include "main_window/form1.h"
#include "support/fixtures.h"

namespace pixolune::testing {

struct Form1Harness {
    KeepCurrentFolder keepCurrentFolder;  // first, so it is put back after everything else has gone
    QTemporaryDir appDir;                 // stands for the program folder (snapshots, lock)
    QTemporaryDir workDir;                // where the test's pictures live
    std::deque<QString> dialogAnswers;
    std::vector<FileDialogRequest> dialogRequests;
    std::vector<MessageRequest> messages;
    std::unique_ptr<Form1> form;

    explicit Form1Harness(bool load = true) {
        overrideAppFolderForTesting(appDir.path());
        setFileDialogSeam([this](const FileDialogRequest& r) {
            dialogRequests.push_back(r);
            if (dialogAnswers.empty()) return QString();
            QString a = dialogAnswers.front();
            dialogAnswers.pop_front();
            return a;
        });
        setMessageSeam([this](const MessageRequest& m) { messages.push_back(m); });
        form = std::make_unique<Form1>();
        if (load) form->Form_Load();
    }
    ~Form1Harness() {
        form.reset();
        setFileDialogSeam({});
        setMessageSeam({});
        overrideAppFolderForTesting({});
    }

    QString file(const QString& name) const { return QDir(workDir.path()).filePath(name); }

    // Chooses `path` in the open dialog of the load command.
    void load(const QString& path) {
        dialogAnswers.push_back(path);
        form->CmdLoad_Click();
    }
    void loadPicture(const Picture& p, const QString& name = QStringLiteral("p.bmp")) {
        load(writeBmpFile(file(name), p));
    }
};

// A drop as the window receives it from another program: the enter event first, then the drop. False
// when the window refuses to take it.
inline bool drop(QWidget& target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    return true;
}

}  // namespace pixolune::testing
