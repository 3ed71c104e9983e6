// The resize dialog of the main window (サイズ変更): the picture's size, the new width and height within
// the view, and whether they keep the picture's proportions. It proposes the size that fits the whole
// picture into the view, so opening it and pressing Enter makes the picture fit. It only asks; the
// main window runs the resize.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

#include "image_ops/art_size.h"

namespace pixolune {

class ResizeDialog : public QDialog {
    Q_OBJECT
  public:
    // For a `width` × `height` picture; both sides of the result lie in 1..`viewLimit`.
    ResizeDialog(int width, int height, int viewLimit, QWidget* parent = nullptr);

    QLabel* SizeLabel = nullptr;  // "元の大きさ: W x H"
    QSpinBox* WidthBox = nullptr;
    QSpinBox* HeightBox = nullptr;
    QCheckBox* KeepAspect = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // The size the spin boxes hold.
    image_ops::PixelSize chosenSize() const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(QSpinBox* changed, QSpinBox* other, int from, int to);
    // OK only while both boxes hold a whole number within their range: no silent substitute.
    static bool holdsSide(const QSpinBox* box);
    void updateOk();

    int width_;
    int height_;
    bool linking_ = false;
    bool placed_ = false;
};

// Shows the dialog modally and gives its result (QDialog::Accepted or Rejected). Tests answer through a
// seam instead, which gets the dialog as it would open; an empty seam restores the real one.
int execResizeDialog(ResizeDialog& dialog);
void setResizeDialogSeam(std::function<int(ResizeDialog&)> seam);

}  // namespace pixolune
