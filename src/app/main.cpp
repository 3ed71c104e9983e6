// The desktop program: the main window, in Japanese, with Qt's own dialogs translated.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "main_window/form1.h"
#include "version.h"

namespace {

// A variable that is set but empty counts as absent. QT_QPA_PLATFORM is accepted because it can
// select a platform that needs no display.
bool haveDisplay() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char* argv[]) {
    // Has to precede QApplication, whose constructor ends the process itself when no platform can
    // be opened.
    if (!haveDisplay()) {
        std::fputs(
            "pixolune: no display to open a window on (DISPLAY is not set).\n"
            "Start it from a desktop session, or use pixolune-convert for batch work.\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pixolune"));
    QApplication::setOrganizationName(QStringLiteral("pixolune"));
    QApplication::setApplicationVersion(
        QString::fromUtf8(pixolune::kVersion.data(), static_cast<qsizetype>(pixolune::kVersion.size())));

    // installTranslator does not take ownership, so the translator lives in main until the event
    // loop ends. If loading fails, Qt's own texts simply stay untranslated.
    QTranslator qtbase;
    if (qtbase.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtbase);

    pixolune::Form1 form;
    // When Form_Load gives false the program ends with status 0, without a window or event loop.
    if (!form.Form_Load()) return 0;
    form.show();
    return QApplication::exec();
}
