// The undo snapshot when its folder is full or read-only (a new snapshot and one over the last, a small and
// a large picture), and when its file is changed behind the program's back: the operation or the undo is
// refused with a message that names the file, the picture and its labels stay consistent, the snapshot on
// disk is the last good one, and the next operation works once the folder can take it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>

#include "codecs/bmp_writer.h"
#include "corpus.h"
#include "main_window/form1_harness.h"
#include "main_window/snapshot_store.h"
#include "mount_namespace.h"
#include "support/case_names.h"

namespace pixolune::reliability {
namespace {

using testing::label;

using testing::Form1Harness;

QString u8(const char* s) { return QString::fromUtf8(s); }

std::string bmpOf(const Picture& p) {
    StringSink s;
    writeBmp24(p, s);
    return s.bytes;
}

struct FaultInfo {
    const char* name;
    bool readOnly;
    const char* reason;
};
void PrintTo(const FaultInfo& c, std::ostream* os) { *os << c.name; }  // what GetParam() shows
const FaultInfo kFaults[] = {{"full", false, "No space left on device"},
                             {"read_only", true, "Read-only file system"}};

class SnapshotFaults : public ::testing::TestWithParam<FaultInfo> {
  protected:
    void SetUp() override {
        if (!mountsUnavailable().empty()) GTEST_SKIP() << mountsUnavailable();
    }
    bool apply(Tmpfs& fs) { return GetParam().readOnly ? fs.remountReadOnly() : fs.fill(); }
    bool lift(Tmpfs& fs) {
        if (GetParam().readOnly) return fs.remountWritable();
        fs.makeRoom();
        return true;
    }
};

// A window whose program folder (snapshots and lock) is the small file system.
struct WindowOn : Form1Harness {
    explicit WindowOn(const Tmpfs& fs) : Form1Harness(false) {
        overrideAppFolderForTesting(fs.path());
        loaded = form->Form_Load();
    }
    bool loaded = false;
};

QStringList withoutFiller(QStringList names) {
    names.removeAll(QString::fromLatin1(kFillerName));
    return names;
}

TEST_P(SnapshotFaults, AnOperationIsRefusedWholeAndTheLastSnapshotStaysUsable) {
    const FaultInfo& fault = GetParam();
    int survived = 0;
    for (bool large : {false, true}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(large ? "large" : "small") + (existing ? ", over a snapshot" : ", new"));
            Tmpfs fs(2048);
            ASSERT_TRUE(fs.mounted()) << fs.error();
            WindowOn h(fs);
            ASSERT_TRUE(h.loaded);
            Form1& f = *h.form;
            const Picture original = testing::pattern(large ? 300 : 7, large ? 300 : 4);
            h.loadPicture(original);
            const QString snapshot = f.snapshots()->snapshotPath();
            ASSERT_TRUE(snapshot.startsWith(fs.path()));
            if (existing) f.controls().CmdMain.at(16)->click();
            const Picture shown = f.Picture1Surface.image();
            const QString now = label(f.NowType);
            const QString prev = label(f.PrevType);
            const std::string before = readFileBytes(snapshot);
            EXPECT_EQ(before.empty(), !existing);
            const QStringList entries = withoutFiller(fs.entries());
            ASSERT_TRUE(apply(fs));

            f.controls().CmdMain.at(2)->click();
            ASSERT_EQ(h.messages.size(), 1u);
            EXPECT_EQ(h.messages[0].title, u8("警告"));
            EXPECT_TRUE(
                h.messages[0].text.startsWith(u8("作業ファイルを書き込めませんでした。\r") + snapshot))
                << h.messages[0].text.toStdString();
            EXPECT_TRUE(h.messages[0].text.contains(QString::fromLatin1(fault.reason)))
                << h.messages[0].text.toStdString();
            EXPECT_EQ(f.Picture1Surface.image(), shown);
            EXPECT_EQ(label(f.NowType), now);
            EXPECT_EQ(label(f.PrevType), prev);
            EXPECT_EQ(f.controls().CmdUNDO->isEnabled(), existing);
            EXPECT_EQ(f.windowTitle(), QStringLiteral("Pixolune[2.00]"));
            EXPECT_TRUE(f.controls().Frame2->isEnabled());
            EXPECT_EQ(readFileBytes(snapshot), before);
            EXPECT_EQ(withoutFiller(fs.entries()), entries);  // no temporary file
            ++survived;

            if (existing) {
                // Undo needs room for the exchange file: refused the same way, nothing changes.
                h.messages.clear();
                f.controls().CmdUNDO->click();
                ASSERT_EQ(h.messages.size(), 1u);
                EXPECT_TRUE(h.messages[0].text.startsWith(u8("作業ファイルを書き込めませんでした。\r")));
                EXPECT_EQ(f.Picture1Surface.image(), shown);
                EXPECT_EQ(label(f.NowType), now);
                EXPECT_EQ(readFileBytes(snapshot), before);
                EXPECT_EQ(withoutFiller(fs.entries()), entries);
                ++survived;
            }

            // Room again: the refused operation works, and undo gives back exactly what was shown.
            ASSERT_TRUE(lift(fs));
            h.messages.clear();
            f.controls().CmdMain.at(2)->click();
            EXPECT_TRUE(h.messages.empty());
            EXPECT_EQ(label(f.NowType), u8("白黒画像"));
            EXPECT_TRUE(readFileBytes(snapshot) == bmpOf(shown));
            f.controls().CmdUNDO->click();
            EXPECT_TRUE(h.messages.empty());
            EXPECT_EQ(f.Picture1Surface.image(), shown);
            EXPECT_EQ(label(f.NowType), now);
        }
    }
    RecordProperty("faults_survived", survived);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SnapshotFaults, ::testing::ValuesIn(kFaults), testing::ByCaseName{});

// The snapshot file changed while the program runs. (A snapshot deleted outright is
// Form1Undo.AMissingSnapshotIsReportedAndChangesNothing.)
struct Tamper {
    const char* name;
    void (*apply)(const QString& path);
};
void PrintTo(const Tamper& c, std::ostream* os) { *os << c.name; }  // what GetParam() shows

void truncateHalf(const QString& p) {
    const std::string b = readFileBytes(p);
    testing::writeBytes(p, QByteArray::fromStdString(b.substr(0, b.size() / 2)));
}
void truncateToHeader(const QString& p) {
    testing::writeBytes(p, QByteArray::fromStdString(readFileBytes(p).substr(0, 54)));
}
void replaceByPng(const QString& p) {
    QImage png(5, 5, QImage::Format_RGB32);
    png.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    QFile::remove(p);
    testing::writeBytes(p, bytes);
}
void replaceByText(const QString& p) { testing::writeBytes(p, QByteArray("not a picture any more\r\n")); }
void replaceByEmpty(const QString& p) { testing::writeBytes(p, QByteArray()); }
void replaceByFolder(const QString& p) {
    QFile::remove(p);
    QDir().mkdir(p);
}
void replaceByFolderWithAFile(const QString& p) {
    replaceByFolder(p);
    testing::writeBytes(p + QStringLiteral("/somebody's file.txt"), QByteArray("keep me"));
}

const Tamper kTampers[] = {{"truncated_to_half", truncateHalf},
                           {"truncated_to_the_header", truncateToHeader},
                           {"replaced_by_a_png", replaceByPng},
                           {"replaced_by_text", replaceByText},
                           {"emptied", replaceByEmpty},
                           {"replaced_by_a_folder", replaceByFolder},
                           {"replaced_by_a_folder_with_a_file", replaceByFolderWithAFile}};

class SnapshotTampered : public ::testing::TestWithParam<Tamper> {};

TEST_P(SnapshotTampered, UndoSaysSoKeepsPictureAndLabelsAndTheNextOperationWorks) {
    Form1Harness h;
    Form1& f = *h.form;
    const Picture original = testing::pattern(9, 6);
    h.loadPicture(original);
    f.controls().CmdMain.at(2)->click();
    const Picture reduced = f.Picture1Surface.image();
    const QString snapshot = f.snapshots()->snapshotPath();
    GetParam().apply(snapshot);

    f.controls().CmdUNDO->click();
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(h.messages[0].text.startsWith(u8("元に戻す画像を読み込めませんでした。\r") + snapshot))
        << h.messages[0].text.toStdString();
    EXPECT_EQ(f.Picture1Surface.image(), reduced);
    EXPECT_EQ(f.controls().Frame2->title(), QStringLiteral(" 9x 6"));
    EXPECT_EQ(label(f.NowType), u8("白黒画像"));
    EXPECT_EQ(label(f.PrevType), u8("カラー画像"));
    EXPECT_FALSE(QFile::exists(f.snapshots()->exchangePath()));

    // The next operation takes a new snapshot, and undo gives back exactly the picture before it; an empty
    // folder in the snapshot's place is taken away for it, one that holds files is left alone and reported.
    h.messages.clear();
    f.controls().CmdMain.at(18)->click();
    if (std::string(GetParam().name) == "replaced_by_a_folder_with_a_file") {
        ASSERT_EQ(h.messages.size(), 1u);
        EXPECT_TRUE(h.messages[0].text.startsWith(u8("作業ファイルを書き込めませんでした。\r") + snapshot));
        EXPECT_TRUE(h.messages[0].text.contains(QStringLiteral("Is a directory")))
            << h.messages[0].text.toStdString();
        EXPECT_EQ(f.Picture1Surface.image(), reduced);
        EXPECT_EQ(label(f.NowType), u8("白黒画像"));
        EXPECT_EQ(readFileBytes(snapshot + QStringLiteral("/somebody's file.txt")), "keep me");
        return;
    }
    EXPECT_TRUE(h.messages.empty()) << h.messages[0].text.toStdString();
    EXPECT_NE(f.Picture1Surface.image(), reduced);
    f.controls().CmdUNDO->click();
    EXPECT_TRUE(h.messages.empty());
    EXPECT_EQ(f.Picture1Surface.image(), reduced);
    EXPECT_EQ(label(f.NowType), u8("白黒画像"));
}

INSTANTIATE_TEST_SUITE_P(Changes, SnapshotTampered, ::testing::ValuesIn(kTampers), testing::ByCaseName{});

}  // namespace
}  // namespace pixolune::reliability
