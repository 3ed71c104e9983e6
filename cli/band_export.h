// The text export made by several threads at once, for the forms whose rows stand apart
// (Writer::bandRows: the standard forms and terminal art): workers make bands of rows, each into a buffer
// of its own, and the calling thread writes the bands to the output in their order. Full-size terminal
// art is tens of bytes a pixel, so one thread making it is slower than the decoder feeding it.
#pragma once

#include <functional>

#include "export/export_forms.h"
#include "io/byte_sink.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune::cli {

// Bands hold about this many pixels (whole multiples of the writer's band rows), so a band of terminal
// art is about a mebibyte and one of text a few dozen kilobytes.
inline constexpr int kBandPixels = 1 << 16;

struct BandHooks {
    // Waits until the picture's first `rows` rows are final; false stops the export (Cancelled). Called on
    // the workers' threads, never with the picture's height read before it is known.
    std::function<bool(int rows)> rowsReady;
    // After each band is written and while the calling thread waits for one, with the rows written and
    // the height; false stops the export (Cancelled). Called on the calling thread only.
    std::function<bool(int rowsWritten, int rowCount)> progress;
    // Once, at the first failure, before the workers are joined: what makes a wait in rowsReady end.
    std::function<void(const Error&)> stopped;
};

// Whether exportInBands can make this form.
bool exportsInBands(const exporting::ExportSettings& settings);

// The bytes of exporting::exportPicture, made by `workers` threads (at least one; fewer when threads
// cannot be had, the calling thread then making the bands itself). The first failure stops every band:
// a band's error, the output's (WriteFailed), or Cancelled.
Status exportInBands(const Picture& view, const exporting::ExportSettings& settings, ByteSink& out,
                     int workers, const BandHooks& hooks);

}  // namespace pixolune::cli
