// Build tool: writes the program's icon into a hicolor theme tree (<dir>/<n>x<n>/apps/pixolune.png).
#include <QDir>
#include <QImage>
#include <cstdio>

#include "main_window/app_icon.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: make_icons <output folder>\n", stderr);
        return 2;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Both %2 take the size, so 16 gives "16x16/apps".
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        // mkpath also succeeds for an existing folder; when it fails, nothing is drawn. The first
        // failure ends the run with status 1, leaving icons already written.
        if (!QDir().mkpath(folder) ||
            !pixolune::drawAppIcon(size).save(folder + QStringLiteral("/pixolune.png"))) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
