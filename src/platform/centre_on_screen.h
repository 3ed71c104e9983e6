// Places a window in the middle of its screen (the first time it is shown).
#pragma once

#include <QScreen>
#include <QWidget>

namespace pixolune {

inline void centreOnScreen(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

}  // namespace pixolune
