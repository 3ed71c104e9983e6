#include "cli/staged_conversion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "cli/band_export.h"
#include "cli/deferred_release.h"
#include "cli/row_pipeline.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/picture_loader.h"
#include "codecs/picture_probe.h"
#include "export/export_driver.h"
#include "image_ops/resize.h"
#include "picture/interrupt.h"
#include "picture/limits.h"

namespace pixolune::cli {
namespace {

// What is read before decoding: every usual JPEG header lies within it.
constexpr std::uint64_t kHeadBytes = 64 * 1024;
// A header not whole within this much (metadata segments of megabytes, or no header at all) is left
// to the loader, which reads the file once and judges it whole.
constexpr std::uint64_t kMostHeadBytes = 16 << 20;
// No picture within the limit needs a longer file; the loader refuses longer ones.
constexpr std::uint64_t kMaxFileBytes = 2 * kMaxDecodedBytes;

Error cancelled() { return Error{ErrorCode::Cancelled, "interrupted"}; }

// A JPEG to decode while the rest runs, read from its file as it is decoded.
struct StreamedJpeg {
    std::optional<JpegDecoder> decoder;
};

using Source = std::variant<std::unique_ptr<StreamedJpeg>, Result<Picture>>;

// Closes a file descriptor unless it was handed on.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// The input as a JPEG to stream, or else loaded whole by the loader. Everything that is not a plain
// JPEG file whose header lies in its first bytes and that the decoder takes goes to the loader, which
// judges and names it as it always does (other kinds, pipes, damaged or oversized headers, CMYK).
Source openInput(const std::string& input, LoadReport* report) {
    const auto loadWhole = [&] { return loadInput(input, report); };
    if (input == kStandardInput) return loadWhole();
    struct stat st {};
    // Looked at by name first: opening a FIFO here would wake its writer for nothing.
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return loadWhole();
    OpenFile file{::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return loadWhole();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxFileBytes) return loadWhole();
    // The head grows until the header is whole (large metadata segments can push it past the first read).
    std::string head;
    std::optional<Result<PictureHeader>> header;
    const std::uint64_t most = std::min(size, kMostHeadBytes);
    for (std::uint64_t want = std::min(most, kHeadBytes);; want = std::min(most, 4 * want)) {
        std::size_t have = head.size();
        head.resize(static_cast<std::size_t>(want));
        while (have < head.size()) {
            const ssize_t n = ::read(file.fd, head.data() + have, head.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return loadWhole();
            have += static_cast<std::size_t>(n);
        }
        if (sniffPictureKind(head) != PictureKind::Jpeg) return loadWhole();
        header = readPictureHeader(head, size);
        if (!*header || (*header)->complete || want == most) break;
    }
    // An oversized or damaged header is refused before anything else is read.
    if (!*header || !(*header)->complete || pictureCostBytes(**header) > kMaxDecodedBytes ||
        !fitsDecodedLimit((*header)->width, (*header)->height))
        return loadWhole();
    const PictureHeader& h = **header;
    Result<JpegDecoder> opened = JpegDecoder::open(head, file.release());
    if (!opened || opened->width() != h.width || opened->height() != h.height) return loadWhole();
    auto jpeg = std::make_unique<StreamedJpeg>();
    jpeg->decoder.emplace(std::move(*opened));
    return jpeg;
}

// Faults the picture's pages in ahead of the decoder that writes them, on another thread: the kernel's
// zeroing of fresh pages, a fifth of a large conversion, then runs beside the decoding instead of inside
// it. Only page tables change, never a byte of the picture, so this needs no hand-over with the decoder
// (a page it reaches first is simply there already). Does nothing where the kernel cannot.
void faultIn(const Picture& picture, const RowPipeline& pipe) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (picture.isNull() || page == 0 || (page & (page - 1)) != 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(picture.words());
    const std::uintptr_t end =
        (begin + picture.bytesPerLine() * static_cast<std::uintptr_t>(picture.height())) & ~(page - 1);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    if (first >= end) return;
    // A block the heap hands out again (the pictures of a batch) has its pages already: asking again
    // would only walk the page tables. Judged by three pages spread over the picture.
    bool resident = true;
    for (std::uintptr_t at : {first, first + ((end - first) / 2 & ~(page - 1)), end - page}) {
        unsigned char state = 0;
        resident = resident && mincore(reinterpret_cast<void*>(at), page, &state) == 0 && (state & 1) != 0;
    }
    if (resident) return;
    constexpr std::uintptr_t kChunk = std::uintptr_t{1} << 20;  // so a stop is heard soon
    for (std::uintptr_t at = first; at < end && !pipe.stopped(); at += kChunk)
        if (madvise(reinterpret_cast<void*>(at), std::min(kChunk, end - at), MADV_POPULATE_WRITE) != 0)
            return;
#else
    (void)picture;
    (void)pipe;
#endif
}

bool needsWholePicture(const Step& step) {
    const auto* o = std::get_if<OperationStep>(&step);
    return !o || o->op->geometric();
}

// The input for a size asked for: loaded whole and resized already, or a JPEG to stream through the
// resize into a picture of the resized size (allocated, not yet written).
struct ResizedInput {
    Result<Picture> picture = Picture{};
    std::unique_ptr<StreamedJpeg> jpeg;
};

ResizedInput openResized(const std::string& input, const SizeRequest& request,
                         const exporting::ExportSettings& settings, LoadReport* report) {
    Source source = openInput(input, report);
    if (auto* loaded = std::get_if<Result<Picture>>(&source)) {
        if (!*loaded) return {loaded->error(), nullptr};
        const Picture& whole = **loaded;
        const Result<image_ops::PixelSize> size =
            resizedSize(request, settings, whole.width(), whole.height());
        if (!size) return {size.error(), nullptr};
        return {
            image_ops::resizePicture(whole, static_cast<int>(size->width), static_cast<int>(size->height)),
            nullptr};
    }
    auto jpeg = std::move(std::get<std::unique_ptr<StreamedJpeg>>(source));
    JpegDecoder& decoder = *jpeg->decoder;
    const Result<image_ops::PixelSize> size =
        resizedSize(request, settings, decoder.width(), decoder.height());
    if (!size) return {size.error(), nullptr};
    // Asked for speed over exactness: libjpeg makes the picture smaller as it decodes, the resize the rest.
    if (request.fast)
        if (Status s = decoder.scaleDown(fastScale(decoder.width(), decoder.height(), *size)); !s)
            return {named(input, s.error()), nullptr};
    return {Picture(static_cast<int>(size->width), static_cast<int>(size->height), Picture::Uninitialized{}),
            std::move(jpeg)};
}

// Rows of the decoded picture held for the resize when the two run on threads of their own: enough that a
// waiting side's nap (a millisecond or more) does not leave the other waiting in turn, at most 4 MiB
// (256 rows of 4000 pixels; a ring of 64 such rows was slower than no ring at all, docs/benchmarks.md).
int ringRows(int width) {
    constexpr std::size_t kRingBytes = std::size_t{4} << 20;
    return static_cast<int>(std::clamp<std::size_t>(kRingBytes / (sizeof(std::uint32_t) * std::max(width, 1)),
                                                    4 * JpegDecoder::kRowsPerRead,
                                                    16 * JpegDecoder::kRowsPerRead));
}

// One conversion's stages: 0 the picture (decoded, or decoded and resized, or loaded), 1..n the steps, then
// the export, which follows step n (or the picture) and publishes nothing.
class StagedRun {
  public:
    StagedRun(const Config& config, const std::string& input, ByteSink& out, const ProgressHook& progress,
              std::string* warning, int exportWorkers)
        : config_(config),
          input_(input),
          out_(out),
          progress_(progress),
          warning_(warning),
          exportWorkers_(exportWorkers),
          steps_(static_cast<int>(config.steps.size())),
          pipe_(steps_ + 1) {}

    Status run() {
        if (config_.size.any()) {
            // A JPEG is resized while it is decoded, and the stages follow the rows of the small picture
            // as the resize makes them; anything else is loaded and resized whole first.
            LoadReport data;
            ResizedInput resized = openResized(input_, config_.size, config_.exportSettings, &data);
            if (!resized.picture) return resized.picture.error();
            if (resized.jpeg) {
                jpeg_ = std::move(resized.jpeg);
                sourcePixels_ = static_cast<std::int64_t>(jpeg_->decoder->width()) * jpeg_->decoder->height();
                startWorking(work_, std::move(*resized.picture));
                resizing_ = true;
                return runStages();
            }
            if (progress_ && !progress_(1.0 / static_cast<double>(steps_ + 2))) return cancelled();
            if (Status s = judgeDataEnd(config_, data, warning_); !s) return s;
            startWorking(work_, std::move(*resized.picture));
            pipe_.finish(0);
            return runStages();
        }
        LoadReport report;
        Source source = openInput(input_, &report);
        if (auto* loaded = std::get_if<Result<Picture>>(&source)) {
            if (!*loaded) return loaded->error();
            if (Status s = judgeDataEnd(config_, report, warning_); !s) return s;
            startWorking(work_, std::move(**loaded));
            pipe_.finish(0);
        } else {
            jpeg_ = std::move(std::get<std::unique_ptr<StreamedJpeg>>(source));
            // Allocated once at its final size, inside the working surface; the decoder fills its rows.
            // Memory that cannot be had is this input's error, as in the loader.
            const int w = jpeg_->decoder->width();
            const int h = jpeg_->decoder->height();
            try {
                startWorking(work_, Picture(w, h, Picture::Uninitialized{}));
            } catch (const std::bad_alloc&) {
                return notEnoughMemory(w, h);
            }
        }
        return runStages();
    }

    // Once the working picture has its size (its rows still being decoded, or loaded whole).
    Status runStages() {
        firstRows_ = std::max(work_.view.height(), 1);
        // The kind labels follow from the steps alone, so they are settled before any stage runs and no
        // stage touches them.
        for (const Step& step : config_.steps) recordStep(work_, step);
        settings_ = config_.exportSettings;
        settings_.kind = work_.nowType();

        // A picture resized as it is decoded is judged by the decoder's work, the larger part.
        const std::int64_t pixels =
            std::max(static_cast<std::int64_t>(work_.view.width()) * work_.view.height(), sourcePixels_);
        overlapped_ = pixels >= kOverlapPixels;
        if (!overlapped_) {
            // The same stages one after another on this thread: each finds the one before it done.
            guarded([this] {
                if (jpeg_) decode();
                runSteps();
                exportRows();
            });
            return pipe_.status();
        }
        {
            std::jthread decoding;
            std::jthread stepping;
            // A stage that cannot have a thread runs on this one before the export, in their order: each
            // finds the one before it done or running on its own thread. Whatever the calling thread
            // meets stops the other stages before they are joined.
            const bool decodeHere = jpeg_ && !startStage(decoding, [this] { decode(); });
            const bool stepsHere = steps_ > 0 && !startStage(stepping, [this] { runSteps(); });
            guarded([&] {
                if (decodeHere) decode();
                if (stepsHere) runSteps();
                if (jpeg_ && steps_ == 0 && !decodeHere) faultIn(work_.view.image(), pipe_);
                exportRows();
            });
        }
        return pipe_.status();
    }

    // The picture's size as far as it is known (0 before it is).
    std::int64_t width() const {
        return jpeg_ && jpeg_->decoder ? jpeg_->decoder->width() : work_.view.width();
    }
    std::int64_t height() const {
        return jpeg_ && jpeg_->decoder ? jpeg_->decoder->height() : work_.view.height();
    }

    // Once run() has returned: every stage is joined.
    Picture takePicture() { return std::move(work_.view.drawnImage()); }

  private:
    template <class F>
    void guarded(F&& stage) {
        try {
            stage();
        } catch (const std::bad_alloc&) {
            pipe_.stop(notEnoughMemory(work_.view.width(), work_.view.height()));
        } catch (const std::exception& e) {
            pipe_.stop(Error{ErrorCode::InvalidArgument, std::string("the conversion failed: ") + e.what()});
        }
    }

    // Runs `stage` on `thread`; false when no thread could be started.
    template <class F>
    bool startStage(std::jthread& thread, F stage) {
        try {
            thread = std::jthread([this, stage] { guarded(stage); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // Whether the stages go on; an interrupt stops them all.
    bool going() {
        if (interruptRequested() && !pipe_.stopped()) pipe_.stop(cancelled());
        return !pipe_.stopped();
    }

    // A stage's outcome: done, or the pipeline stopped with its error. A Cancelled of a stage that was
    // stopped says nothing new.
    void settle(int stage, const Status& s) {
        if (s) {
            if (stage >= 0) pipe_.finish(stage);
        } else if (!pipe_.stopped() || s.error().code != ErrorCode::Cancelled) {
            pipe_.stop(s.error());
        }
    }

    void decode() {
        Status s = resizing_ ? decodeResized()
                             : jpeg_->decoder->decodeInto(work_.view.drawnImage(), [this](int rows) {
                                   pipe_.publish(0, rows);
                                   return going();
                               });
        if (s)
            s = judgeDataEnd(config_, {jpeg_->decoder->rowsWithData(), jpeg_->decoder->height()}, warning_);
        if (!s && s.error().code != ErrorCode::Cancelled) s = named(input_, s.error());
        settle(0, s);
        jpeg_->decoder.reset();  // closes the file
    }

    // The decoded rows through the resize into the working picture, each finished row published. When the
    // stages overlap and the result is large, the decoder fills a ring of rows on a thread of its own while
    // this one resizes, so that the slower of the two sets the pace instead of their sum.
    Status decodeResized() {
        JpegDecoder& decoder = *jpeg_->decoder;
        image_ops::ResizeStream stream(decoder.width(), decoder.height(), work_.view.drawnImage());
        const auto pushed = [&](const std::uint32_t* row) {
            if (stream.push(row) > 0) pipe_.publish(0, stream.rowsDone());
            return going();
        };
        // A small picture is made from wide spans of source pixels, which the resize sums as fast as they
        // come; the ring would only move the decoder's rows out of its cache (docs/benchmarks.md).
        const bool smallResult =
            static_cast<std::int64_t>(work_.view.width()) * work_.view.height() < kOverlapPixels;
        if (!overlapped_ || smallResult) return decoder.decodeRows(pushed);
        const std::size_t width = static_cast<std::size_t>(decoder.width());
        const int rowsHeld = ringRows(decoder.width());
        auto ring =
            std::make_unique_for_overwrite<std::uint32_t[]>(width * static_cast<std::size_t>(rowsHeld));
        // 0: the rows decoded into the ring; 1: the rows the resize has taken from it.
        RowPipeline handOver(2);
        Status decoded = Status::success();
        const auto decodeAll = [&] {
            decoded = decoder.decodeRing(ring.get(), rowsHeld, [&](int rows) {
                handOver.publish(0, rows);
                return handOver.waitFor(1, rows + JpegDecoder::kRowsPerRead - rowsHeld) && going();
            });
            if (decoded)
                handOver.finish(0);
            else
                handOver.stop(decoded.error());
        };
        std::jthread decoding;
        try {
            decoding = std::jthread([&] {
                try {
                    decodeAll();
                } catch (const std::exception& e) {
                    decoded =
                        Error{ErrorCode::InvalidArgument, std::string("the conversion failed: ") + e.what()};
                    handOver.stop(decoded.error());
                }
            });
        } catch (const std::system_error&) {
            return decoder.decodeRows(pushed);  // no thread to be had: both on this one
        }
        try {
            const int height = decoder.height();
            for (int y = 0; y < height; ++y) {
                if (!handOver.waitFor(0, y + 1)) break;
                const bool goOn = pushed(&ring[static_cast<std::size_t>(y % rowsHeld) * width]);
                handOver.publish(1, y + 1);
                if (!goOn) {
                    handOver.stop(cancelled());
                    break;
                }
            }
        } catch (...) {
            // The decoder may be waiting for the ring: stopped, it ends before what went wrong goes on.
            handOver.stop(cancelled());
            decoding.join();
            throw;
        }
        decoding.join();
        return decoded;
    }

    void runSteps() {
        if (jpeg_ && pipe_.published(0) != RowPipeline::kFinished) faultIn(work_.view.image(), pipe_);
        for (int i = 1; i <= steps_ && !pipe_.stopped(); ++i) runStep(i);
    }

    void runStep(int stage) {
        const Step& step = config_.steps[static_cast<std::size_t>(stage - 1)];
        if (needsWholePicture(step)) {
            if (!pipe_.waitForAll(stage - 1)) return;
            settle(stage, runStepPixels(work_, step, [this](int) { return going(); }));
            return;
        }
        // Rewritten in place, row by row, each row once the stage before has finished it. The height is
        // read once the picture is there as the stage before leaves it.
        if (!pipe_.waitFor(stage - 1, 1)) return;
        const int h = work_.view.height();
        settle(stage, runStepPixels(work_, step, [this, stage, h](int rows) {
                   pipe_.publish(stage, rows);
                   if (rows >= h) return going();
                   return pipe_.waitFor(stage - 1, rows + 1);
               }));
    }

    // The share of the whole conversion done: each stage's published rows and the export's rows. Only
    // ever called on the calling thread, which runs the export.
    bool report() {
        if (!progress_) return true;
        double parts = exportShare_;
        for (int s = 0; s <= steps_; ++s)
            parts += std::min(1.0, static_cast<double>(pipe_.published(s)) / static_cast<double>(firstRows_));
        return progress_(parts / static_cast<double>(steps_ + 2));
    }

    void exportRows() {
        const int last = steps_;
        const RowPipeline::Tick tick = [this] { return report(); };
        if (!pipe_.waitFor(last, 1, tick)) return;
        // The bitmap writer takes the picture whole, bottom row first, and so does a PNG's drawing.
        if (!exporting::exportForm(config_.exportSettings.saveMode).makeWriter &&
            !pipe_.waitForAll(last, tick))
            return;
        const Picture& view = work_.view.image();
        const auto exported = [this](int rows, int rowCount) {
            exportShare_ = static_cast<double>(rows) / rowCount;
            if (report() && going()) return true;
            pipe_.stop(cancelled());
            return false;
        };
        if (exportBanded(settings_, static_cast<std::int64_t>(view.width()) * view.height(),
                         exportWorkers_)) {
            // The workers wait for their rows themselves; this thread reports and writes.
            settle(-1, exportInBands(view, settings_, out_, exportWorkers_,
                                     {[this, last](int rows) { return pipe_.waitFor(last, rows); }, exported,
                                      [this](const Error& e) { pipe_.stop(e); }}));
            return;
        }
        settle(-1, exporting::exportPicture(view, settings_, out_, [&](int rows, int rowCount) {
            if (!exported(rows, rowCount)) return false;
            if (rows >= rowCount) return !pipe_.stopped();
            return pipe_.waitFor(last, rows + 1, tick);
        }));
    }

    const Config& config_;
    const std::string& input_;
    ByteSink& out_;
    const ProgressHook& progress_;
    std::string* warning_;
    const int exportWorkers_;
    const int steps_;
    RowPipeline pipe_;
    WorkingPicture work_;
    std::unique_ptr<StreamedJpeg> jpeg_;
    bool resizing_ = false;          // jpeg_ is decoded through the resize into the working picture
    std::int64_t sourcePixels_ = 0;  // the decoder's pixels when resizing
    bool overlapped_ = false;        // the stages run on threads of their own
    exporting::ExportSettings settings_;
    int firstRows_ = 1;
    double exportShare_ = 0.0;
};

}  // namespace

Result<Picture> loadResized(const std::string& input, const SizeRequest& request,
                            const exporting::ExportSettings& settings,
                            const std::function<bool(double)>& progress, LoadReport* report) {
    ResizedInput resized = openResized(input, request, settings, report);
    if (!resized.picture) return resized.picture.error();
    if (!resized.jpeg) {
        if (progress && !progress(1.0)) return cancelled();
        return std::move(*resized.picture);
    }
    JpegDecoder& decoder = *resized.jpeg->decoder;
    image_ops::ResizeStream stream(decoder.width(), decoder.height(), *resized.picture);
    const double rows = decoder.height();
    Status s = decoder.decodeRows([&](const std::uint32_t* row) {
        stream.push(row);
        return !progress || progress(stream.sourceRowsDone() / rows);
    });
    if (!s) {
        if (s.error().code == ErrorCode::Cancelled) return cancelled();
        return named(input, s.error());
    }
    if (report) *report = {decoder.rowsWithData(), decoder.height()};
    return std::move(*resized.picture);
}

Status convertStaged(const Config& config, const std::string& input, ByteSink& out,
                     const RunSettings& settings) {
    StagedRun run(config, input, out, settings.progress, settings.warning, settings.exportWorkers);
    Status s = Status::success();
    try {
        s = run.run();
    } catch (const std::bad_alloc&) {
        // Before the stages start: the picture itself, or what reads the input.
        s = notEnoughMemory(run.width(), run.height(), settings.announced);
    }
    if (settings.release) settings.release->hand(run.takePicture());
    return s;
}

}  // namespace pixolune::cli
