// Places a window in the middle of its screen, or of another window (the first time it is shown).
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

inline void centreOver(QWidget& window, const QWidget& over) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(over.frameGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace pixolune
