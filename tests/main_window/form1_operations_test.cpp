// The operation frame as the user sees it: captions, lock and unlock, kind labels, snapshots and undo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <functional>
#include <map>

#include "picture/numeric.h"

#include "form1_harness.h"
#include "image_ops/operations.h"
#include "image_ops/pixel_frame.h"
#include "main_window/snapshot_store.h"

namespace pixolune::testing {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Runs `during` at every caption change of the window while `run` executes.
void whileRunning(Form1& f, const std::function<void()>& run,
                  const std::function<void(const QString&)>& during) {
    auto c = QObject::connect(&f, &QWidget::windowTitleChanged, &f, during);
    run();
    // The handlers hold references to locals of the calling test, so the connection must not
    // outlive this call.
    QObject::disconnect(c);
}

// Progress is truncated, not rounded: 299 of 300 rows show 99. Row 81 of 300 would be exactly 27
// %, yet 26 is expected there and 27 comes with row 82, so replacing the calculation by exact
// integer arithmetic would fail this test.
TEST(Form1Frame, CaptionsCountTheRowsAndTheWindowIsLockedMeanwhile) {
    struct Case {
        int height;
        std::vector<std::pair<int, int>> expected;  // rows done → figure in the caption
    };
    const Case cases[] = {
        {1, {{1, 100}}},
        {300, {{1, 0}, {2, 0}, {3, 1}, {81, 26}, {82, 27}, {299, 99}, {300, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Form1Harness h;
        Form1& f = *h.form;
        // No pixel is grey before the run and every pixel is after it, so the rows done can be counted
        // in the view whenever the caption changes.
        h.loadPicture(Picture(7, c.height, composeColour(1, 2, 200)));
        // Keyed by the number of finished rows. Several captions at the same row would overwrite
        // one another, so the size checked below also shows that each figure arrives with a row of
        // its own.
        std::map<int, QString> captionAfterRow;
        bool lockedThroughout = true;
        whileRunning(
            f, [&] { f.controls().CmdMain.at(16)->click(); },
            [&](const QString& t) {
                // The plain caption comes back at the end of the run. Without this test it would
                // replace the 100 % caption stored under the last row.
                if (t == QLatin1String("Pixolune[2.00]")) return;
                int done = 0;
                // The start colour has red 1 and blue 200, and a grey pixel has equal channels, so
                // column 0 is walked down to the first row not yet rewritten. The bound comes
                // first because after the last row there is no pixel left to read.
                while (done < c.height && splitColour(f.Picture1Surface.image().at(0, done)).red ==
                                              splitColour(f.Picture1Surface.image().at(0, done)).blue)
                    ++done;
                captionAfterRow[done] = t;
                // Once false, the flag stays false, so a single unlocked moment in the run is
                // enough to fail. The cursor pointer is tested before its shape is read, since it
                // is null when no override is set.
                lockedThroughout = lockedThroughout && !f.controls().Frame2->isEnabled() &&
                                   !f.controls().HScroll1->isEnabled() &&
                                   !f.controls().VScroll1->isEnabled() && QApplication::overrideCursor() &&
                                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            });
        // A caption that does not change is not announced again, so only the rows where the figure
        // moves are seen; each seen caption must be the figure of its row.
        for (auto [row, figure] : c.expected) {
            if (!captionAfterRow.count(row)) continue;
            EXPECT_EQ(captionAfterRow[row], u8("Pixolune[2.00]...処理中...") +
                                                QString::fromStdString(numberText(figure)) + QLatin1Char('%'))
                << row;
        }
        for (auto& [row, caption] : captionAfterRow)
            EXPECT_EQ(caption, u8("Pixolune[2.00]...処理中...") +
                                   QString::fromStdString(numberText(progressFigure(row, c.height))) +
                                   QLatin1Char('%'))
                << row;
        EXPECT_EQ(captionAfterRow.size(), c.height == 1 ? 1u : 101u);  // 0 % … 100 %, each once
        EXPECT_TRUE(captionAfterRow.count(c.height));
        // The caption for row 82 can be seen only because the figure moves there, from 26 to 27. A
        // one-row picture goes straight to 100 and has no such step.
        EXPECT_TRUE(c.height == 1 || captionAfterRow.count(82));  // 81 rows still show 26
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Pixolune[2.00]"));
        EXPECT_TRUE(lockedThroughout);
        // A null override cursor means that the wait cursor was taken off as often as it was put
        // on.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(f.controls().Frame2->isEnabled());
        EXPECT_TRUE(f.controls().HScroll1->isEnabled());
        EXPECT_TRUE(f.controls().CmdUNDO->isEnabled());
        EXPECT_TRUE(f.controls().Menu_File_Undo->isEnabled());
        EXPECT_EQ(label(f.NowType), u8("１６階調画像"));
    }
}

TEST(Form1Frame, EveryCommandLeavesItsKindLabel) {
    struct Case {
        std::function<void(Form1&)> run;
        const char* kind;
    };
    // The rows alternate between buttons and menu entries, which share the same indexes, so both
    // routes are covered. 17 and 18 change the pixels too but leave the colour label.
    const Case cases[] = {
        {[](Form1& f) { f.controls().CmdMain.at(2)->click(); }, "白黒画像"},
        {[](Form1& f) { f.controls().Menu_Main.at(4)->trigger(); }, "４階調画像"},
        {[](Form1& f) { f.controls().CmdMain.at(8)->click(); }, "８階調画像"},
        {[](Form1& f) { f.controls().Menu_Main.at(16)->trigger(); }, "１６階調画像"},
        {[](Form1& f) { f.controls().CmdMain.at(17)->click(); }, "カラー画像"},
        {[](Form1& f) { f.controls().Menu_Main.at(18)->trigger(); }, "カラー画像"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Form1Harness h;
        h.loadPicture(pattern(5, 4));
        h.form->controls().CmdMain.at(2)->click();  // start from "白黒画像" so that every label is a change
        c.run(*h.form);
        EXPECT_EQ(label(h.form->NowType), u8(c.kind));
        // The label held in NowType when the command starts moves to PrevType. In the first row
        // the two-level command runs twice, so both labels read the same.
        EXPECT_EQ(label(h.form->PrevType), u8("白黒画像"));
    }
}

TEST(Form1Frame, TheViewIsRewrittenByTheRuleOfTheOperation) {
    Form1Harness h;
    Form1& f = *h.form;
    Picture p(3, 1);
    p.set(0, 0, composeColour(255, 0, 0));
    p.set(1, 0, composeColour(1, 1, 0));
    p.set(2, 0, composeColour(128, 128, 127));
    h.loadPicture(p);
    f.controls().CmdMain.at(4)->click();
    EXPECT_EQ(f.Picture1Surface.point(0, 0), composeColour(85, 85, 85));
    EXPECT_EQ(f.Picture1Surface.point(1, 0), 0);
    EXPECT_EQ(f.Picture1Surface.point(2, 0), composeColour(170, 170, 170));
}

TEST(Form1Undo, UndoExchangesPictureAndLabelsAndASecondUndoRedoes) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture colour = pattern(20, 10);
    h.loadPicture(colour);
    f.controls().CmdMain.at(2)->click();
    const Picture reduced = f.Picture1Surface.image();
    // If the reduction left the pattern as it was, the comparisons after each undo could not tell
    // the two pictures apart.
    ASSERT_NE(reduced, colour);

    f.controls().CmdUNDO->click();
    EXPECT_EQ(f.Picture1Surface.image(), colour);
    EXPECT_EQ(label(f.NowType), u8("カラー画像"));
    EXPECT_EQ(label(f.PrevType), u8("白黒画像"));
    // The undo swaps the shown picture with the saved one by way of a second file, which must not
    // be left behind.
    EXPECT_FALSE(QFile::exists(f.snapshots()->exchangePath()));

    // The first undo put the reduced picture into the snapshot, so undoing again brings it back.
    // This time the menu entry is used instead of the button.
    f.controls().Menu_File_Undo->trigger();
    EXPECT_EQ(f.Picture1Surface.image(), reduced);
    EXPECT_EQ(label(f.NowType), u8("白黒画像"));
    EXPECT_EQ(label(f.PrevType), u8("カラー画像"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Pixolune[2.00]"));
    EXPECT_TRUE(f.controls().CmdUNDO->isEnabled());
}

TEST(Form1Undo, ALoadDisablesUndoEvenWithASnapshotFileFromAnEarlierRun) {
    Form1Harness h;
    Form1& f = *h.form;
    // The file lies in the program folder before the load, under the snapshot's name, in which the
    // comma is intended. Whether undo is offered must depend on the operations since the load and
    // not on this file being there.
    const QString stale = QDir(h.appDir.path()).filePath(QStringLiteral("tmp,bmp"));
    writeBmpFile(stale, pattern(3, 3));
    const Picture p = pattern(10, 10);
    h.loadPicture(p);
    EXPECT_FALSE(f.controls().CmdUNDO->isEnabled());
    EXPECT_FALSE(f.controls().Menu_File_Undo->isEnabled());
    // Calling the handler goes past the disabled button, so the handler has to make the check
    // itself.
    f.CmdUNDO_Click();  // even called directly
    EXPECT_EQ(f.Picture1Surface.image(), p);

    // And after an operation a new load disables it again; the snapshot file stays.
    f.controls().CmdMain.at(18)->click();
    h.loadPicture(p, QStringLiteral("again.bmp"));
    EXPECT_FALSE(f.controls().CmdUNDO->isEnabled());
    EXPECT_EQ(label(f.NowType), u8("カラー画像"));
    EXPECT_EQ(label(f.PrevType), u8("カラー画像"));
    EXPECT_TRUE(QFile::exists(stale));
}

TEST(Form1Undo, AScrolledLargePictureIsReducedToTheVisiblePart) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture big = pattern(400, 350);
    h.loadPicture(big);
    // 100 and 50 are the ends of both scroll ranges (400 − 300 and 350 − 300), so the view shows
    // the bottom right corner of the picture.
    f.controls().HScroll1->setValue(100);
    f.controls().VScroll1->setValue(50);
    const Picture visible = big.region(100, 50, 300, 300);
    f.controls().CmdMain.at(18)->click();
    EXPECT_FALSE(f.controls().HScroll1->isVisibleTo(&f));
    EXPECT_FALSE(f.controls().VScroll1->isVisibleTo(&f));
    // The stored picture becomes the visible part as it was before the operation, while the view
    // already shows the negative. The two differ on purpose here.
    EXPECT_EQ(f.Picture1Surface.storedPicture(), visible);
    // Subtracting from 0xFFFFFF inverts the three channels without a borrow between them: 0x0A141E
    // becomes 0xF5EBE1.
    EXPECT_EQ(f.Picture1Surface.point(0, 0), static_cast<std::int32_t>(0xFFFFFF - visible.at(0, 0)));
    f.controls().CmdUNDO->click();
    // Undo reaches back to the visible part only, because that is what the operation saved; the
    // rest of the 400 x 350 picture does not return.
    EXPECT_EQ(f.Picture1Surface.image(), visible);
    EXPECT_EQ(f.Wid, 400.0f);  // the loaded size stays until a crop or a rotation
}

TEST(Form1Undo, UndoAfterTurningANonSquarePictureGivesItsOwnSizeBack) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture p = pattern(30, 20);
    h.loadPicture(p);
    f.controls().Menu_Round.at(0)->trigger();
    // The unequal sides matter: with a square picture, an undo that forgot to restore the size
    // would go unnoticed.
    EXPECT_EQ(f.controls().Picture1->size(), QSize(20, 30));
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 20x 30"));
    f.controls().CmdUNDO->click();
    EXPECT_EQ(f.controls().Picture1->size(), QSize(30, 20));
    EXPECT_EQ(f.Picture1Surface.image(), p);
    EXPECT_EQ(f.Wid, 30.0f);
    EXPECT_EQ(f.Hgt, 20.0f);
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 30x 20"));
}

TEST(Form1Undo, AMissingSnapshotIsReportedAndChangesNothing) {
    Form1Harness h;
    Form1& f = *h.form;
    h.loadPicture(pattern(8, 8));
    f.controls().CmdMain.at(2)->click();
    const Picture shown = f.Picture1Surface.image();
    // The file is removed behind the form's back while the undo button is still enabled, so the
    // failure shows up only when the snapshot is read.
    ASSERT_TRUE(QFile::remove(f.snapshots()->snapshotPath()));
    f.controls().CmdUNDO->click();
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].icon, MessageIcon::Stop);
    // The message has to name the file, so that the user can tell what is missing.
    EXPECT_TRUE(h.messages[0].text.contains(f.snapshots()->snapshotPath()));
    EXPECT_EQ(f.Picture1Surface.image(), shown);
    EXPECT_EQ(label(f.NowType), u8("白黒画像"));
    EXPECT_EQ(label(f.PrevType), u8("カラー画像"));
    // The next operation works again.
    f.controls().CmdMain.at(18)->click();
    // The operation just run wrote a new snapshot, so one failed undo does not block later ones.
    f.controls().CmdUNDO->click();
    EXPECT_EQ(f.Picture1Surface.image(), shown);
}

TEST(Form1SnapshotFolder, AReadOnlyProgramFolderFallsBackToThePerUserFolder) {
    // Declared outside the inner block so that the folder still exists while the form is
    // destroyed.
    QTemporaryDir userData;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", userData.path().toLocal8Bit());
    {
        Form1Harness h(false);
        // Nothing can be created below /proc, so the program folder counts as not writable whoever
        // runs the test. The override has to be set before Form_Load is called, which is why the
        // harness is built with false.
        overrideAppFolderForTesting(QStringLiteral("/proc/pixolune-not-writable"));
        ASSERT_TRUE(h.form->Form_Load());
        h.loadPicture(pattern(6, 6));
        h.form->controls().CmdMain.at(2)->click();
        // The fallback is silent: the user gets no message as long as one of the two folders can
        // be written.
        EXPECT_TRUE(h.messages.empty());
        ASSERT_NE(h.form->snapshots(), nullptr);
        EXPECT_TRUE(h.form->snapshots()->folder().startsWith(userData.path()));
        EXPECT_TRUE(QFile::exists(h.form->snapshots()->snapshotPath()));
        h.form->controls().CmdUNDO->click();
        EXPECT_EQ(h.form->Picture1Surface.image(), pattern(6, 6));
    }
    qputenv("XDG_DATA_HOME", old);
}

TEST(Form1SnapshotFolder, WithNoWritableFolderTheOperationIsRefusedBeforeItChangesAnything) {
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    // Now the per-user folder cannot be created either, which leaves no place for a snapshot.
    qputenv("XDG_DATA_HOME", "/proc/pixolune-no-user-data");
    {
        Form1Harness h(false);
        overrideAppFolderForTesting(QStringLiteral("/proc/pixolune-not-writable"));
        ASSERT_TRUE(h.form->Form_Load());
        const Picture p = pattern(6, 6);
        h.loadPicture(p);
        h.form->controls().CmdMain.at(2)->click();
        ASSERT_EQ(h.messages.size(), 1u);
        EXPECT_EQ(h.messages[0].icon, MessageIcon::Stop);
        // Of the two folders that failed, the message must name at least the program folder.
        EXPECT_TRUE(h.messages[0].text.contains(QStringLiteral("/proc/pixolune-not-writable")));
        EXPECT_EQ(h.form->Picture1Surface.image(), p);
        EXPECT_EQ(label(h.form->NowType), u8("カラー画像"));
        // The snapshot is written before the first pixel changes. When that fails, there is
        // nothing to undo, and the frame must end up unlocked with its plain caption.
        EXPECT_FALSE(h.form->controls().CmdUNDO->isEnabled());
        EXPECT_TRUE(h.form->controls().Frame2->isEnabled());
        EXPECT_EQ(h.form->windowTitle(), QStringLiteral("Pixolune[2.00]"));
    }
    qputenv("XDG_DATA_HOME", old);
}

TEST(Form1Frame, CommandsDeliveredWhileARunYieldsChangeNothing) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture p = pattern(12, 12);
    h.loadPicture(p);
    f.controls().CmdMain.at(18)->click();  // undo enabled, snapshot = p
    const Picture negative = f.Picture1Surface.image();
    int reentries = 0;
    whileRunning(
        f, [&] { f.controls().CmdMain.at(2)->click(); },
        [&](const QString& t) {
            // The plain caption is skipped before the counter moves, so the commands are sent
            // once, at the first progress caption, when the run has barely begun.
            if (t == QLatin1String("Pixolune[2.00]") || reentries++ > 0) return;
            f.controls().Menu_Main.at(16)->trigger();
            f.controls().Menu_Filter.at(1)->trigger();
            f.controls().Menu_File_Undo->trigger();
            f.controls().Menu_File_Load->trigger();
            f.controls().Menu_File_Save->trigger();
            // Press, move and release would draw a crop box if the mouse were not ignored during
            // the run; box.Visible is checked for that below.
            f.Picture1_MouseDown(1, 1);
            f.Picture1_MouseMove(5, 5);
            f.Picture1_MouseUp(5, 5);
        });
    EXPECT_TRUE(h.dialogRequests.size() == 1u);  // only the load of the picture
    EXPECT_EQ(label(f.NowType), u8("白黒画像"));
    EXPECT_EQ(label(f.PrevType), u8("カラー画像"));
    EXPECT_FALSE(f.box.Visible);
    f.controls().CmdUNDO->click();
    // Had the nested undo run, or a nested operation saved its own picture, the snapshot would no
    // longer hold the negative.
    EXPECT_EQ(f.Picture1Surface.image(), negative);  // the snapshot is the one of the two-level run
}

TEST(Form1Frame, ClosingTheWindowDuringARunEndsItCleanly) {
    Form1Harness h;
    Form1& f = *h.form;
    h.loadPicture(pattern(10, 50));
    f.show();
    int rows = 0;
    whileRunning(
        f, [&] { f.controls().CmdMain.at(4)->click(); },
        [&](const QString&) {
            // The figure moves by 2 % for each of the 50 rows, so a run that went on after the
            // close would announce about fifty captions and fail the check below.
            if (++rows == 5) f.close();
        });
    EXPECT_LT(rows, 50);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    SnapshotStore store(f.snapshots()->folder());
    // exchange returns the saved picture and puts the given one in its place, so the 1 x 1 picture
    // serves only to read the snapshot out. The result must be the full picture from before the
    // interrupted run.
    EXPECT_EQ(store.exchange(Picture(1, 1)).value(), pattern(10, 50));  // the snapshot is whole
}

}  // namespace
}  // namespace pixolune::testing
