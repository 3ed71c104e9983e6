#include "cli/convert.h"

#include <unistd.h>

#include <new>

#include "cli/band_export.h"
#include "cli/deferred_release.h"
#include "cli/staged_conversion.h"
#include "codecs/picture_loader.h"
#include "export/export_driver.h"

namespace pixolune::cli {
namespace {

Status cancelled() { return Error{ErrorCode::Cancelled, "interrupted"}; }

// A step's error as the user gave the step: "--op crop=0,0,9,9 does not lie inside the 7 x 5 picture".
Status named(const Step& step, const Status& s) {
    if (s.ok()) return s;
    if (s.error().code == ErrorCode::Cancelled) return cancelled();
    return Error{s.error().code, "--op " + stepName(step) + " " + s.error().detail};
}

}  // namespace

void startWorking(WorkingPicture& work, Picture picture) { work.load(std::move(picture)); }

Status runStepPixels(WorkingPicture& work, const Step& step, const image_ops::RowHook& hook) {
    const document::Step s = documentStep(step);
    if (Status c = work.check(s); !c) return named(step, c);
    if (work.runPixels(s, hook) == image_ops::LoopOutcome::Stopped) return cancelled();
    return Status::success();
}

void recordStep(WorkingPicture& work, const Step& step) { work.recordKinds(documentStep(step)); }

Status applySteps(WorkingPicture& work, std::span<const Step> steps, const ProgressHook& progress) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const auto report = [&](double within) {
            return !progress ||
                   progress((static_cast<double>(i) + within) / static_cast<double>(steps.size()));
        };
        const double rows = static_cast<double>(work.view.height());
        document::StepHooks hooks;
        hooks.row = [&](int rowsDone) { return report(static_cast<double>(rowsDone) / rows); };
        if (Status s = work.apply(documentStep(step), hooks); !s) return named(step, s);
        if (std::holds_alternative<CropStep>(step) && !report(1.0)) return cancelled();
    }
    return Status::success();
}

Result<Picture> loadInput(const std::string& input, LoadReport* report) {
    LoadOptions options;
    options.png = true;
    options.report = report;
    if (input != kStandardInput) return loadPictureFile(input, options);
    // The loader refuses a terminal as no file; this says what it is.
    if (isTerminal(STDIN_FILENO)) return Error{ErrorCode::ReadFailed, "it is a terminal, not a picture"};
    // A pipe is read to its end within the limit, a redirected file as a file.
    return loadPictureDescriptor(STDIN_FILENO, {}, options);
}

Status judgeDataEnd(const Config& config, const LoadReport& data, std::string* warning) {
    if (data.rowsWithData < 0 || data.rowsWithData >= data.height) return Status::success();
    const std::string where =
        "the data ends at row " + std::to_string(data.rowsWithData) + " of " + std::to_string(data.height);
    if (config.strict) return Error{ErrorCode::Unreadable, where + " (--strict)"};
    if (warning) *warning = where + "; the rest is filled";
    return Status::success();
}

Error notEnoughMemory(std::int64_t width, std::int64_t height, image_ops::PixelSize announced) {
    return width > 0 && height > 0 ? notEnoughMemory(width, height)
                                   : notEnoughMemory(announced.width, announced.height);
}

Error notEnoughMemory(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return Error{ErrorCode::OutOfMemory, "not enough memory to convert it"};
    return Error{ErrorCode::OutOfMemory, "not enough memory for a " + std::to_string(width) + " × " +
                                             std::to_string(height) + " picture"};
}

namespace {

Status convertSequentially(const Config& config, const std::string& input, ByteSink& out,
                           const RunSettings& run, WorkingPicture& work) {
    const ProgressHook& progress = run.progress;
    // The work in equal parts: the load, each step, the export.
    const double steps = static_cast<double>(config.steps.size());
    const auto report = [&](double partsDone) { return !progress || progress(partsDone / (steps + 2.0)); };

    LoadReport data;
    Result<Picture> loaded = config.size.any()
                                 ? loadResized(input, config.size, config.exportSettings, report, &data)
                                 : loadInput(input, &data);
    if (!loaded) return loaded.error();
    if (Status s = judgeDataEnd(config, data, run.warning); !s) return s;
    if (!report(1.0)) return cancelled();

    startWorking(work, std::move(*loaded));
    if (Status s = applySteps(work, config.steps, [&](double f) { return report(1.0 + f * steps); }); !s)
        return s;

    exporting::ExportSettings settings = config.exportSettings;
    settings.kind = work.nowType();
    const auto exported = [&](int rowsDone, int rowCount) {
        return report(1.0 + steps + static_cast<double>(rowsDone) / static_cast<double>(rowCount));
    };
    const Picture& view = work.view.image();
    const std::int64_t pixels = static_cast<std::int64_t>(view.width()) * view.height();
    Status s = exportBanded(settings, pixels, run.exportWorkers)
                   ? exportInBands(view, settings, out, run.exportWorkers, {{}, exported, {}})
                   : exporting::exportPicture(view, settings, out, exported);
    if (run.release) run.release->hand(std::move(work.view.drawnImage()));
    return s;
}

}  // namespace

bool exportBanded(const exporting::ExportSettings& settings, std::int64_t pixels, int exportWorkers) {
    // Text and pages are made faster than a JPEG decodes; terminal cells, tens of bytes a pixel, are not,
    // nor is shape art of any form, whose every cell is matched against every character of its set.
    const bool cells = settings.saveMode == exporting::ExportMode::Terminal && !isGrayKind(settings.kind) &&
                       settings.colours != exporting::TerminalColours::None;
    return (cells || settings.symbols) && exportWorkers >= 2 && pixels >= kOverlapPixels &&
           exportsInBands(settings);
}

namespace {

Status convertEither(const Config& config, const std::string& input, ByteSink& out, const RunSettings& run) {
    if (run.stages == Stages::Overlapped) return convertStaged(config, input, out, run);
    WorkingPicture work;
    try {
        return convertSequentially(config, input, out, run, work);
    } catch (const std::bad_alloc&) {
        return notEnoughMemory(work.view.width(), work.view.height(), run.announced);
    }
}

}  // namespace

Status convertFile(const Config& config, const std::string& input, ByteSink& out, const RunSettings& run) {
    Status s = convertEither(config, input, out, run);
    // A drawing too large for the limit: the engine says fewer columns; here that is an option. A size
    // asked for that is too large already names its options.
    if (!s && s.error().code == ErrorCode::TooLarge &&
        config.exportSettings.saveMode == exporting::ExportMode::Png &&
        s.error().detail.find("--") == std::string::npos)
        return Error{ErrorCode::TooLarge, s.error().detail + " (--columns N)"};
    return s;
}

}  // namespace pixolune::cli
