// The main window in a process of its own, for measurements that must see a whole process: peak memory and
// time of loading one file through the window's load command (the file dialog and message boxes answered by
// the seams), or a number of load / operation / undo / export cycles.
//
//   reliability_gui_probe load FILE        prints "loaded W H" or "refused MESSAGE", then "ms N"
//   reliability_gui_probe reload FIRST FILE  loads FIRST, then FILE: the same lines for FILE, then "size W H"
//                                            of the picture the window holds afterwards
#include <QApplication>
#include <chrono>
#include <cstdio>

#include "main_window/form1_harness.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pixolune-probe"));
    const bool reload = argc == 4 && std::string_view(argv[1]) == "reload";
    if (!reload && (argc != 3 || std::string_view(argv[1]) != "load")) {
        std::fputs("usage: reliability_gui_probe load FILE | reload FIRST FILE\n", stderr);
        return 2;
    }
    // Qt's decoders complain about every damaged file; the caller reads only what is printed here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    pixolune::testing::Form1Harness h;
    if (reload) {
        h.load(QString::fromLocal8Bit(argv[2]));
        if (!h.messages.empty()) return 3;
    }
    const auto start = std::chrono::steady_clock::now();
    h.load(QString::fromLocal8Bit(argv[argc - 1]));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!h.messages.empty())
        std::printf("refused %s\n", h.messages.front().text.toUtf8().constData());
    else
        std::printf("loaded %d %d\n", static_cast<int>(h.form->Wid), static_cast<int>(h.form->Hgt));
    std::printf("ms %.1f\n", ms);
    if (reload)
        std::printf("size %d %d\n", h.form->Picture1Surface.storedPicture().width(),
                    h.form->Picture1Surface.storedPicture().height());
    return 0;
}
