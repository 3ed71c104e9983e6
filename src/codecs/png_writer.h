// PNG encoding of a picture: 8-bit RGB, not interlaced, zlib's default compression, no ancillary chunks.
#pragma once

#include "io/byte_sink.h"
#include "picture/picture.h"

namespace pixolune {

// Writes the whole file; false when the picture is null, libpng fails or the sink does.
bool writePng(const Picture& picture, ByteSink& sink);

}  // namespace pixolune
