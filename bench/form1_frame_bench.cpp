// The whole operation frame as the window runs it, offscreen: lock, snapshot file written and read back,
// the row loop with the window's row hook (caption, repaint request, event-loop turn after every row),
// kind label, unlock. Pixels per second of a 300 × 300 view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "codecs/bmp_writer.h"
#include "desktop/app_folder.h"
#include "desktop/message_box.h"
#include "desktop/mod_cm_open.h"
#include "main_window/form1.h"

namespace {

using namespace pixolune;

struct Window {
    QTemporaryDir appDir;
    QTemporaryDir work;
    std::unique_ptr<Form1> form;
    Window() {
        overrideAppFolderForTesting(appDir.path());
        setMessageSeam([](const MessageRequest&) {});
        const QString picture = QDir(work.path()).filePath(QStringLiteral("p.bmp"));
        Picture p(300, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) p.set(x, y, composeColour(x % 256, y % 256, (x + y) % 256));
        StringSink bytes;
        writeBmp24(p, bytes);
        QFile f(picture);
        f.open(QIODevice::WriteOnly);
        f.write(bytes.bytes.data(), static_cast<qint64>(bytes.bytes.size()));
        f.close();
        setFileDialogSeam([picture](const FileDialogRequest&) { return picture; });
        form = std::make_unique<Form1>();
        form->Form_Load();
        form->show();
        form->CmdLoad_Click();
    }
};

Window& window() {
    static Window w;
    return w;
}

void BM_Form1Operation(benchmark::State& state) {
    Form1& f = *window().form;
    const int index = static_cast<int>(state.range(0));
    for (auto _ : state) f.Operation_Click(image_ops::ControlArray::MenuMain, index);
    state.SetItemsProcessed(state.iterations() * 300 * 300);
}
BENCHMARK(BM_Form1Operation)->Arg(16)->Arg(18)->Unit(benchmark::kMillisecond);

void BM_Form1Undo(benchmark::State& state) {
    Form1& f = *window().form;
    for (auto _ : state) f.CmdUNDO_Click();
    state.SetItemsProcessed(state.iterations() * 300 * 300);
}
BENCHMARK(BM_Form1Undo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
