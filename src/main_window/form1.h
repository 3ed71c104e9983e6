// `Form1`, the main window: the view, the command panel, the menus and the working picture's state.
// The class is split by concern over form1*.cpp: construction, routing and command states (form1.cpp),
// loading and the view (form1_load.cpp), snapshots and undo (form1_undo.cpp), image operations
// (form1_operations.cpp), selection and crop (form1_crop.cpp).
#pragma once

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <map>
#include <memory>
#include <optional>

#include "desktop/running_copy_guard.h"
#include "document/working_picture.h"
#include "image_ops/operations.h"
#include "main_window/export_host.h"
#include "main_window/picture_box.h"
#include "picture/image_kind.h"
#include "picture/picture_surface.h"

namespace pixolune {

class Form3;
class SnapshotStore;

class Form1 : public QMainWindow, private ExportHost, private document::UndoStore {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 436;
    static constexpr int kViewLimit = 300;

    Form1();
    ~Form1() override;

    // The load handler: refuses a second copy (message, then false: the caller ends the process),
    // loads Form3 hidden, disables the picture commands, fills the strength list and table.
    bool Form_Load();

  private:
    // The working picture, whose undo level lives in the snapshot files (this window is its store).
    document::WorkingPicture document_{static_cast<document::UndoStore&>(*this), kViewLimit};

  public:
    // --- the working picture's state, as views of the model ---
    PictureSurface& Picture1Surface = document_.view;
    PictureSurface& Picture2 = document_.scratch;  // hidden scratch for mirror, rotation and the resize
    const ImageKind& NowType = document_.nowType();
    const ImageKind& PrevType = document_.prevType();
    // The size caption's numbers: the loaded picture's size, then the size the last turn, resize, crop
    // or undo left.
    float Wid = 0;
    float Hgt = 0;
    float DensityTable[5] = {};
    ShapeBox box;

    // The controls, by the names the windows know them. Only the tests reach them, to drive the window
    // as a user would; every other unit goes through the window's commands.
    struct Controls {
        QGroupBox* Frame1 = nullptr;
        PictureBox* Picture1 = nullptr;
        QLabel* Picture3 = nullptr;  // logo
        QScrollBar* HScroll1 = nullptr;
        QScrollBar* VScroll1 = nullptr;
        QGroupBox* Frame2 = nullptr;
        QPushButton* CmdLoad = nullptr;
        QLabel* Label1 = nullptr;
        QComboBox* List1 = nullptr;
        std::map<int, QPushButton*> CmdMain;
        QPushButton* CmdUNDO = nullptr;
        QPushButton* CmdWrite = nullptr;

        QMenu* Menu_File = nullptr;
        QAction* Menu_File_Load = nullptr;
        QAction* Menu_File_Save = nullptr;
        QAction* Menu_File_Undo = nullptr;
        QAction* Menu_End = nullptr;
        QMenu* Menu_Main_Title = nullptr;
        std::map<int, QAction*> Menu_Main;
        QMenu* Menu_Sub = nullptr;
        QMenu* Menu_Filter_Title = nullptr;
        std::map<int, QAction*> Menu_Filter;
        QMenu* Menu_Brightness_Title = nullptr;
        std::map<int, QAction*> Menu_Brightness;
        QMenu* Menu_Shade_Title = nullptr;
        std::map<int, QAction*> Menu_Shade;
        QMenu* Menu_Round_Title = nullptr;
        std::map<int, QAction*> Menu_Round;
        QMenu* Menu_Mirror_Title = nullptr;
        std::map<int, QAction*> Menu_Mirror;
        std::map<int, QAction*> Menu_Size;  // in Menu_Sub itself, below a separator
        QAction* Menu_Version = nullptr;

        // The entries and the menu of one control array.
        std::map<int, QAction*>& entries(image_ops::ControlArray array);
        QMenu*& title(image_ops::ControlArray array);
    };
    const Controls& controls() const { return ui_; }

    Form3* form3() const { return form3_.get(); }
    SnapshotStore* snapshots() const { return snapshots_.get(); }

    // True while an image operation or an export runs: other commands are ignored meanwhile.
    bool busy() const { return operationRunning_ || exportRunning_; }
    bool isClosing() const { return closing_; }

    // Form3 is loaded hidden at start-up and unloaded at the end of every export; the next export
    // command loads a fresh one.
    void loadForm3();
    void unloadForm3();

    // The about box text (lines joined by a carriage return).
    static QString aboutText();

  public slots:
    void CmdLoad_Click();
    void CmdWrite_Click();
    void CmdUNDO_Click();
    // Every menu entry and button of an operation's control array, with its index.
    void Operation_Click(image_ops::ControlArray array, int index);
    void Menu_End_Click();
    void Menu_Version_Click();
    void HScroll1_Change();
    void VScroll1_Change();
    void Picture1_MouseDown(float x, float y);
    void Picture1_MouseMove(float x, float y);
    void Picture1_MouseUp(float x, float y);

    // Loads the picture file at `path` with the steps of the load command after its dialog: the
    // extension check and its message, loading by content, the messages of a refused file. A dropped file
    // comes here too.
    void loadPictureFrom(const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // ExportHost, for Form3.
    const document::WorkingPicture& pictureToExport() const override { return document_; }
    std::string exportCaption() const override { return windowTitle().toStdString(); }
    bool commandRunning() const override { return busy(); }
    bool closing() const override { return closing_; }
    void setExportRunning(bool running) override;
    void exportFinished() override { unloadForm3(); }

    void buildControls();
    void buildMenus();
    // The one place that enables and disables the commands, from the window's state: whether a picture is
    // loaded, an operation or an export runs, undo is available. Every change of that state calls it.
    void updateCommands();
    void setSizeCaption();
    // Wid, Hgt, the size caption and the scroll bars for the whole picture of `width` × `height`, of which
    // the view shows the top left (after a load, and after undo gives such a picture back).
    void showWholePicture(int width, int height);
    void repaintView();

    // The one path of every image operation: its argument asked for by its kind, lock, the model's step
    // (snapshot step, loop, kind label), unlock.
    void runOperation(const image_ops::Operation& op);
    // document::UndoStore, on the snapshot files: a failure is told to the user here.
    Result<Picture> keep(const Picture& picture) override;
    Result<Picture> exchange(Picture& onScreen) override;
    void cropToBox();
    // After a load: a save settings dialog still shown takes the new picture's kind and its defaults.
    void handNewKindToShownForm3();
    bool ensureSnapshotStore();

    Controls ui_;
    RunningCopyGuard guard_;
    std::unique_ptr<Form3> form3_;
    std::unique_ptr<SnapshotStore> snapshots_;
    bool operationRunning_ = false;
    bool exportRunning_ = false;
    bool closing_ = false;
    bool centred_ = false;

    // Selection state of the view.
    short StartX = 0;
    short StartY = 0;
    short Dragging = 0;
    short Selected = 0;

  public:
    // For tests: the selection flags (read only).
    short draggingFlag() const { return Dragging; }
    short selectedFlag() const { return Selected; }
};

}  // namespace pixolune
