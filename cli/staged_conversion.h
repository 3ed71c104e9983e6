// The overlapped conversion: a JPEG decoded on a thread of its own straight into the working picture,
// the steps run a few rows behind it on a second thread, and the export a few rows behind the last step
// on the calling thread. Each stage is the engine's own loop (the decoder's, the frame's, the export
// driver's), held back by its row hook until the stage before has published the row it reads next;
// steps that need the whole picture (mirror, turns, the resize, crop) wait until the stage before is
// done. BMP and GIF load whole first, the steps and the export still overlapping. With a size asked for,
// the picture is resized as it is read, and the stages work on the small picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "cli/convert.h"
#include "cli/options.h"
#include "cli/sizing.h"
#include "codecs/picture_loader.h"
#include "io/byte_sink.h"
#include "picture/result.h"

namespace pixolune::cli {

// Pictures of fewer pixels go through the same stages on the calling thread alone: for small pictures,
// starting two threads and handing rows over costs more than overlapping gains (the measurement behind
// the threshold is in docs/benchmarks.md).
inline constexpr std::int64_t kOverlapPixels = 500'000;

// What convertFile does with Stages::Overlapped: the same bytes into `out` as the sequential conversion,
// the same errors; a decoding failure stops every stage (the caller discards `out`).
Status convertStaged(const Config& config, const std::string& input, ByteSink& out, const RunSettings& run);

// Loads `input` resized for `request` (which asks for a size): a JPEG streams its rows through the resize
// as they are decoded, so the full-size picture is never held; other pictures load whole, then resize.
// The same pixels either way. `progress` (0..1 of the rows read) returning false stops it (Cancelled).
// `report` gets where the data of the picture as read (before the resize) ended.
Result<Picture> loadResized(const std::string& input, const SizeRequest& request,
                            const exporting::ExportSettings& settings,
                            const std::function<bool(double)>& progress = {}, LoadReport* report = nullptr);

}  // namespace pixolune::cli
