// One conversion on the shared engine: the picture in a picture surface of its own size, the steps run
// through the same row loop and kind bookkeeping as the main window's commands, and the export written
// through the same driver as the settings dialog's OK. Either one after another, or overlapped: the
// decoding, the operations and the export on threads of their own, each a few rows behind the one before
// (cli/staged_conversion.h), with the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "cli/options.h"
#include "codecs/picture_loader.h"
#include "document/working_picture.h"
#include "image_ops/pixel_frame.h"
#include "io/byte_sink.h"
#include "picture/picture_surface.h"
#include "picture/result.h"

namespace pixolune::cli {

// Progress of one conversion, 0..1, called often (after every row); returning false stops the work
// (Cancelled).
using ProgressHook = std::function<bool(double fraction)>;

// The working picture and its kind labels, the main window's model, here without an undo level: nothing
// is undone, so no step copies the picture.
using WorkingPicture = document::WorkingPicture;

// A loaded picture becomes the working picture: the surface takes its size and its pixels (no stored
// copy is kept: nothing here clears the drawing), both kinds the loaded kind (colour).
void startWorking(WorkingPicture& work, Picture picture);

// The pixels of one step, without the kind labels: an operation through the row loop with `hook`, a crop
// of the drawn image (InvalidArgument when it does not lie inside the picture). Cancelled when the hook
// stopped the loop.
Status runStepPixels(WorkingPicture& work, const Step& step, const image_ops::RowHook& hook = {});

// The kind labels after one step, as the main window keeps them.
void recordStep(WorkingPicture& work, const Step& step);

// Runs the steps in order. A crop that does not lie inside the picture at its point of the chain is an
// InvalidArgument error; the steps before it stay done.
Status applySteps(WorkingPicture& work, std::span<const Step> steps, const ProgressHook& progress = {});

// The batch's release of finished pictures (cli/deferred_release.h).
class DeferredRelease;

enum class Stages {
    Sequential,  // load, each step, export, one after another on the calling thread
    Overlapped,  // the same on up to three threads at once (decoding, the steps, the export)
};

// The error of a conversion that ran out of memory: "not enough memory for a W × H picture", or without
// the size while it is not known (a side of 0).
Error notEnoughMemory(std::int64_t width, std::int64_t height);

// Loads the input by content within the decoded-size limit, PNG included; "-" reads standard input (its
// errors do not name it; the failure line calls it "standard input"). `report` gets what the decoder
// told of the data.
Result<Picture> loadInput(const std::string& input, LoadReport* report = nullptr);

// A picture whose data ended before its last row: with --strict an Unreadable failure, otherwise success
// and `warning` (when given) set to "the data ends at row R of H; the rest is filled".
Status judgeDataEnd(const Config& config, const LoadReport& data, std::string* warning);

// How one input is converted, besides what the command line says.
struct RunSettings {
    // 0..1 of the whole conversion; only ever called on the calling thread.
    ProgressHook progress = {};
    Stages stages = Stages::Sequential;
    // Given, the working picture is handed to it at the end instead of being freed here.
    DeferredRelease* release = nullptr;
    // Gets judgeDataEnd's warning for a damaged picture.
    std::string* warning = nullptr;
    // With 2 or more, a large export of a form whose rows stand apart is made by that many threads
    // (cli/band_export.h).
    int exportWorkers = 0;
    // The picture's size as its header announced it, when known: running out of memory before the picture
    // is had still names it.
    image_ops::PixelSize announced = {};
};

// Loads `input` (its name's bytes as they are) by content, applies the config's steps and writes the
// export into `out`; running out of memory is an error like any other. The caller commits or discards
// `out` by the Status; on a failure `out` may have taken some bytes already when the stages overlapped
// (the export may have begun before the decoder met the damage).
Status convertFile(const Config& config, const std::string& input, ByteSink& out,
                   const RunSettings& run = {});

// The error for memory that could not be had: of the picture's size when the working picture has one,
// else of the announced size.
Error notEnoughMemory(std::int64_t width, std::int64_t height, image_ops::PixelSize announced);

// Whether an export of `pixels` with these settings is made in bands by `exportWorkers` threads.
bool exportBanded(const exporting::ExportSettings& settings, std::int64_t pixels, int exportWorkers);

}  // namespace pixolune::cli
