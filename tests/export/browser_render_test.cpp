// Renders an exported high-grade page in headless Chromium and checks from the screenshot that every
// square shows its pixel's colour in its pixel's place. Skipped when no Chromium is installed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>

#include "export/export_driver.h"
#include "picture/image_kind.h"

namespace pixolune::exporting {
namespace {

QString findChromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

// Where a colour shows in the screenshot: its pixels' bounding box and how many there are.
struct Patch {
    int count = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
    int area() const { return (right - left + 1) * (bottom - top + 1); }
};

Patch patchOf(const QImage& shot, Rgb c) {
    Patch p;
    const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb v = shot.pixel(x, y);
            if (near(qRed(v), c.red) && near(qGreen(v), c.green) && near(qBlue(v), c.blue)) {
                ++p.count;
                p.left = std::min(p.left, x);
                p.right = std::max(p.right, x);
                p.top = std::min(p.top, y);
                p.bottom = std::max(p.bottom, y);
            }
        }
    return p;
}

// Writes `page` into `dir`, has Chromium take a screenshot of it at `scale` device pixels to a CSS pixel
// in a `window`-sized view, and gives the screenshot.
void render(const QString& chromium, const QTemporaryDir& dir, const std::string& page, int scale,
            QSize window, QImage* shot) {
    const QString pagePath = dir.filePath("page.html");
    {
        QFile f(pagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(page.data(), static_cast<qint64>(page.size())), static_cast<qint64>(page.size()));
    }
    const QString shotPath = dir.filePath("shot.png");
    QFile::remove(shotPath);
    QStringList args = {"--headless",
                        "--disable-gpu",
                        "--disable-quic",
                        "--no-first-run",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--user-data-dir=" + dir.filePath("profile"),
                        QStringLiteral("--force-device-scale-factor=%1").arg(scale),
                        QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
                        "--screenshot=" + shotPath};
    if (geteuid() == 0) args << "--no-sandbox";  // Chromium refuses to run as root with its sandbox
    args << "file://" + pagePath;
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(chromium, args);
    ASSERT_TRUE(browser.waitForStarted(10000));
    if (!browser.waitForFinished(90000)) {
        browser.kill();
        browser.waitForFinished();
        FAIL() << "chromium did not finish";
    }
    *shot = QImage(shotPath);
    ASSERT_FALSE(shot->isNull()) << "no screenshot; chromium said:\n" << browser.readAll().toStdString();
}

TEST(BrowserRender, HighGradePageShowsThePictureInChromium) {
    const QString chromium = findChromium();
    if (chromium.isEmpty()) GTEST_SKIP() << "no chromium on PATH: the page is not rendered in a real browser";

    // 4 × 2 pixels, every colour distinct, so each square can be found by its colour alone.
    const Rgb colours[2][4] = {
        {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {255, 200, 0}},
        {{0, 200, 200}, {200, 0, 200}, {40, 40, 40}, {128, 64, 0}},
    };
    Picture picture(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) picture.set(x, y, composeColour(colours[y][x]));

    for (TextEncoding encoding : {TextEncoding::ShiftJis, TextEncoding::Utf8}) {
        SCOPED_TRACE(std::string(charsetName(encoding)));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ExportSettings settings{ExportMode::HighGradeHtml, ImageKind::Colour};
        settings.encoding = encoding;
        StringSink page;
        ASSERT_TRUE(exportPicture(picture, settings, page).ok());
        QImage shot;
        ASSERT_NO_FATAL_FAILURE(render(chromium, dir, page.bytes, 8, QSize(200, 120), &shot));

        Patch patches[2][4];
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
                const Patch& p = patches[y][x] = patchOf(shot, colours[y][x]);
                ASSERT_GT(p.count, 100) << "the colour is missing from the page";
                // A square glyph fills its box; another glyph (the page read in a wrong encoding) does not.
                EXPECT_GT(p.count, p.area() * 9 / 10);
                const int w = p.right - p.left + 1, h = p.bottom - p.top + 1;
                EXPECT_LT(std::abs(w - h), std::max(w, h) / 5 + 2) << w << " × " << h;
            }
        for (int x = 0; x < 4; ++x) {
            // Same column, one above the other.
            EXPECT_LT(patches[0][x].bottom, patches[1][x].top);
            EXPECT_NEAR(patches[0][x].centreX(), patches[1][x].centreX(), 2.0);
            for (int y = 0; y < 2; ++y) {
                EXPECT_NEAR(patches[y][x].centreY(), patches[y][0].centreY(), 2.0);
                if (x > 0) {
                    EXPECT_LT(patches[y][x - 1].right, patches[y][x].left);
                }
            }
        }
    }
}

// The squares tile into the picture's own proportions, whatever monospace face the browser has: a page
// naming no face with a full-width "■" came out 1.6 times too tall.
TEST(BrowserRender, HighGradePageKeepsThePicturesProportions) {
    const QString chromium = findChromium();
    if (chromium.isEmpty()) GTEST_SKIP() << "no chromium on PATH: the page is not rendered in a real browser";
    const Rgb blue{0, 0, 255};
    for (const bool fine : {false, true}) {
        SCOPED_TRACE(fine ? "1pt" : "4pt");
        const int w = 48, h = 24;
        const Picture picture(w, h, composeColour(blue));
        ExportSettings settings{ExportMode::HighGradeHtml, ImageKind::Colour};
        settings.fine = fine;
        StringSink page;
        ASSERT_TRUE(exportPicture(picture, settings, page).ok());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QImage shot;
        ASSERT_NO_FATAL_FAILURE(render(chromium, dir, page.bytes, fine ? 8 : 2, QSize(400, 250), &shot));
        const Patch p = patchOf(shot, blue);
        ASSERT_GT(p.count, 1000) << "the picture is missing from the page";
        const double ratio = double(p.right - p.left + 1) / double(p.bottom - p.top + 1);
        EXPECT_NEAR(ratio, double(w) / h, 0.05 * w / h)
            << (p.right - p.left + 1) << " × " << (p.bottom - p.top + 1);
    }
}

}  // namespace
}  // namespace pixolune::exporting
