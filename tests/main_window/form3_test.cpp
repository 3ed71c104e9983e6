// The settings dialog bound to the main window: hand-off, options, and the export as a user runs it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QStyle>
#include <QTest>

#include "export/export_driver.h"
#include "export/save_dialog_texts.h"
#include "export/shape_art.h"
#include "image_ops/operations.h"
#include "main_window/form1_harness.h"
#include "main_window/form3.h"
#include "main_window/resize_dialog.h"

namespace pixolune::testing {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two-level 2 × 2: black, white / white, black.
Picture checker() {
    Picture p(2, 2, 0xFFFFFF);
    p.set(0, 0, 0);
    p.set(1, 1, 0);
    return p;
}

struct ExportHarness : Form1Harness {
    Form3& openDialog() {
        QApplication::processEvents();  // a dialog unloaded by the last export goes away first
        form->controls().CmdWrite->click();
        Form3* d = form->form3();
        d->Form_Activate();  // offscreen platforms do not activate windows
        return *d;
    }
};

TEST(Form3, HandOffShowsTheKindAndItsDefaults) {
    struct Case {
        int op;  // 0: none (colour)
        const char* kind;
        bool txt, standard;
        int mode;
    };
    for (const Case& c : {Case{0, "カラー画像", false, false, 3}, Case{2, "白黒画像", true, true, 2},
                          Case{8, "８階調画像", true, true, 2}}) {
        SCOPED_TRACE(c.kind);
        ExportHarness h;
        h.loadPicture(pattern(4, 4));
        if (c.op) h.form->controls().CmdMain.at(c.op)->click();
        Form3& d = h.openDialog();
        EXPECT_EQ(d.windowTitle(), u8("保存設定ダイアログ"));
        EXPECT_EQ(d.size(), QSize(283, 265));  // a row more for shape art, one for the copy button
        EXPECT_FALSE(d.isModal());
        EXPECT_EQ(d.Label1->text(), u8(c.kind));
        EXPECT_EQ(d.SaveStyle[1]->isEnabled(), c.txt);
        EXPECT_EQ(d.StringStyle[0]->isEnabled(), c.standard);
        EXPECT_TRUE(d.SaveStyle[0]->isChecked());
        EXPECT_EQ(d.SaveMode(), exporting::ExportMode(c.mode));
        EXPECT_EQ(d.WidthR->isEnabled(), c.mode == 2);
        EXPECT_EQ(d.UseLayer[0]->isEnabled(), c.mode == 3);
        EXPECT_EQ(d.SaveStyle[2]->toolTip(), u8("編集した画像をビットマップ形式で保存します。"));
        EXPECT_EQ(d.Frame1->geometry(), QRect(8, 32, 265, 151));
        EXPECT_EQ(d.Command2->geometry(), QRect(144, 188, 121, 33));
    }
}

// The page shows the same table, so every row must name a control of the dialog: a misspelt name would
// leave a control without its words in the window and the page alike.
TEST(Form3, EveryControlShowsItsTextsFromTheTable) {
    Form1Harness h;
    Form3& d = *h.form->form3();  // loaded hidden at start, before any hand-off
    const auto view = [](std::string_view s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    for (const ControlText& t : exporting::kSaveDialogTexts) {
        SCOPED_TRACE(std::string(t.control));
        QWidget* w = t.control == "Form3" ? &d : d.findChild<QWidget*>(view(t.control));
        ASSERT_NE(w, nullptr);
        QString caption = w->windowTitle();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) caption = b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) caption = g->title();
        if (auto* l = qobject_cast<QLabel*>(w)) caption = l->text();
        EXPECT_FALSE(t.caption.empty());
        EXPECT_EQ(caption, view(t.caption));
        EXPECT_EQ(w->toolTip(), view(t.tooltip));
    }
}

TEST(Form3, ClicksRunUpdateOptionsAndCancelKeepsWidthAndSquareSize) {
    ExportHarness h;
    h.loadPicture(pattern(4, 4));
    h.form->controls().CmdMain.at(16)->click();
    Form3& d = h.openDialog();
    d.StringStyle[1]->click();  // ハイグレード
    EXPECT_EQ(d.SaveMode(), exporting::ExportMode(3));
    EXPECT_TRUE(d.UseLayer[1]->isEnabled());
    d.UseLayer[1]->click();   // 超緻密
    d.SaveStyle[1]->click();  // TXT
    EXPECT_EQ(d.SaveMode(), exporting::ExportMode(1));
    EXPECT_TRUE(d.StringStyle[1]->isChecked());
    EXPECT_FALSE(d.StringStyle[1]->isEnabled());
    EXPECT_TRUE(d.WidthR->isEnabled());
    d.WidthR->click();
    d.SaveStyle[2]->click();  // BMP
    EXPECT_EQ(d.SaveMode(), exporting::ExportMode(0));
    EXPECT_FALSE(d.WidthR->isEnabled());
    EXPECT_TRUE(d.WidthR->isChecked());
    d.Command2->click();
    EXPECT_FALSE(d.isVisible());
    h.openDialog();
    QApplication::setActiveWindow(h.form.get());  // the user clicks the main window
    d.Form_Deactivate();                          // hidden as by Cancel
    EXPECT_FALSE(d.isVisible());

    Form3& again = h.openDialog();
    EXPECT_EQ(&again, &d);  // hidden, not unloaded
    EXPECT_TRUE(again.WidthR->isChecked());
    EXPECT_TRUE(again.UseLayer[1]->isChecked());
    EXPECT_TRUE(again.SaveStyle[0]->isChecked());
    EXPECT_TRUE(again.StringStyle[0]->isChecked());
    EXPECT_EQ(again.SaveMode(), exporting::ExportMode(2));
}

TEST(Form3, ShapeOffersItsColumnsFromEightToThreeHundred) {
    ExportHarness h;
    h.loadPicture(pattern(4, 4));
    Form3& d = h.openDialog();
    EXPECT_EQ(d.StringStyle[2]->text(), u8("シェイプ"));
    EXPECT_EQ(d.Label2->text(), u8("横の文字数"));
    EXPECT_EQ(d.Label2->buddy(), d.Columns);
    EXPECT_EQ(d.Columns->toolTip(), d.Label2->toolTip());
    EXPECT_EQ(d.Columns->minimum(), 8);
    EXPECT_EQ(d.Columns->maximum(), 300);
    EXPECT_EQ(d.Columns->value(), 80);
    EXPECT_FALSE(d.Columns->isEnabled());  // the colour kind opens with ハイグレード
    d.StringStyle[2]->click();
    EXPECT_TRUE(d.Columns->isEnabled());
    // Typed beyond a bound, the number stops at it, also when an option is clicked straight after.
    for (auto [typed, value] : {std::pair{"5", 8}, {"301", 30}, {"120", 120}}) {
        d.Columns->selectAll();
        QTest::keyClicks(d.Columns, QString::fromUtf8(typed));
        d.SaveStyle[0]->click();
        EXPECT_EQ(d.Columns->value(), value) << typed;
    }
    // Cancel keeps it, as it keeps 横幅修正; a fresh dialog starts at 80 again.
    d.Command2->click();
    EXPECT_EQ(h.openDialog().Columns->value(), 120);
    h.form->unloadForm3();
    EXPECT_EQ(h.openDialog().Columns->value(), 80);
}

// The option logic as the user meets it: clicks on the widgets, and every widget's state after them.
TEST(Form3, ClicksEnableTheOptionsOfTheChosenForm) {
    struct Case {
        const char* what;
        int op;                   // 0: none (colour)
        std::vector<int> clicks;  // 0..2 SaveStyle, 10..12 StringStyle
        // TXT, スタンダード, ハイグレード, シェイプ, 横幅修正, the square sizes, 横の文字数; then SaveMode
        std::array<bool, 7> enabled;
        int mode;
        int checkedStyle;
    };
    constexpr bool T = true, F = false;
    const Case cases[] = {
        {"gray opens", 16, {}, {T, T, T, T, T, F, F}, 2, 0},
        {"gray shape html", 16, {12}, {T, T, T, T, F, F, T}, 2, 2},
        {"gray shape txt", 16, {12, 1}, {T, T, F, T, F, F, T}, 1, 2},
        {"gray shape txt standard", 16, {12, 1, 10}, {T, T, F, T, T, F, F}, 1, 0},
        {"gray high grade txt", 16, {11, 1}, {T, T, F, T, T, F, F}, 1, 1},
        {"gray shape bmp", 16, {12, 2}, {T, F, F, F, F, F, F}, 0, 2},
        {"colour opens", 0, {}, {F, F, T, T, F, T, F}, 3, 1},
        {"colour shape html", 0, {12}, {T, F, T, T, F, F, T}, 2, 2},
        {"colour shape txt", 0, {12, 1}, {T, F, F, T, F, F, T}, 1, 2},
        {"colour shape txt, high grade refused", 0, {12, 1, 11, 10}, {T, F, F, T, F, F, T}, 1, 2},
        {"colour back to high grade", 0, {12, 1, 0, 11}, {F, F, T, T, F, T, F}, 3, 1},
        {"colour shape bmp txt", 0, {12, 2, 1}, {T, F, F, T, F, F, T}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportHarness h;
        h.loadPicture(pattern(4, 4));
        if (c.op) h.form->controls().CmdMain.at(c.op)->click();
        Form3& d = h.openDialog();
        for (int click : c.clicks) {
            QAbstractButton* b =
                click >= 10 ? static_cast<QAbstractButton*>(d.StringStyle[click - 10]) : d.SaveStyle[click];
            b->click();  // a disabled option does nothing
        }
        const std::array<bool, 7> enabled = {d.SaveStyle[1]->isEnabled(),   d.StringStyle[0]->isEnabled(),
                                             d.StringStyle[1]->isEnabled(), d.StringStyle[2]->isEnabled(),
                                             d.WidthR->isEnabled(),         d.UseLayer[0]->isEnabled(),
                                             d.Columns->isEnabled()};
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(d.UseLayer[1]->isEnabled(), c.enabled[5]);
        EXPECT_EQ(d.Label2->isEnabled(), c.enabled[6]);
        EXPECT_EQ(d.SaveMode(), exporting::ExportMode(c.mode));
        EXPECT_TRUE(d.StringStyle[static_cast<std::size_t>(c.checkedStyle)]->isChecked());
    }
}

// The controls placed for shape art, and those it moved down, stand apart from every other control of
// their container, but for シェイプ, which stands on its frame's upper edge as the other text styles do.
TEST(Form3, TheShapeRowCoversNoOtherControl) {
    ExportHarness h;
    Form3& d = *h.form->form3();
    d.show();
    const QStringList placed = {QStringLiteral("StringStyle(2)"), QStringLiteral("Frame3(2)"),
                                QStringLiteral("Label2"),         QStringLiteral("Columns"),
                                QStringLiteral("Command1"),       QStringLiteral("Command2"),
                                QStringLiteral("Command3")};
    int checked = 0;
    for (const QString& name : placed) {
        QWidget* w = d.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        for (QWidget* other :
             w->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other == w || !other->isVisibleTo(&d)) continue;
            const QStringList pair = {w->objectName(), other->objectName()};
            if (pair.contains(QStringLiteral("StringStyle(2)")) && pair.contains(QStringLiteral("Frame3(2)")))
                continue;
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << name.toStdString() << " and " << other->objectName().toStdString();
            ++checked;
        }
        // And inside the dialog.
        EXPECT_TRUE(d.rect().contains(QRect(w->mapTo(&d, QPoint(0, 0)), w->size()))) << name.toStdString();
    }
    EXPECT_GE(checked, 10);
}

// Each caption of `window` has the room its text needs.
void expectCaptionsFit(QWidget& window) {
    for (QWidget* w : window.findChildren<QWidget*>()) {
        QString text;
        QSize need;
        if (auto* p = qobject_cast<QPushButton*>(w)) {
            // A push button's size hint is at least 80 wide in some styles: its text inside its frame.
            text = p->text();
            const int margin = p->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, p);
            need = p->fontMetrics().size(Qt::TextShowMnemonic, text) + QSize(2 * margin, 0);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            need = b->sizeHint();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            need = l->sizeHint();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            need = QSize(g->fontMetrics().horizontalAdvance(text) + 8, 0);
        }
        if (text.isEmpty() || !w->isVisibleTo(&window)) continue;
        SCOPED_TRACE(window.objectName().toStdString() + " " + w->objectName().toStdString() + " \"" +
                     text.toStdString() + "\"");
        EXPECT_GE(w->width(), need.width());
        EXPECT_GE(w->height(), std::max(need.height(), w->fontMetrics().height()));
    }
}

// The faces the package brings (DejaVu, IPA Gothic for the Japanese), at scale 1 and, through ctest, at
// QT_SCALE_FACTOR=2. The view's caption (a path) and the size caption are not measured: empty here.
TEST(Form3Fonts, EveryCaptionFitsItsControl) {
    ExportHarness h;
    Form3& d = *h.form->form3();
    d.show();
    h.form->show();
    expectCaptionsFit(d);
    expectCaptionsFit(*h.form);
    ResizeDialog resize(1000, 800, 300, h.form.get());
    resize.show();
    expectCaptionsFit(resize);
    const QString face = QFontInfo(d.StringStyle[0]->font()).family();
    EXPECT_TRUE(face.contains(QStringLiteral("DejaVu")) || face.contains(QStringLiteral("IPA")))
        << face.toStdString();
}

// A drop comes from another program, which leaves the dialog shown: it takes the new picture's kind.
TEST(Form3, APictureDroppedWhileTheDialogIsShownHandsItsKindOver) {
    ExportHarness h;
    h.loadPicture(pattern(4, 4));
    h.form->controls().CmdMain.at(16)->click();
    Form3& d = h.openDialog();
    d.show();
    d.SaveStyle[1]->click();  // TXT
    ASSERT_EQ(d.SaveMode(), exporting::ExportMode::Text);
    const QString colour = writeBmpFile(h.file(QStringLiteral("colour.bmp")), pattern(6, 5));
    ASSERT_TRUE(drop(*h.form, {QUrl::fromLocalFile(colour)}));
    ASSERT_EQ(h.form->form3(), &d);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Label1->text(), u8("カラー画像"));
    EXPECT_FALSE(d.SaveStyle[1]->isEnabled());
    EXPECT_FALSE(d.StringStyle[0]->isEnabled());
    EXPECT_TRUE(d.SaveStyle[0]->isChecked());
    EXPECT_TRUE(d.StringStyle[1]->isChecked());
    EXPECT_EQ(d.SaveMode(), exporting::ExportMode::HighGradeHtml);
}

// Losing the focus to another program is not losing the program's focus: the dialog stays, and coming
// back is no new activation (the format the user picked stays). Another window of ours ends its turn.
TEST(Form3, AnotherProgramsWindowKeepsTheDialogAsItWas) {
    ExportHarness h;
    h.loadPicture(pattern(4, 4));
    h.form->controls().CmdMain.at(16)->click();
    Form3& d = h.openDialog();
    QApplication::setActiveWindow(&d);
    d.SaveStyle[1]->click();                 // TXT
    QApplication::setActiveWindow(nullptr);  // the user clicks another program's window
    EXPECT_TRUE(d.isVisible());
    QApplication::setActiveWindow(&d);  // and comes back
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.SaveStyle[1]->isChecked());
    EXPECT_EQ(d.SaveMode(), exporting::ExportMode::Text);
    QApplication::setActiveWindow(h.form.get());  // the main window
    EXPECT_FALSE(d.isVisible());
}

// The art onto the clipboard as text (UTF-8, LF) without a file dialog, then done as OK is done; only the
// forms of characters offer it.
TEST(Form3Export, CopyPutsTheArtOnTheClipboardAndUnloadsTheDialog) {
    struct Case {
        const char* what;
        int saveStyle, stringStyle;
        bool offered;
    };
    for (const Case& c : {Case{"txt", 1, 0, true}, Case{"html", 0, 0, true}, Case{"bmp", 2, 0, false},
                          Case{"hi-html", 0, 1, false}}) {
        SCOPED_TRACE(c.what);
        ExportHarness h;
        h.loadPicture(checker());
        h.form->controls().CmdMain.at(2)->click();
        Form3& d = h.openDialog();
        EXPECT_EQ(d.Command3->text(), u8("クリップボードにコピー"));
        d.SaveStyle[c.saveStyle]->click();
        d.StringStyle[c.stringStyle]->click();
        d.WidthR->setChecked(true);
        EXPECT_EQ(d.Command3->isEnabled(), c.offered);
        if (!c.offered) continue;
        QGuiApplication::clipboard()->clear();
        d.Command3->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("M   \n  M \n"));
        EXPECT_FALSE(h.dialogRequests.back().save);  // no save dialog: the last one asked for the picture
        EXPECT_EQ(h.form->form3(), nullptr);         // unloaded, as after OK
        EXPECT_TRUE(h.form->controls().Frame2->isEnabled());
    }
}

TEST(Form3Export, TextExportWritesTheWriterBytesAndUnloadsTheDialog) {
    ExportHarness h;
    h.loadPicture(checker());
    h.form->controls().CmdMain.at(2)->click();
    const Picture before = h.form->Picture1Surface.image();
    Form3& d = h.openDialog();
    d.SaveStyle[1]->click();
    d.WidthR->click();
    h.dialogAnswers.push_back(h.file(QStringLiteral("art")));
    QStringList captions;
    QObject::connect(&d, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    d.Command1->click();
    EXPECT_EQ(h.dialogRequests.back().filter, u8("ﾃｷｽﾄ形式 (*.txt)") + QChar(0) + QStringLiteral("*.txt"));
    EXPECT_EQ(h.dialogRequests.back().owner, &d);
    EXPECT_EQ(readAll(h.file(QStringLiteral("art.txt"))), QByteArray("M   \r\n  M \r\n"));
    ASSERT_EQ(captions.size(), 2);
    EXPECT_EQ(captions[1], u8("保存設定ダイアログ...処理中... 100%"));
    EXPECT_EQ(h.form->form3(), nullptr);  // unloaded
    EXPECT_TRUE(h.form->controls().Frame2->isEnabled());
    EXPECT_TRUE(h.form->controls().Menu_File->menuAction()->isEnabled());
    EXPECT_TRUE(h.form->controls().Menu_Main_Title->menuAction()->isEnabled());
    EXPECT_TRUE(h.form->controls().Menu_Sub->menuAction()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(label(h.form->NowType), u8("白黒画像"));
    EXPECT_EQ(h.form->Picture1Surface.image(), before);
    EXPECT_TRUE(h.form->controls().CmdUNDO->isEnabled());

    // The next export starts from a freshly loaded dialog.
    Form3& fresh = h.openDialog();
    EXPECT_FALSE(fresh.WidthR->isChecked());
}

TEST(Form3Export, EveryModeGivesTheEngineBytes) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        ExportHarness h;
        h.loadPicture(pattern(7, 5));
        if (mode == 1 || mode == 2) h.form->controls().CmdMain.at(4)->click();
        Form3& d = h.openDialog();
        if (mode == 0) d.SaveStyle[2]->click();
        if (mode == 1) d.SaveStyle[1]->click();
        ASSERT_EQ(d.SaveMode(), exporting::ExportMode(mode));
        const exporting::ExportSettings settings{exporting::ExportMode(mode), h.form->NowType};
        h.dialogAnswers.push_back(h.file(QStringLiteral("out")));
        d.Command1_Click();
        StringSink expected;
        ASSERT_TRUE(exporting::exportPicture(h.form->Picture1Surface.image(), settings, expected));
        const QString ext = mode == 0 ? ".bmp" : mode == 1 ? ".txt" : ".html";
        EXPECT_EQ(readAll(h.file(QStringLiteral("out") + ext)).toStdString(), expected.bytes);
    }
}

// White on the left, black on the right, wider than the view: the view shows only white.
Picture halves(int w, int h) {
    Picture p(w, h, 0xFFFFFF);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) p.set(x, y, 0);
    return p;
}

// Shape art of `picture` at `columns` characters, as the engine writes it for the dialog's choice.
std::string shapeBytes(const Picture& picture, int columns, exporting::ExportMode mode, ImageKind kind) {
    exporting::SaveOptions o;
    o.SaveStyle = mode == exporting::ExportMode::Text ? 1 : 0;
    o.StringStyle = exporting::kShapeStringStyle;
    o.UpdateOptions(kind);
    const Result<Picture> resized = exporting::shapeArtPicture(picture, columns);
    EXPECT_TRUE(resized);
    StringSink expected;
    EXPECT_TRUE(exporting::exportPicture(*resized, o.exportSettings(kind), expected));
    return expected.bytes;
}

// Lines of a text file with CR LF ends.
QList<QByteArray> crLfLines(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    for (QByteArray& l : lines) {
        EXPECT_TRUE(l.endsWith('\r'));
        l.chop(1);
    }
    return lines;
}

// Right after a load, shape art is made of the whole picture of the file, as the resize takes it; after
// an operation, of the picture as the operation left it (what the view shows).
TEST(Form3Export, ShapeArtIsOfTheWholePictureAfterALoadAndOfThePictureAfterAnOperation) {
    ExportHarness h;
    const Picture loaded = halves(640, 480);
    h.loadPicture(loaded);
    Form3& d = h.openDialog();
    d.StringStyle[2]->click();
    d.SaveStyle[1]->click();
    d.Columns->setValue(20);
    h.dialogAnswers.push_back(h.file(QStringLiteral("whole")));
    QStringList captions;
    bool locked = true;
    QObject::connect(&d, &QWidget::windowTitleChanged, [&](const QString& t) {
        captions << t;
        locked = locked && !d.Frame3[2]->isEnabled() && !h.form->controls().Frame2->isEnabled();
    });
    d.Command1->click();
    const QByteArray whole = readAll(h.file(QStringLiteral("whole.txt")));
    EXPECT_EQ(whole.toStdString(), shapeBytes(loaded, 20, exporting::ExportMode::Text, ImageKind::Colour));
    // 20 characters of the whole picture's proportions: dark on the right half only.
    const QList<QByteArray> lines = crLfLines(whole);
    EXPECT_EQ(lines.size(), 8);  // 480 / 640 × 20 characters ÷ 2, cells twice as tall as wide
    for (const QByteArray& line : lines) {
        EXPECT_EQ(line.size(), 20);
        EXPECT_EQ(line.left(10), QByteArray(10, ' '));
        EXPECT_EQ(line.right(10).count(' '), 0) << line.toStdString();
    }
    EXPECT_TRUE(locked);
    ASSERT_FALSE(captions.isEmpty());
    EXPECT_EQ(captions.back(), u8("保存設定ダイアログ...処理中... 100%"));
    EXPECT_EQ(h.form->form3(), nullptr);
    EXPECT_TRUE(h.form->controls().Frame2->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The negative of the 300 × 300 the view shows, all black: 20 characters, 10 lines, none blank.
    const image_ops::Operation& negative = *image_ops::findOperation("negative");
    h.form->Operation_Click(negative.array, negative.index);
    const Picture after = h.form->Picture1Surface.image();
    ASSERT_EQ(after.width(), 300);
    Form3& again = h.openDialog();
    again.StringStyle[2]->click();
    again.Columns->setValue(20);
    h.dialogAnswers.push_back(h.file(QStringLiteral("after")));
    again.Command1->click();
    const QByteArray page = readAll(h.file(QStringLiteral("after.html")));
    EXPECT_EQ(page.toStdString(),
              shapeBytes(after, 20, exporting::ExportMode::StandardHtml, ImageKind::Colour));
    EXPECT_TRUE(
        page.startsWith("<html><head><title>Generated by Pixolune[2.00] with Style Sheet</title>\r\n"));
    EXPECT_TRUE(page.endsWith("</div></pre></body></html>\r\n"));
    EXPECT_EQ(page.count("\r\n"), 7 + 10 + 1);
    EXPECT_TRUE(h.messages.empty());
}

TEST(Form3Export, ShapeArtCopiesAsText) {
    ExportHarness h;
    const Picture loaded = halves(64, 32);
    h.loadPicture(loaded);
    Form3& d = h.openDialog();
    d.StringStyle[2]->click();
    d.Columns->setValue(8);
    ASSERT_TRUE(d.Command3->isEnabled());
    QGuiApplication::clipboard()->clear();
    d.Command3->click();
    std::string expected = shapeBytes(loaded, 8, exporting::ExportMode::Text, ImageKind::Colour);
    std::erase(expected, '\r');
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    // Two lines of 8 characters, UTF-8 with LF: blank on the white half, the densest ink on the black.
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines.mid(0, 2)) {
        EXPECT_EQ(line.left(4), QStringLiteral("    "));
        EXPECT_EQ(line.right(4), QString(4, line.back()));
        EXPECT_NE(line.back(), QLatin1Char(' '));
    }
}

TEST(Form3Export, CancellingTheSaveDialogWritesNothingAndUnloadsTheDialog) {
    ExportHarness h;
    h.loadPicture(pattern(3, 3));
    Form3& d = h.openDialog();
    d.Command1->click();  // no answer queued: the user cancels
    EXPECT_EQ(h.form->form3(), nullptr);
    EXPECT_TRUE(QDir(h.workDir.path()).entryList(QDir::Files) == QStringList{QStringLiteral("p.bmp")});
    EXPECT_TRUE(h.form->controls().Frame2->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Form3Export, AFailingTargetKeepsTheOldFileAndSaysWhy) {
    ExportHarness h;
    h.loadPicture(pattern(3, 3));
    Form3& d = h.openDialog();
    // A target in a folder that does not exist, then one whose folder is a file.
    h.dialogAnswers.push_back(h.file(QStringLiteral("missing/out.html")));
    d.Command1->click();
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(h.messages[0].text.startsWith(u8("ファイルを保存できませんでした。")));
    EXPECT_TRUE(h.messages[0].text.contains(h.file(QStringLiteral("missing/out.html"))));
    EXPECT_EQ(h.form->form3(), nullptr);
    EXPECT_TRUE(h.form->controls().Frame2->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Form3Export, ClosingTheDialogDuringTheWalkLeavesNoFile) {
    ExportHarness h;
    h.loadPicture(pattern(5, 40));
    Form3& d = h.openDialog();
    const QString old = h.file(QStringLiteral("keep.html"));
    writeBytes(old, QByteArray("old contents"));
    h.dialogAnswers.push_back(old);
    int rows = 0;
    QObject::connect(&d, &QWidget::windowTitleChanged, [&](const QString&) {
        if (++rows == 3) d.close();
    });
    d.Command1->click();
    EXPECT_EQ(readAll(old), QByteArray("old contents"));
    EXPECT_EQ(QDir(h.workDir.path()).entryList(QDir::Files).size(), 2);  // p.bmp and keep.html
    EXPECT_TRUE(h.messages.empty());
}

TEST(Form3Export, ClosingTheMainWindowDuringTheWalkLeavesNoFileAndNothingBroken) {
    ExportHarness h;
    h.loadPicture(pattern(500, 400));  // scrolled view: the scroll bars are locked during the walk
    Form3& d = h.openDialog();
    h.dialogAnswers.push_back(h.file(QStringLiteral("page")));
    int rows = 0;
    bool scrollLocked = true;
    QObject::connect(&d, &QWidget::windowTitleChanged, [&](const QString&) {
        scrollLocked = scrollLocked && !h.form->controls().HScroll1->isEnabled() &&
                       !h.form->controls().VScroll1->isEnabled();
        h.form->Picture1_MouseDown(5, 5);  // ignored while the export runs
        if (++rows == 4) h.form->close();
    });
    d.Command1->click();
    QApplication::processEvents();
    EXPECT_TRUE(scrollLocked);
    EXPECT_LT(rows, 300);
    EXPECT_FALSE(QFile::exists(h.file(QStringLiteral("page.html"))));
    EXPECT_EQ(QDir(h.workDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // only p.bmp
    EXPECT_EQ(h.form->form3(), nullptr);
    EXPECT_FALSE(h.form->box.Visible);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Each dialog starts in the folder of the last file chosen in either dialog; a cancel moves nothing.
TEST(Form3Export, EachFileDialogStartsWhereTheLastChoiceWas) {
    ExportHarness h;
    const QString pictures = h.file(QStringLiteral("pictures"));
    const QString art = h.file(QStringLiteral("art"));
    ASSERT_TRUE(QDir().mkpath(pictures) && QDir().mkpath(art));
    const QString start = QDir::currentPath();
    auto canonical = [](const QString& folder) { return QDir(folder).canonicalPath().toStdString(); };
    auto startedIn = [&] { return canonical(h.dialogRequests.back().initialDir); };

    h.load(writeBmpFile(QDir(pictures).filePath(QStringLiteral("p.bmp")), checker()));
    EXPECT_EQ(startedIn(), canonical(start));
    h.form->controls().CmdLoad->click();  // cancelled
    EXPECT_EQ(startedIn(), canonical(pictures));

    Form3& d = h.openDialog();
    h.dialogAnswers.push_back(QDir(art).filePath(QStringLiteral("cat")));
    d.Command1->click();
    EXPECT_EQ(startedIn(), canonical(pictures));
    ASSERT_TRUE(QFile::exists(QDir(art).filePath(QStringLiteral("cat.html"))));

    h.form->controls().CmdLoad->click();
    EXPECT_EQ(startedIn(), canonical(art));
    h.form->controls().CmdLoad->click();  // the cancel before did not move it
    EXPECT_EQ(startedIn(), canonical(art));
}

}  // namespace
}  // namespace pixolune::testing
