/*
 * Draws the surface's pixels straight from their own memory, then the selection frame over them,
 * and passes mouse events on as signals. The widget holds only references to the surface and the
 * box, so both must outlive it. Whoever changes either has to ask for a repaint; syncWithSurface()
 * does so and also adopts a new size.
 */
#include "main_window/picture_box.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtEndian>

namespace pixolune {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the view wraps packed colours as RGBX8888 bytes");

PictureBox::PictureBox(PictureSurface& surface, const ShapeBox& box, QWidget* parent)
    : QWidget(parent), surface_(surface), box_(box) {
    // Qt then skips erasing the background before each paint, since the picture covers the widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    syncWithSurface();
}

void PictureBox::syncWithSurface() {
    if (width() != surface_.width() || height() != surface_.height())
        resize(surface_.width(), surface_.height());
    // Needed even at an unchanged size, because the pixels may be new.
    update();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const Picture& image = surface_.image();
    if (!image.isNull()) {
        // This QImage constructor wraps the words without copying them, so the picture must stay
        // in place until the drawing is done.
        const QImage view(reinterpret_cast<const uchar*>(image.words()), image.width(), image.height(),
                          static_cast<qsizetype>(image.bytesPerLine()), QImage::Format_RGBX8888);
        // Only the exposed part: an operation repaints one row at a time.
        const QRect exposed = event->rect() & view.rect();
        painter.drawImage(exposed.topLeft(), view, exposed);
    }
    if (box_.Visible && (box_.Width > 0 || box_.Height > 0)) {
        // Inverting the pixels under a dotted border keeps the frame visible on any picture.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        QPen pen(Qt::white, 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the rectangle's size, hence the - 1: Left
        // 50 and Width 10 mark columns 50 to 59. A zero side is held at 0 instead of turning
        // negative.
        const QRectF r(box_.Left, box_.Top, std::max(0.0f, box_.Width - 1), std::max(0.0f, box_.Height - 1));
        painter.drawRect(r);
    }
}

void PictureBox::mousePressEvent(QMouseEvent* e) {
    emit mousePressed(static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
}
void PictureBox::mouseMoveEvent(QMouseEvent* e) {
    emit mouseMoved(static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
}
void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    emit mouseReleased(static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
}

}  // namespace pixolune
