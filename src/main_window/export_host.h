// What the save settings dialog needs of the main window, and no more: the working picture to export, the
// caption its pages carry, and the lock of the main window's commands while an export runs.
#pragma once

#include <string>

#include "document/working_picture.h"

namespace pixolune {

class ExportHost {
  public:
    // The picture the user works on: the export takes its picture from it (document::ExportPicture)
    // and never changes it.
    virtual const document::WorkingPicture& pictureToExport() const = 0;
    // The main window's caption as it is now; page titles carry it.
    virtual std::string exportCaption() const = 0;
    // True while an image operation or an export runs: a new export is not started meanwhile.
    virtual bool commandRunning() const = 0;
    // True once the main window is closing: a running export stops at its next row.
    virtual bool closing() const = 0;
    // Locks (true) or unlocks the main window's commands that an export must not meet.
    virtual void setExportRunning(bool running) = 0;
    // The export has ended: the dialog is unloaded; the next export command loads a fresh one.
    virtual void exportFinished() = 0;

  protected:
    ~ExportHost() = default;
};

}  // namespace pixolune
