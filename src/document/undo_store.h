// Where the working picture's one undo level lives: in memory (the page), nowhere (the converter, which
// never undoes), or in the window's snapshot files (main_window/). The working picture decides when a
// picture is kept and when undo exchanges it; the store only holds it.
#pragma once

#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune::document {

class UndoStore {
  public:
    virtual ~UndoStore() = default;

    // The snapshot step: `picture` becomes what undo gives back. Returns the picture as it was kept when
    // that may differ from `picture` (a file read back), else an empty picture.
    virtual Result<Picture> keep(const Picture& picture) = 0;
    // Undo: returns the kept picture, and `onScreen` is kept in its place. Only on success may `onScreen`
    // have been moved from.
    virtual Result<Picture> exchange(Picture& onScreen) = 0;
    // The kept picture will not be asked for again (a crop left it behind).
    virtual void forget() {}
    // Whether it keeps anything, so that undo can be offered.
    virtual bool keeps() const { return true; }
};

// The undo level as a picture in memory.
class MemoryUndo final : public UndoStore {
  public:
    Result<Picture> keep(const Picture& picture) override;
    Result<Picture> exchange(Picture& onScreen) override;
    void forget() override { kept_ = Picture(); }

  private:
    Picture kept_;
};

// No undo level: nothing is kept, so a step costs no copy of the picture.
class NoUndo final : public UndoStore {
  public:
    Result<Picture> keep(const Picture&) override { return Picture(); }
    Result<Picture> exchange(Picture&) override;
    bool keeps() const override { return false; }
};

// One NoUndo for every working picture that needs none; it holds nothing, so threads may share it.
UndoStore& noUndo();

}  // namespace pixolune::document
