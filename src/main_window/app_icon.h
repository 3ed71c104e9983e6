// The program's own pictures: the window and desktop icon (a small grid of coloured squares, the way the
// high-grade page draws a picture) and the 88 × 31 banner of the logo box. Drawn pixel by pixel, so the
// icon files made at build time need neither fonts nor a display.
#pragma once

#include <QIcon>
#include <QImage>

namespace pixolune {

QImage drawAppIcon(int size);
// The icon at the sizes windows show it (16 to 64 pixels), for the main window and its dialogs.
QIcon appIcon();
QImage drawLogoBanner();  // needs a QGuiApplication (it draws text)

}  // namespace pixolune
