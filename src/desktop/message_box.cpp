/*
 * Hands a message to the installed function if there is one, else shows a modal box and waits
 * until it is closed.
 */
#include "desktop/message_box.h"

#include <QMessageBox>

namespace pixolune {
namespace {
MessageSeam& seam() {
    static MessageSeam s;
    return s;
}
}  // namespace

void showMessage(QWidget* owner, const QString& text, const QString& title, MessageIcon icon) {
    if (seam()) {
        seam()({owner, text, title, icon});
        return;
    }
    // Only the real box gets newlines; the seam sees the carriage returns unchanged.
    QMessageBox box(icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::Information, title,
                    QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')), QMessageBox::Ok, owner);
    box.exec();
}

void setMessageSeam(MessageSeam s) { seam() = std::move(s); }

}  // namespace pixolune
