// The memory budget's admission, and the control-group limits it reads, on a made-up hierarchy.
#include "cli/resource_limits.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "cli/options.h"
#include "codecs/png_fixtures.h"
#include "picture/interrupt.h"
#include "picture/limits.h"
#include "support/fixtures.h"

namespace pixolune::cli {
namespace {

using namespace std::chrono_literals;

TEST(CgroupMemoryRoom, TheLeastLeftBelowALimitOnTheWayToTheRootOfEitherVersion) {
    QTemporaryDir dir;
    const auto put = [&](const QString& file, const QByteArray& text) {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(file)).path());
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    put(QStringLiteral("memory.max"), "max\n");
    put(QStringLiteral("user.slice/memory.max"), "8589934592\n");
    put(QStringLiteral("user.slice/memory.current"), "1073741824\n");
    put(QStringLiteral("user.slice/app/memory.max"), "max\n");
    put(QStringLiteral("user.slice/app/memory.current"), "536870912\n");
    put(QStringLiteral("memory/memory.limit_in_bytes"), "9223372036854771712\n");
    put(QStringLiteral("memory/box/memory.limit_in_bytes"), "536870912\n");
    put(QStringLiteral("memory/box/memory.usage_in_bytes"), "134217728\n");
    // A group that uses more than its limit (for a moment, or its page cache) leaves nothing.
    put(QStringLiteral("memory/box/full/memory.limit_in_bytes"), "268435456\n");
    put(QStringLiteral("memory/box/full/memory.usage_in_bytes"), "300000000\n");
    // Without a usage file the whole limit is left.
    put(QStringLiteral("memory/bare/memory.limit_in_bytes"), "268435456\n");
    const std::string mount = dir.path().toStdString();
    struct Case {
        const char* procCgroup;
        std::optional<std::uint64_t> room;
    };
    const std::vector<Case> cases = {
        {"0::/user.slice/app\n", std::uint64_t{7} << 30},  // the parent's limit less its own usage
        {"0::/\n", std::nullopt},                          // "max" is no limit
        {"4:memory:/box\n0::/\n", std::uint64_t{384} << 20},
        {"4:cpu,memory:/box/inner\n", std::uint64_t{384} << 20},  // a group below the mount's view
        {"4:memory:/box/full\n", 0},
        {"4:memory:/bare\n", std::uint64_t{256} << 20},
        {"4:memory:/\n", std::nullopt},  // v1's "no limit" is a huge page-aligned number
        {"3:cpuset:/box\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cgroupMemoryRoom(c.procCgroup, mount), c.room) << c.procCgroup;
}

TEST(InputCost, TheMostThePictureAndItsStepsHoldAtOnce) {
    QTemporaryDir dir;
    const std::string input =
        testing::writeBmpFile(dir.filePath(QStringLiteral("p.bmp")), testing::pattern(100, 50)).toStdString();
    constexpr std::uint64_t kPicture = 100 * 50 * 4;
    struct Case {
        std::vector<std::string> args;
        std::uint64_t bytes;
    };
    const std::vector<Case> cases = {
        {{}, kPicture},
        {{"--op", "16", "--op", "red"}, kPicture},                     // in place
        {{"--op", "rotate-cw"}, 3 * kPicture},                         // the view, scratch, new view
        {{"--op", "resize=1000,400"}, kPicture + 2 * 1000 * 400 * 4},  // larger than it loads
        {{"--op", "crop=0,0,10,10"}, kPicture + 10 * 10 * 4},          // the region beside the picture
        {{"--op", "crop=0,0,10,10", "--op", "rotate-ccw"}, kPicture + 10 * 10 * 4},
        {{"--op", "resize=1000,400", "--op", "crop=0,0,2,2", "--op", "mirror-h"},
         kPicture + 2 * 1000 * 400 * 4},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-f", "hi-html", "-o", "-", input});
        const ParseResult parsed = parseArguments(args, 1);
        ASSERT_TRUE(std::holds_alternative<Config>(parsed)) << ::testing::PrintToString(c.args);
        const InputCost cost = inputCost(input, std::get<Config>(parsed));
        EXPECT_EQ(cost.bytes, c.bytes) << ::testing::PrintToString(c.args);
        EXPECT_EQ(cost.width, 100);
        EXPECT_EQ(cost.height, 50);
    }
    // Nothing for what the loader refuses at once; the whole limit for a size that shows only when read.
    const Config plain = std::get<Config>(parseArguments(std::vector<std::string>{"-o", "-", input}, 1));
    EXPECT_EQ(inputCost(dir.filePath(QStringLiteral("missing.bmp")).toStdString(), plain).bytes, 0u);
    testing::writeBytes(dir.filePath(QStringLiteral("text.bmp")), "not a picture");
    EXPECT_EQ(inputCost(dir.filePath(QStringLiteral("text.bmp")).toStdString(), plain).bytes, 0u);
    const std::string fifo = dir.filePath(QStringLiteral("fifo")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(inputCost(fifo, plain).bytes, kMaxDecodedBytes);
    EXPECT_EQ(inputCost("-", plain).bytes, kMaxDecodedBytes);  // standard input
    // A PNG by its IHDR chunk (the converter reads PNG too), with libpng's two rows of 104 pixels of
    // 8 bytes (8-bit RGB is widened to 16-bit RGBA), a pixel, a filter byte and padding each, and its
    // 64 KiB of state; one with no size in it costs nothing, nor one whose rows pass the limit.
    const QString png = dir.filePath(QStringLiteral("p.png"));
    testing::writeBytes(png, QByteArray::fromStdString(fixtures::pngWithHeader(100, 50)));
    const InputCost pngCost = inputCost(png.toStdString(), plain);
    EXPECT_EQ(pngCost.bytes, kPicture + 2 * (104 * 8 + 8 + 1 + 48) + 65536);
    EXPECT_EQ(pngCost.width, 100);
    EXPECT_EQ(pngCost.height, 50);
    testing::writeBytes(png, QByteArray::fromStdString(fixtures::pngWithHeader(0, 50)));
    EXPECT_EQ(inputCost(png.toStdString(), plain).bytes, 0u);
    testing::writeBytes(png, QByteArray::fromStdString(fixtures::pngWithHeader(1 << 26, 4)));
    EXPECT_EQ(inputCost(png.toStdString(), plain).bytes, 0u);
}

TEST(MemoryBudget, AdmitsWhatFitsBesideWhatIsInFlightAndRefusesMoreThanAllOfIt) {
    MemoryBudget budget(100);
    EXPECT_EQ(budget.admit(101), MemoryBudget::Admission::TooLarge);
    ASSERT_EQ(budget.admit(60), MemoryBudget::Admission::Admitted);
    ASSERT_EQ(budget.admit(40), MemoryBudget::Admission::Admitted);  // exactly full

    // The next one waits until enough has been given back.
    std::atomic<bool> admitted{false};
    std::thread waiting([&] {
        EXPECT_EQ(budget.admit(50), MemoryBudget::Admission::Admitted);
        admitted = true;
    });
    std::this_thread::sleep_for(50ms);
    budget.release(40);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(admitted) << "50 bytes do not fit beside 60";
    budget.release(60);
    waiting.join();
    EXPECT_TRUE(admitted);

    // A waiting worker hears an interrupt.
    const auto start = std::chrono::steady_clock::now();
    std::thread interrupted([&] { EXPECT_EQ(budget.admit(100), MemoryBudget::Admission::Interrupted); });
    std::this_thread::sleep_for(50ms);
    requestInterrupt();
    interrupted.join();
    clearInterrupt();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    budget.release(50);
    EXPECT_EQ(budget.admit(100), MemoryBudget::Admission::Admitted);
}

}  // namespace
}  // namespace pixolune::cli
