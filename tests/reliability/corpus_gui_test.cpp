// Every file of the bad-input corpus through the main window's load command: it loads with the size and the
// pixels the manifest gives, or it is refused with the right message and the picture shown before, its
// captions and its labels stay as they were. Freed memory is filled with a sentinel before every load, so a
// pixel the decoder never wrote would show up as a difference.
#include <gtest/gtest.h>

#include <QDir>
#include <chrono>

#include "codecs/picture_fixtures.h"
#include "corpus.h"
#include "main_window/form1_harness.h"
#include "picture/numeric.h"
#include "support/case_names.h"
#include "support/quiet_qt.h"

namespace pixolune::reliability {
namespace {

using testing::label;

using testing::Form1Harness;
using testing::QuietQt;

QString u8(const char* s) { return QString::fromUtf8(s); }

// Which part of the corpus a test case takes: names starting with the prefix (the rest for "other").
struct Group {
    const char* name;
    const char* prefix;
};
void PrintTo(const Group& c, std::ostream* os) { *os << c.name; }  // what GetParam() shows
const Group kGroups[] = {
    {"bmp", "bmp-"},        {"gif", "gif"},           {"jpeg", "jpeg-"}, {"cut_bmp", "cut-bmp"},
    {"cut_gif", "cut-gif"}, {"cut_jpeg", "cut-jpeg"}, {"png", "png-"},   {"names_and_impostors", nullptr}};

bool inGroup(const CorpusEntry& e, const Group& g) {
    if (g.prefix) return e.name.rfind(g.prefix, 0) == 0;
    for (const Group& other : kGroups)
        if (other.prefix && e.name.rfind(other.prefix, 0) == 0) return false;
    return true;
}

class CorpusThroughTheWindow : public ::testing::TestWithParam<Group> {};

TEST_P(CorpusThroughTheWindow, LoadsExactlyOrIsRefusedWithTheRightMessageAndNothingChanges) {
    const Corpus& corpus = Corpus::built();
    QuietQt quiet;
    Form1Harness h;
    Form1& f = *h.form;
    const Picture anchor = testing::pattern(23, 17);
    const QString anchorPath = testing::writeBmpFile(h.file(QStringLiteral("anchor.bmp")), anchor);
    bool anchorShown = false;
    int files = 0;
    for (const CorpusEntry& e : corpus.entries()) {
        if (!inGroup(e, GetParam())) continue;
        ++files;
        SCOPED_TRACE(e.name);
        if (!anchorShown) {
            h.load(anchorPath);
            ASSERT_TRUE(h.messages.empty());
            f.controls().CmdMain.at(2)->click();  // a two-level picture with a snapshot: the load must
                                                  // disable undo again
            anchorShown = true;
        }
        const Picture shown = f.Picture1Surface.image();
        const QString kind = label(f.NowType);
        h.messages.clear();
        const std::size_t area = static_cast<std::size_t>(std::max(e.width, 32)) * std::max(e.height, 32);
        fixtures::primeFreedMemory(std::min<std::size_t>(area * 4, 4u << 20));

        const auto start = std::chrono::steady_clock::now();
        h.load(corpus.path(e));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (e.isBomb()) {
            EXPECT_LT(ms, 1000);
        }

        if (!h.messages.empty()) {
            ASSERT_EQ(h.messages.size(), 1u);
            EXPECT_TRUE(e.mayBeRefused()) << "refused: " << h.messages[0].text.toStdString();
            const char* want =
                e.expect == Expect::TooLarge ? "画像が大きすぎます。" : "画像を読み込めませんでした。";
            EXPECT_EQ(h.messages[0].text, u8(want));
            EXPECT_EQ(h.messages[0].title, u8("警告"));
            EXPECT_EQ(f.Picture1Surface.image(), shown);
            EXPECT_EQ(f.controls().Frame1->title(), anchorPath);
            EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 23x 17"));
            EXPECT_EQ(label(f.NowType), kind);
            EXPECT_TRUE(f.controls().CmdUNDO->isEnabled());
            continue;
        }
        anchorShown = false;
        const Picture& loaded = f.Picture1Surface.storedPicture();
        EXPECT_EQ(corpus.judgeLoaded(e, loaded), "");
        EXPECT_FALSE(fixtures::containsSentinel(loaded));
        const int vw = std::min(loaded.width(), Form1::kViewLimit);
        const int vh = std::min(loaded.height(), Form1::kViewLimit);
        EXPECT_EQ(f.Picture1Surface.image(), loaded.region(0, 0, vw, vh));
        EXPECT_EQ(f.controls().Frame1->title(), corpus.path(e));
        EXPECT_EQ(f.controls().Frame2->title().toStdString(), sizeCaption(loaded.width(), loaded.height()));
        EXPECT_EQ(label(f.NowType), u8("カラー画像"));
        EXPECT_FALSE(f.controls().CmdUNDO->isEnabled());
    }
    EXPECT_GT(files, 0);
    RecordProperty("files", files);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusThroughTheWindow, ::testing::ValuesIn(kGroups), testing::ByCaseName{});

}  // namespace
}  // namespace pixolune::reliability
