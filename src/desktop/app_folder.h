// `fMyPath`: the program's folder with a trailing "/", asked of the platform once and cached.
#pragma once

#include <QString>

namespace pixolune {

QString fMyPath();

// Tests point the program folder elsewhere (an empty string restores the real one).
void overrideAppFolderForTesting(const QString& folder);

}  // namespace pixolune
