// One conversion on the shared engine: the picture loaded whole into a picture surface of its own size,
// the steps run through the same row loop and kind bookkeeping as the main window's commands, and the
// export written through the same driver as the settings dialog's OK.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "cli/options.h"
#include "platform/byte_sink.h"
#include "platform/picture_surface.h"
#include "platform/result.h"

namespace pixolune::cli {

// Progress of one conversion, 0..1, called often (after every row); returning false stops the work
// (Cancelled).
using ProgressHook = std::function<bool(double fraction)>;

// The working picture and its kind labels, as the main window holds them.
struct WorkingPicture {
    PictureSurface view{0, 0};
    std::string NowType;
    std::string PrevType;
};

// A loaded picture becomes the working picture: the surface takes its size and its pixels (no stored
// copy is kept: nothing here clears the drawing), both labels "カラー画像".
void startWorking(WorkingPicture& work, Picture picture);

// Runs the steps in order. A crop that does not lie inside the picture at its point of the chain is an
// InvalidArgument error; the steps before it stay done.
Status applySteps(WorkingPicture& work, std::span<const Step> steps, const ProgressHook& progress = {});

// Loads `input` by content, applies the config's steps and writes the export into `out`. The caller
// commits or discards `out` by the Status.
Status convertFile(const Config& config, const std::string& input, ByteSink& out,
                   const ProgressHook& progress = {});

}  // namespace pixolune::cli
