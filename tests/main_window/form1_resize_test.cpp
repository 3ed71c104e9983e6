// The resize as the window runs it: the dialog's question, the whole loaded picture, the frame's steps
// (captions, lock, undo, the kind kept), Cancel, and loading by a file dropped on the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <optional>

#include "form1_harness.h"
#include "image_ops/resize.h"
#include "main_window/resize_dialog.h"
#include "picture/numeric.h"

namespace pixolune::testing {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Answers the resize dialog: what it showed is kept, then `answer` runs on it.
struct DialogAnswer {
    int calls = 0;
    QString sizeLabel;
    std::pair<int, int> proposed;
    explicit DialogAnswer(std::function<int(ResizeDialog&)> answer) {
        // The seam keeps a pointer to this object, so a DialogAnswer must stay where it was built
        // and live until the last dialog of its test.
        setResizeDialogSeam([this, answer](ResizeDialog& d) {
            ++calls;
            sizeLabel = d.SizeLabel->text();
            // Read before the answer runs, because the answer may change the boxes; this keeps
            // what the form itself proposed.
            proposed = {d.WidthBox->value(), d.HeightBox->value()};
            return answer(d);
        });
    }
    // Clears the seam so that the next test does not call into a destroyed object.
    ~DialogAnswer() { setResizeDialogSeam({}); }
};

int acceptAsProposed(ResizeDialog&) { return QDialog::Accepted; }

QAction* resizeEntry(const Form1& f) { return f.controls().Menu_Size.at(0); }

TEST(Form1Resize, TheEntryFollowsTheFiveSubmenusBelowASeparatorAndIsEnabledWithThem) {
    Form1Harness h;
    Form1& f = *h.form;
    const QList<QAction*> entries = f.controls().Menu_Sub->actions();
    // Stops the test here if the count is wrong, since the entries are then read by index up to 6.
    ASSERT_EQ(entries.size(), 7);
    for (int i = 0; i < 5; ++i) EXPECT_NE(entries[i]->menu(), nullptr) << i;
    EXPECT_TRUE(entries[5]->isSeparator());
    EXPECT_EQ(entries[6], resizeEntry(f));
    EXPECT_EQ(resizeEntry(f)->text(), u8("サイズ変更(&Z)..."));
    // Disabling the submenu's own action closes off the whole menu, the resize entry included,
    // until a picture is loaded.
    EXPECT_FALSE(f.controls().Menu_Sub->menuAction()->isEnabled());
    h.loadPicture(pattern(20, 10));
    EXPECT_TRUE(f.controls().Menu_Sub->menuAction()->isEnabled());
    EXPECT_TRUE(resizeEntry(f)->isEnabled());
}

// The longer side sets the scale: 300 / 1000 = 0.3, and 800 · 0.3 = 240, so 300 x 240 is proposed.
// The expected pixels come from resizePicture on the whole source, which would differ from a
// resize of the scrolled 300 x 300 view.
TEST(Form1Resize, RightAfterALoadTheWholePictureFitsTheView) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture big = pattern(1000, 800);
    h.loadPicture(big);
    f.controls().HScroll1->setValue(300);  // scrolled: still the whole picture is resized
    // Stays installed for the whole test and so also answers the second resize at the end.
    DialogAnswer answer(acceptAsProposed);
    std::vector<QString> captions;
    bool locked = true;
    auto c = QObject::connect(&f, &QWidget::windowTitleChanged, &f, [&](const QString& t) {
        // Leaves out the caption put back at the end, so that back() is the last progress caption.
        if (t == QLatin1String("Pixolune[2.00]")) return;
        captions.push_back(t);
        locked = locked && !f.controls().Frame2->isEnabled() && !f.controls().HScroll1->isEnabled();
    });
    resizeEntry(f)->trigger();
    QObject::disconnect(c);

    EXPECT_EQ(answer.sizeLabel, u8("元の大きさ: 1000 x 800"));
    EXPECT_EQ(answer.proposed, std::pair(300, 240));
    EXPECT_EQ(f.Picture1Surface.image(), image_ops::resizePicture(big, 300, 240));
    EXPECT_EQ(f.controls().Picture1->size(), QSize(300, 240));
    // Unlike an operation on the view, a resize replaces the loaded size, and the frame caption
    // and scroll bars follow it.
    EXPECT_EQ(f.Wid, 300.0f);
    EXPECT_EQ(f.Hgt, 240.0f);
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 300x 240"));
    EXPECT_FALSE(f.controls().HScroll1->isVisibleTo(&f));
    EXPECT_FALSE(f.controls().VScroll1->isVisibleTo(&f));
    // One caption per output row counted against the result's 240 rows, ending at 100 %.
    ASSERT_FALSE(captions.empty());
    // The blank before 100 belongs to the number: numberText puts it there, as the next check
    // shows by joining the parts without a space.
    EXPECT_EQ(captions.back(), u8("Pixolune[2.00]...処理中... 100%"));
    EXPECT_EQ(captions.front(), u8("Pixolune[2.00]...処理中...") +
                                    QString::fromStdString(numberText(progressFigure(1, 240))) +
                                    QLatin1Char('%'));
    EXPECT_TRUE(locked);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Pixolune[2.00]"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(f.controls().CmdUNDO->isEnabled());
    EXPECT_EQ(label(f.NowType), u8("カラー画像"));

    // Undo gives back the whole picture the user had, shown as after its load: its size, its top left,
    // scroll bars that reach its far edges; undo again gives the resized one back.
    f.controls().CmdUNDO->click();
    // The scroll position of 300 from before the resize is not restored; the picture comes back
    // with its top left corner in view.
    EXPECT_EQ(f.Picture1Surface.image(), big.region(0, 0, 300, 300));
    EXPECT_EQ(f.controls().Picture1->size(), QSize(300, 300));
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 1000x 800"));
    EXPECT_EQ(f.Wid, 1000.0f);
    EXPECT_EQ(f.Hgt, 800.0f);
    EXPECT_TRUE(f.controls().HScroll1->isVisibleTo(&f));
    EXPECT_TRUE(f.controls().VScroll1->isVisibleTo(&f));
    // The range is the part that does not fit in the view: 1000 − 300 = 700 across and 800 − 300 =
    // 500 down.
    EXPECT_EQ(f.controls().HScroll1->maximum(), 700);
    EXPECT_EQ(f.controls().VScroll1->maximum(), 500);
    // Scrolling to the far edge proves that the whole picture is stored again and not just the
    // part in view.
    f.controls().HScroll1->setValue(700);
    EXPECT_EQ(f.Picture1Surface.image(), big.region(700, 0, 300, 300));
    EXPECT_EQ(label(f.NowType), u8("カラー画像"));

    // Each undo swaps the two pictures, sizes included, so the smaller one returns together with
    // its caption and without scroll bars.
    f.controls().CmdUNDO->click();
    EXPECT_EQ(f.Picture1Surface.image(), image_ops::resizePicture(big, 300, 240));
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 300x 240"));
    EXPECT_FALSE(f.controls().HScroll1->isVisibleTo(&f));
    EXPECT_FALSE(f.controls().VScroll1->isVisibleTo(&f));

    // And once more the whole: a resize of it reads the whole again.
    f.controls().CmdUNDO->click();
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 1000x 800"));
    // The snapshot has changed places three times by now. Equal pixels show that the source is
    // again the full 1000 x 800 picture, without loss from the earlier scaling.
    resizeEntry(f)->trigger();
    EXPECT_EQ(f.Picture1Surface.image(), image_ops::resizePicture(big, 300, 240));
    EXPECT_TRUE(h.messages.empty());
}

TEST(Form1Resize, AfterAnOperationThePictureAsItIsAndTheKindIsKept) {
    Form1Harness h;
    Form1& f = *h.form;
    h.loadPicture(pattern(400, 350));
    // This cuts the 400 x 350 picture down to the visible 300 x 300. The dialog must then offer
    // that size and not the loaded one.
    f.controls().CmdMain.at(16)->click();  // the view's 300 x 300, in 16 levels
    const Picture sixteen = f.Picture1Surface.image();
    DialogAnswer answer([](ResizeDialog& d) {
        // Only the width is set; the height follows in the dialog because the source is square.
        d.WidthBox->setValue(120);  // proportions kept: 120 x 120
        return static_cast<int>(QDialog::Accepted);
    });
    resizeEntry(f)->trigger();
    EXPECT_EQ(answer.sizeLabel, u8("元の大きさ: 300 x 300"));
    EXPECT_EQ(f.Picture1Surface.image(), image_ops::resizePicture(sixteen, 120, 120));
    // A resize does not name a new kind: the current label stays and is also copied to PrevType,
    // so both read 16 levels.
    EXPECT_EQ(label(f.NowType), u8("１６階調画像"));
    EXPECT_EQ(label(f.PrevType), u8("１６階調画像"));
    f.controls().CmdUNDO->click();
    EXPECT_EQ(f.Picture1Surface.image(), sixteen);
    EXPECT_EQ(label(f.NowType), u8("１６階調画像"));
}

TEST(Form1Resize, EnlargingASmallPicture) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture small = pattern(20, 10);
    h.loadPicture(small);
    DialogAnswer answer([](ResizeDialog& d) {
        // The proposal shrinks large pictures but does not enlarge small ones; going beyond the
        // original size takes an explicit entry.
        EXPECT_EQ(d.WidthBox->value(), 20);  // it fits: its own size is proposed
        d.WidthBox->setValue(300);
        return static_cast<int>(QDialog::Accepted);
    });
    resizeEntry(f)->trigger();
    // The factor is 300 / 20 = 15, so the height becomes 10 · 15 = 150.
    EXPECT_EQ(f.Picture1Surface.image(), image_ops::resizePicture(small, 300, 150));
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 300x 150"));
}

TEST(Form1Resize, CancelChangesNothing) {
    Form1Harness h;
    Form1& f = *h.form;
    h.loadPicture(pattern(500, 400));
    const Picture shown = f.Picture1Surface.image();
    const Picture stored = f.Picture1Surface.storedPicture();
    DialogAnswer answer([](ResizeDialog& d) {
        // The box is changed before the dialog is rejected, so the test also shows that an edited
        // but cancelled size is dropped.
        d.WidthBox->setValue(10);
        return static_cast<int>(QDialog::Rejected);
    });
    resizeEntry(f)->trigger();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(f.Picture1Surface.image(), shown);
    // The stored picture is compared as well as the view, since the parts outside the view could
    // change unseen.
    EXPECT_EQ(f.Picture1Surface.storedPicture(), stored);
    EXPECT_TRUE(f.controls().HScroll1->isVisibleTo(&f));
    // No snapshot may be offered for a resize that did not happen.
    EXPECT_FALSE(f.controls().CmdUNDO->isEnabled());
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 500x 400"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Pixolune[2.00]"));
}

TEST(Form1Resize, CommandsDeliveredWhileItRunsChangeNothing) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture big = pattern(900, 600);
    h.loadPicture(big);
    DialogAnswer answer(acceptAsProposed);
    int reentries = 0;
    auto c = QObject::connect(&f, &QWidget::windowTitleChanged, &f, [&](const QString& t) {
        // The commands are sent at the first progress caption only; the counter moves just for
        // captions other than the plain one.
        if (t == QLatin1String("Pixolune[2.00]") || reentries++ > 0) return;
        resizeEntry(f)->trigger();
        f.controls().Menu_Main.at(2)->trigger();
        f.controls().Menu_File_Load->trigger();
    });
    resizeEntry(f)->trigger();
    QObject::disconnect(c);
    // A second call would mean that the nested resize got as far as its dialog while the first was
    // still running.
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(h.dialogRequests.size(), 1u);  // only the load of the picture
    // 900 x 600 scaled by 300 / 900 gives 300 x 200. A nested two-level run or load would have
    // changed these pixels.
    EXPECT_EQ(f.Picture1Surface.image(), image_ops::resizePicture(big, 300, 200));
    EXPECT_EQ(label(f.NowType), u8("カラー画像"));
}

TEST(Form1Drop, ADroppedFileLoadsThroughTheLoadCommandsSteps) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture p = pattern(40, 30);
    const QString path = writeBmpFile(h.file(QStringLiteral("dropped.bmp")), p);
    EXPECT_TRUE(f.acceptDrops());
    // drop tells whether the window took the drop, which is separate from whether the file could
    // then be loaded.
    ASSERT_TRUE(drop(f, {QUrl::fromLocalFile(path)}));
    EXPECT_EQ(f.Picture1Surface.image(), p);
    EXPECT_EQ(f.controls().Frame1->title(), path);
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 40x 30"));
    EXPECT_TRUE(h.dialogRequests.empty());  // no open dialog

    // The extension check and its message; a refused file changes nothing.
    const QString tif = writeBmpFile(h.file(QStringLiteral("picture.tif")), pattern(5, 5));
    // The drop is taken although the file is refused: the window accepts a single local file and
    // reports the problem in a message afterwards.
    ASSERT_TRUE(drop(f, {QUrl::fromLocalFile(tif)}));
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].text, u8("サポートしてないファイルです。"));
    // Here the ending passes and the decoding fails, which gives the other message.
    const QString broken = writeBytes(h.file(QStringLiteral("broken.jpg")), QByteArray("not a picture"));
    ASSERT_TRUE(drop(f, {QUrl::fromLocalFile(broken)}));
    ASSERT_EQ(h.messages.size(), 2u);
    EXPECT_EQ(h.messages[1].text, u8("画像を読み込めませんでした。"));
    EXPECT_EQ(f.Picture1Surface.image(), p);

    // Not taken: several files, or something not a local file.
    EXPECT_FALSE(drop(f, {QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)}));
    // The ending would be accepted, but the address is not a local file, so the drop itself is
    // declined and no message is added.
    EXPECT_FALSE(drop(f, {QUrl(QStringLiteral("https://example.invalid/a.jpg"))}));
}

TEST(Form1Drop, ADropWhileAnOperationRunsIsRefused) {
    Form1Harness h;
    Form1& f = *h.form;
    h.loadPicture(pattern(12, 12));
    const QString other = writeBmpFile(h.file(QStringLiteral("other.bmp")), pattern(7, 7));
    // Empty until the drop has been tried, which also keeps later captions from trying it again.
    std::optional<bool> taken;
    auto c = QObject::connect(&f, &QWidget::windowTitleChanged, &f, [&](const QString& t) {
        if (t == QLatin1String("Pixolune[2.00]") || taken) return;
        taken = drop(f, {QUrl::fromLocalFile(other)});
    });
    f.controls().CmdMain.at(2)->click();
    QObject::disconnect(c);
    // Makes sure that a progress caption came at all; otherwise the value read next would not
    // exist.
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(*taken);
    // The dropped picture is 7 wide, so a width of 12 shows that the running operation kept its
    // own picture.
    EXPECT_EQ(f.Picture1Surface.width(), 12);
    EXPECT_EQ(label(f.NowType), u8("白黒画像"));
}

}  // namespace
}  // namespace pixolune::testing
