// An input picture named by the bytes of its argument. The loader takes a QString, and a name the
// locale's encoding cannot carry (not UTF-8) would not survive the trip: such a file is handed to the
// loader through a descriptor opened by its bytes instead.
#pragma once

#include <string>

#include "platform/picture.h"
#include "platform/result.h"

namespace pixolune::cli {

// loadPictureFile on the file `path` names, byte for byte; error details name it as shownName()
// (platform/message_text.h) shows it.
Result<Picture> loadInputFile(const std::string& path);

}  // namespace pixolune::cli
