// Every seed and every kept regression input of the fuzz targets through the same target functions, built
// here by the normal compiler: a property that breaks aborts with its name, as it does under the fuzzer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdint>

extern "C" int pixoluneFuzzLoadRoundTrip(const std::uint8_t* data, std::size_t size);
extern "C" int pixoluneFuzzPaletteDecoders(const std::uint8_t* data, std::size_t size);
extern "C" int pixoluneFuzzWriters(const std::uint8_t* data, std::size_t size);
extern "C" int pixoluneFuzzArguments(const std::uint8_t* data, std::size_t size);

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

int replay(const char* target, Target run) {
    int inputs = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const QDir dir(
            QStringLiteral(PIXOLUNE_FUZZ_DIR "/%1/%2").arg(QLatin1String(kind), QLatin1String(target)));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            if (name.endsWith(QLatin1String(".md"))) continue;
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = f.readAll();
            std::fprintf(stderr, "replaying %s/%s/%s\n", kind, target, name.toLocal8Bit().constData());
            run(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size()));
            ++inputs;
        }
    }
    return inputs;
}

TEST(FuzzReplay, LoadRoundTrip) { EXPECT_GE(replay("load_roundtrip", pixoluneFuzzLoadRoundTrip), 10); }

TEST(FuzzReplay, PaletteDecoders) { EXPECT_GE(replay("palette_decoders", pixoluneFuzzPaletteDecoders), 10); }

TEST(FuzzReplay, Writers) { EXPECT_GE(replay("writers", pixoluneFuzzWriters), 5); }

TEST(FuzzReplay, Arguments) { EXPECT_GE(replay("arguments", pixoluneFuzzArguments), 5); }

}  // namespace
