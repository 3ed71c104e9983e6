/*
 * One static string holds the path: empty means not yet asked, and either function may fill it.
 */
#include "desktop/app_folder.h"

#include <QCoreApplication>

namespace pixolune {
namespace {
QString& cache() {
    static QString path;
    return path;
}
}  // namespace

QString fMyPath() {
    QString& path = cache();
    if (path.isEmpty()) {
        path = QCoreApplication::applicationDirPath();
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    }
    return path;
}

void overrideAppFolderForTesting(const QString& folder) {
    cache() = folder;
    // An empty folder must stay empty, since a lone "/" would count as cached.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) cache() += QLatin1Char('/');
}

}  // namespace pixolune
