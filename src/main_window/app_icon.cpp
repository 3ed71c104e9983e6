/*
 * Paints the program's pictures in code, with one pixel routine as their common source. The window
 * icon collects its result at four sizes, each drawn afresh rather than scaled, and the banner
 * sets a 19-pixel one beside its text.
 */
#include "main_window/app_icon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace pixolune {

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(drawAppIcon(size)));
    return icon;
}

QImage drawAppIcon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    // A rounded dark tile holding a 4 × 4 grid of squares that shade from a warm top-left to a cool
    // bottom-right, with gaps between them.
    const double radius = size * 0.18;
    const int cells = 4;
    const double margin = size * 0.14;
    const double pitch = (size - 2 * margin) / cells;
    // At least one pixel, so the squares stay apart in small icons: at size 16 the pitch is 2.88
    // and 16% of it only 0.46.
    const double gap = std::max(1.0, pitch * 0.16);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The nearest point of the tile inset by the radius; measuring from it cuts only the
            // corners. At size 16, pixel (0, 0) lies 3.37 from (2.88, 2.88), beyond the radius of
            // 2.88, and stays transparent.
            const double cx = std::clamp(x + 0.5, radius, size - radius);
            const double cy = std::clamp(y + 0.5, radius, size - radius);
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > radius) continue;
            QRgb colour = qRgb(22, 30, 62);
            const double gx = (x + 0.5 - margin) / pitch;
            const double gy = (y + 0.5 - margin) / pitch;
            if (gx >= 0 && gy >= 0 && gx < cells && gy < cells) {
                const double fx = (gx - std::floor(gx)) * pitch;
                const double fy = (gy - std::floor(gy)) * pitch;
                if (fx < pitch - gap && fy < pitch - gap) {
                    // From 0 in the top-left square to 1 in the bottom-right, where the indices
                    // sum to 3 + 3 = 6.
                    const double t = (std::floor(gx) + std::floor(gy)) / (2.0 * (cells - 1));
                    colour =
                        qRgb(static_cast<int>(250 - 170 * t), static_cast<int>(200 - 40 * t + 40 * t * t),
                             static_cast<int>(90 + 160 * t));
                }
            }
            icon.setPixel(x, y, colour);
        }
    }
    return icon;
}

QImage drawLogoBanner() {
    QImage banner(88, 31, QImage::Format_RGB32);
    QPainter p(&banner);
    QLinearGradient g(0, 0, 88, 31);
    g.setColorAt(0, QColor(24, 40, 96));
    g.setColorAt(1, QColor(70, 110, 190));
    p.fillRect(banner.rect(), g);
    p.drawImage(QRect(4, 6, 19, 19), drawAppIcon(19));
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 0, 62, 31), Qt::AlignCenter, QStringLiteral("Pixolune"));
    p.setPen(QColor(200, 220, 255));
    // The outline reaches one pixel past the rectangle's size, so without the reduction its right
    // and bottom lines would fall outside the banner.
    p.drawRect(banner.rect().adjusted(0, 0, -1, -1));
    return banner;
}

}  // namespace pixolune
