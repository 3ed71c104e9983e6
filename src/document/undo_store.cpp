/*
 * Undo in memory is a swap, so a second exchange gives back what the first one took.
 */
#include "document/undo_store.h"

#include <utility>

namespace pixolune::document {

Result<Picture> MemoryUndo::keep(const Picture& picture) {
    kept_ = picture;
    return Picture();
}

Result<Picture> MemoryUndo::exchange(Picture& onScreen) {
    if (kept_.isNull()) return Error{ErrorCode::InvalidArgument, "there is nothing to undo"};
    // The null check above comes first so that a refused undo leaves `onScreen` intact.
    Picture restored = std::exchange(kept_, std::move(onScreen));
    return restored;
}

Result<Picture> NoUndo::exchange(Picture&) {
    return Error{ErrorCode::InvalidArgument, "there is nothing to undo"};
}

UndoStore& noUndo() {
    static NoUndo none;
    return none;
}

}  // namespace pixolune::document
