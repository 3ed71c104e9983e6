// Message boxes with one OK button: the stop icon (style 16) or the information icon (style 64).
// Lines of the text are separated by a carriage return, as the program writes them. Tests install a
// MessageSeam to see what would have been shown instead of a modal box.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace pixolune {

enum class MessageIcon { Stop = 16, Information = 64 };

struct MessageRequest {
    QWidget* owner = nullptr;
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::Stop;
};
using MessageSeam = std::function<void(const MessageRequest&)>;

void showMessage(QWidget* owner, const QString& text, const QString& title, MessageIcon icon);
void setMessageSeam(MessageSeam seam);  // an empty function restores real message boxes

}  // namespace pixolune
