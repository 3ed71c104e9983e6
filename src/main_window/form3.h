// `Form3`, the save settings dialog: shown without being modal, it binds its option buttons to the
// SaveOptions logic and, on OK, runs the export of the picture its host hands it. It is unloaded
// (destroyed) at the end of every export; the main window loads a fresh one for the next.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <array>

#include "export/save_options.h"
#include "main_window/export_host.h"
#include "picture/image_kind.h"

namespace pixolune {

class Form3 : public QDialog {
    Q_OBJECT
  public:
    // The row of シェイプ and 横の文字数 under the two inner frames, in twips: what lies below the text
    // styles moves down by it.
    static constexpr int kShapeRow = 660;
    // The client area's bottom in twips: the layout's 2730, the shape row, and a row for the copy button.
    static constexpr int kCopyRowBottom = 2730 + kShapeRow + 495 + 90;

    Form3(QWidget* parent, ExportHost& host);

    // The export hand-off: the kind of the picture on screen, shown in `Label1`; the dialog keeps it.
    void setKind(ImageKind kind);

    QLabel* Label1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    std::array<QRadioButton*, 3> SaveStyle{};
    QGroupBox* Frame2 = nullptr;
    std::array<QRadioButton*, 3> StringStyle{};
    std::array<QGroupBox*, 3> Frame3{};
    QCheckBox* WidthR = nullptr;
    std::array<QRadioButton*, 2> UseLayer{};
    QLabel* Label2 = nullptr;         // "横の文字数"
    QSpinBox* Columns = nullptr;      // the characters across shape art
    QPushButton* Command1 = nullptr;  // OK
    QPushButton* Command2 = nullptr;  // Cancel
    QPushButton* Command3 = nullptr;  // the character art onto the clipboard

    exporting::ExportMode SaveMode() const { return options_.SaveMode; }
    bool exporting() const { return exporting_; }

    // The handlers, callable directly (offscreen platforms do not activate windows).
    void Form_Activate();
    void Form_Deactivate();
    void UpdateOptions();
    void Command1_Click();  // OK: the export
    void Command2_Click();  // Cancel: hide
    void Command3_Click();  // the art onto the clipboard as text, then done as OK is done

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void addCopyButton();
    void growToCaptions();
    void readWidgets();   // widgets → options_
    void writeWidgets();  // options_ → widgets
    void setLocked(bool locked);
    void runExport();  // asks for the file and writes it; a failure is told to the user here
    bool ownsWindow(const QWindow* window) const;  // this dialog or a window it opened

    ExportHost& host_;
    // Until the first hand-off the label reads "グレースケール" and the options are those of a gray kind.
    ImageKind kind_ = ImageKind::SixteenLevel;
    exporting::SaveOptions options_;
    QButtonGroup* saveStyleGroup_ = nullptr;
    QButtonGroup* stringStyleGroup_ = nullptr;
    QButtonGroup* useLayerGroup_ = nullptr;
    bool exporting_ = false;
    bool cancelRequested_ = false;
    bool syncing_ = false;
    bool centred_ = false;
    bool awayInAnotherProgram_ = false;  // lost the focus to another program, still ours to come back to
};

}  // namespace pixolune
