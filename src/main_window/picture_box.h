// The view widget: paints a PictureSurface's drawn image unscaled from its top-left corner, and on top
// of it the selection rectangle as an overlay that inverts the pixels under a dotted border (never part
// of the picture). Mouse presses, moves and releases arrive as pixel coordinates of the view.
#pragma once

#include <QWidget>

#include "picture/picture_surface.h"

namespace pixolune {

// The shape `box`: position and size in pixels of the view, single precision, and its visibility.
struct ShapeBox {
    float Left = 50;
    float Top = 50;
    float Width = 1;
    float Height = 1;
    bool Visible = false;
};

class PictureBox : public QWidget {
    Q_OBJECT
  public:
    PictureBox(PictureSurface& surface, const ShapeBox& box, QWidget* parent);

    PictureSurface& surface() { return surface_; }
    // Follows the surface's size and repaints.
    void syncWithSurface();

  signals:
    void mousePressed(float x, float y);
    void mouseMoved(float x, float y);
    void mouseReleased(float x, float y);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    PictureSurface& surface_;
    const ShapeBox& box_;
};

}  // namespace pixolune
