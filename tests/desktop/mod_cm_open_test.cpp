// The real file dialogs as the program sets them up: Qt's own dialog, the program's filter matched
// without regard to case, an existing file for loading, any name and no question for saving.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/mod_cm_open.h"

namespace pixolune {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

QStringList listed(QFileDialog& dialog) {
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!view) return {};
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < view->model()->rowCount(root); ++i) {
        const QModelIndex index = view->model()->index(i, 0, root);
        if (view->model()->flags(index) & Qt::ItemIsEnabled) names << index.data().toString();
    }
    names.sort();
    return names;
}

TEST(ModCmOpen, TheOpenDialogListsPicturesWhateverTheCaseOfTheirNames) {
    QTemporaryDir dir;
    for (const char* name : {"PHOTO.JPG", "a.bmp", "b.Gif", "c.png", "notes.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog;
    const QString filter = u8("原画像(*.bmp *.jpg *.gif)") + QChar(0) + QStringLiteral("*.bmp;*.jpg;*.gif");
    configureFileDialog(dialog, {false, nullptr, filter, dir.path()});
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);  // a typed name must exist
    EXPECT_EQ(dialog.nameFilters(), QStringList{u8("原画像(*.bmp *.jpg *.gif)")});
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    QFileDialog two;
    configureFileDialog(
        two, {false, nullptr, filter + QChar(0) + u8("PNG画像(*.png)") + QChar(0) + "*.png", dir.path()});
    EXPECT_EQ(two.nameFilters(), (QStringList{u8("原画像(*.bmp *.jpg *.gif)"), u8("PNG画像(*.png)")}));
    dialog.show();
    const QStringList want = {QStringLiteral("PHOTO.JPG"), QStringLiteral("a.bmp"), QStringLiteral("b.Gif")};
    // The folder is read in the background: wait until it shows, or give up after five seconds.
    for (int i = 0; i < 50 && listed(dialog).size() < want.size(); ++i) QTest::qWait(100);
    QTest::qWait(200);
    EXPECT_EQ(listed(dialog), want);
}

TEST(ModCmOpen, TheSaveDialogTakesNewNamesAndAsksNothing) {
    QFileDialog dialog;
    configureFileDialog(dialog, {true, nullptr, u8("ﾃｷｽﾄ形式 (*.txt)") + QChar(0) + QStringLiteral("*.txt"),
                                 QDir::tempPath()});
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(dialog.defaultSuffix().isEmpty());  // the export completes extensions itself
}

TEST(ModCmOpen, SaveResultsCarryTheFilterIndexAndCancelIsEmpty) {
    setFileDialogSeam(
        [](const FileDialogRequest& r) { return r.save ? QStringLiteral("/tmp/cat") : QString(); });
    EXPECT_EQ(ShowSaveDialog(nullptr, QStringLiteral("x"), QStringLiteral("/")),
              QStringLiteral(" 1/tmp/cat"));
    setFileDialogSeam([](const FileDialogRequest&) { return QString(); });
    EXPECT_EQ(ShowSaveDialog(nullptr, QStringLiteral("x"), QStringLiteral("/")), QString());
    EXPECT_EQ(ShowOpenDialog(nullptr, QStringLiteral("x"), QStringLiteral("/")), QString());
    setFileDialogSeam({});
}

}  // namespace
}  // namespace pixolune
