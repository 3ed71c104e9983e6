// The engine as the web page sees it: one working picture with its kind labels and one level of undo, the
// operations of the operation table by their names, the crop, the save dialog's option logic, the export
// to the desktop program's bytes and the live previews. The page's worker holds one Session; the page
// itself uses the option logic and the tables.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codecs/load_messages.h"
#include "codecs/picture_loader.h"
#include "document/export_picture.h"
#include "document/working_picture.h"
#include "export/art_drawing.h"
#include "export/art_request.h"
#include "export/clipboard_art.h"
#include "export/export_driver.h"
#include "export/save_dialog_texts.h"
#include "export/save_options.h"
#include "image_ops/art_size.h"
#include "image_ops/operations.h"
#include "image_ops/resize.h"
#include "image_ops/resize_dialog_texts.h"
#include "image_ops/strength.h"
#include "picture/image_kind.h"
#include "picture/limits.h"
#include "picture/picture.h"
#include "picture/picture_surface.h"
#include "version.h"

namespace pixolune::web {
namespace {

using emscripten::val;

// The window's view: the previews show at most what it shows, so a large photo does not become a page of
// hundreds of megabytes in the browser (the download is always the whole picture), and the resize
// proposes the size that fits into it.
constexpr int kViewSide = 300;

// Progress goes to the page at most this often (in rows), so posting messages never costs more than the
// work it reports on.
constexpr int kProgressSteps = 100;

// "" when a width × height picture fits the decoded-size limit, else the window's message.
std::string sizeMessage(int width, int height) {
    return fitsDecodedLimit(width, height) ? std::string() : std::string(kTooLargeMessage);
}

// What the page says of a size typed into its resize dialog or reached through "横の文字数" that is no
// size at all (empty, below 1, a fraction), and of a resize that failed otherwise than by its size.
constexpr std::string_view kSizeNotWholeMessage = "横幅と縦は 1 以上の整数で指定してください。";
constexpr std::string_view kResizeFailedMessage = "サイズ変更できませんでした。";

// A side as the page's number fields give it: a whole number from 1 up to the largest that a JavaScript
// number holds exactly. Anything else (a fraction, 1e300, NaN) is none, so no side is ever wrapped or
// cut into another number on its way into the engine.
std::optional<std::int64_t> wholeSide(double value) {
    constexpr double kLargestExact = 9007199254740991.0;  // 2^53 − 1
    if (!(value >= 1 && value <= kLargestExact) || std::trunc(value) != value) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// "" when width × height may be asked of the resize: two whole sides whose picture fits the decoded-size
// limit; else what the page says (the window's message for a picture beyond the limit).
std::string resizeSizeMessage(double width, double height) {
    // 1e300 is a whole number too, just one no picture can have.
    const auto whole = [](double v) { return v >= 1 && std::trunc(v) == v; };
    if (!whole(width) || !whole(height)) return std::string(kSizeNotWholeMessage);
    const std::optional<std::int64_t> w = wholeSide(width);
    const std::optional<std::int64_t> h = wholeSide(height);
    return w && h && fitsDecodedLimit(*w, *h) ? std::string() : std::string(kTooLargeMessage);
}

// The bytes of a download in pieces: each full piece goes to the page's `take` as a view of the engine's
// memory (valid during the call only; the page copies it into a Blob), so a file of gigabytes never lies
// whole in the engine's memory, which the browser limits to 4 GiB. `take` returns false when it could not
// keep a piece; the sink has failed then. It lends its piece, so the text sink makes its bytes in place.
class PieceSink final : public LendingSink {
  public:
    static constexpr std::size_t kPieceBytes = std::size_t{8} << 20;

    explicit PieceSink(val take) : take_(std::move(take)), piece_(kPieceBytes) {}

    bool write(const char* data, std::size_t size) override {
        while (size > 0 && good_) {
            if (used_ == kPieceBytes) handOver();
            const std::size_t n = std::min(size, kPieceBytes - used_);
            std::memcpy(piece_.data() + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
        }
        return good_;
    }
    using ByteSink::write;
    std::span<char> lend(std::size_t atLeast) override {
        if (atLeast > kPieceBytes || !good_) return {};
        if (kPieceBytes - used_ < atLeast) handOver();
        return {piece_.data() + used_, kPieceBytes - used_};
    }
    bool keep(std::size_t n) override {
        used_ += std::min(n, kPieceBytes - used_);
        return good_;
    }
    // Hands over the last piece; false when any piece was not taken.
    bool finish() {
        if (used_ > 0) handOver();
        return good_;
    }

  private:
    void handOver() {
        if (good_)
            good_ = take_(val(emscripten::typed_memory_view(
                              used_, reinterpret_cast<const unsigned char*>(piece_.data()))))
                        .as<bool>();
        used_ = 0;
    }

    val take_;
    std::vector<char> piece_;
    std::size_t used_ = 0;
    bool good_ = true;
};

// The window's caption of an operation: the command panel's button where it has one, else the menu
// entry without its access key.
std::string_view caption(const image_ops::Operation& op) {
    return op.buttonCaption.empty() ? image_ops::withoutAccessKey(op.menuText) : op.buttonCaption;
}

// The page names kinds by their English names ("colour", "sixteen-level") and shows their labels.
std::optional<ImageKind> kindNamed(std::string_view name) {
    for (const ImageKindInfo& k : kImageKinds)
        if (k.name == name) return k.kind;
    return std::nullopt;
}

// A `SaveMode` from the page; none outside the export-form table.
std::optional<exporting::ExportMode> exportModeOf(int mode) {
    for (const exporting::ExportForm& form : exporting::allExportForms())
        if (static_cast<int>(form.mode) == mode) return form.mode;
    return std::nullopt;
}

// The argument of a step from the page's controls, by the row's kind: the strength list's entry, the
// resize dialog's size, the dragged region. None when a value is out of range.
std::optional<image_ops::Argument> argumentOf(const image_ops::Operation& op, int strengthIndex,
                                              image_ops::PixelSize size, image_ops::CropRect region) {
    switch (op.argument) {
        case image_ops::ArgumentKind::None:
            return image_ops::NoArgument{};
        case image_ops::ArgumentKind::Strength:
            if (strengthIndex < 0 || strengthIndex >= static_cast<int>(image_ops::DensityTable.size()))
                return std::nullopt;
            return image_ops::StrengthArgument{
                image_ops::DensityTable[static_cast<std::size_t>(strengthIndex)]};
        case image_ops::ArgumentKind::Size:
            return image_ops::SizeArgument{size};
        case image_ops::ArgumentKind::Region:
            return region;
    }
    return std::nullopt;
}

// 横の文字数 as the page's field gives it, taken as the window's spin box takes what is typed: the nearest
// number within its bounds, the default for no number at all.
int shapeColumnsOf(double columns) {
    if (!std::isfinite(columns)) return exporting::kShapeColumnsDefault;
    return static_cast<int>(
        std::clamp<double>(std::round(columns), exporting::kShapeColumnsMin, exporting::kShapeColumnsMax));
}

// The save settings as the page holds them (what saveOptions returned, with the selections and 横の文字数
// the user changed since): the dialog's option logic reads them as Form3 reads its widgets.
exporting::SaveOptions optionsOf(val state) {
    exporting::SaveOptions o;
    o.SaveStyle = std::clamp(state["SaveStyle"].as<int>(), 0, 2);
    o.StringStyle = std::clamp(state["StringStyle"].as<int>(), 0, 2);
    o.UseLayer = std::clamp(state["UseLayer"].as<int>(), 0, 1);
    o.WidthR = state["WidthR"].as<bool>();
    o.Columns = shapeColumnsOf(state["Columns"].isNumber() ? state["Columns"].as<double>() : NAN);
    o.saveStyle1Enabled = state["saveStyle1Enabled"].as<bool>();
    o.stringStyle0Enabled = state["stringStyle0Enabled"].as<bool>();
    o.stringStyle1Enabled = state["stringStyle1Enabled"].as<bool>();
    o.stringStyle2Enabled = state["stringStyle2Enabled"].as<bool>();
    o.useLayerEnabled = state["useLayerEnabled"].as<bool>();
    o.widthREnabled = state["widthREnabled"].as<bool>();
    o.columnsEnabled = state["columnsEnabled"].as<bool>();
    o.SaveMode = exportModeOf(state["SaveMode"].as<int>()).value_or(exporting::ExportMode::Bitmap);
    return o;
}

class Session {
  public:
    // Room for a width × height picture whose RGBA bytes the page writes at loadAddress() before
    // finishLoad(). "" when there is room; otherwise the message the window shows for the picture.
    std::string beginLoad(int width, int height) {
        incoming_ = Picture();
        if (std::string message = sizeMessage(width, height); !message.empty()) return message;
        incoming_ = Picture(width, height, Picture::Uninitialized{});
        return {};
    }
    std::uintptr_t loadAddress() { return reinterpret_cast<std::uintptr_t>(incoming_.row(0)); }

    // The RGBA bytes written are a picture the page kept (after a cancelled command): the picture becomes
    // what they show over white.
    void finishLoad() {
        composeOverWhite(incoming_);
        work_.load(std::exchange(incoming_, Picture()));
    }

    // Room for a picture file of `size` bytes, which the page writes at fileAddress() before
    // decodeFile(): the converter's decoders read it, so every picture gives the converter's pixels.
    std::uintptr_t beginFile(double size) {
        file_ = std::string();
        if (!(size >= 0 && size <= static_cast<double>(file_.max_size()))) return 0;
        file_.resize(static_cast<std::size_t>(size));
        return reinterpret_cast<std::uintptr_t>(file_.data());
    }
    // "" when the file became the working picture; otherwise the window's message, the picture unchanged.
    std::string decodeFile() {
        Result<Picture> loaded = loadPictureBytes(file_, {}, LoadOptions{.png = true});
        file_ = std::string();
        if (!loaded) return std::string(loadErrorMessage(loaded.error()));
        work_.load(std::move(*loaded));
        return {};
    }

    // After a cancelled command the page starts a new worker and gives it back the state it had: the
    // picture (loaded as above), its kind labels, and the picture before the last operation (written at
    // loadAddress() after beginLoad(), then finishSnapshot()), which turns undo on.
    void setKinds(const std::string& nowKind, const std::string& prevKind) {
        work_.restoreKinds(kindNamed(nowKind).value_or(kLoadedKind),
                           kindNamed(prevKind).value_or(kLoadedKind));
    }
    void finishSnapshot() {
        (void)work_.restoreUndo(std::exchange(incoming_, Picture()));  // memory: it cannot fail
    }

    // Runs the operation of the table named `name` (its stable name, "16", "red", …) at the strength
    // of list entry `strengthIndex` (read only by those that take a strength). `progress` gets the
    // fraction of rows done. False for an unknown name, one that takes a size or a region, or when there
    // is no picture.
    bool run(const std::string& name, int strengthIndex, val progress) {
        const image_ops::Operation* op = image_ops::findOperation(name);
        if (!op || op->argument == image_ops::ArgumentKind::Size ||
            op->argument == image_ops::ArgumentKind::Region)
            return false;
        const std::optional<image_ops::Argument> argument = argumentOf(*op, strengthIndex, {}, {});
        return argument && apply(*op, *argument, view_().height(), progress).ok();
    }

    // Resizes the picture to width × height by the operation named `name` (the table's resize), as the
    // window's resize dialog does; "" when done, else why not in the page's words (resizeSizeMessage for
    // the size, the window's message for a picture there is no memory for), the picture unchanged.
    std::string resize(const std::string& name, double width, double height, val progress) {
        if (std::string message = resizeSizeMessage(width, height); !message.empty()) return message;
        const image_ops::Operation* op = image_ops::findOperation(name);
        if (!op || op->argument != image_ops::ArgumentKind::Size || !hasPicture())
            return std::string(kResizeFailedMessage);
        const image_ops::PixelSize size{static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
        const Status s = apply(*op, *argumentOf(*op, 0, size, {}), static_cast<int>(size.height), progress);
        if (s) return {};
        switch (s.error().code) {
            case ErrorCode::TooLarge:
            case ErrorCode::OutOfMemory:
                return std::string(kTooLargeMessage);
            case ErrorCode::InvalidArgument:
                return std::string(kSizeNotWholeMessage);
            default:
                return std::string(kResizeFailedMessage);
        }
    }

    // Keeps the w × h region at (x, y); false, changing nothing, unless it is a non-empty region wholly
    // inside the picture. As in the window, the picture before the crop is gone: undo is off until the
    // next operation.
    bool crop(int x, int y, int w, int h) {
        const image_ops::Operation* op = image_ops::findOperation("crop");
        return op && apply(*op, *argumentOf(*op, 0, {}, {x, y, w, h}), 0, val::undefined()).ok();
    }

    // Exchanges the picture with the one before the last operation, and the kind labels with it.
    bool undo() { return work_.undo().ok(); }

    bool hasPicture() const { return work_.hasPicture(); }
    bool undoEnabled() const { return work_.undoAvailable(); }
    int width() const { return view_().width(); }
    int height() const { return view_().height(); }
    std::string nowKind() const { return std::string(kindName(work_.nowType())); }
    std::string prevKind() const { return std::string(kindName(work_.prevType())); }
    std::string nowLabel() const { return std::string(kindLabel(work_.nowType())); }

    // The working picture's RGBA bytes (alpha 255), valid until the next call that changes the picture.
    val pixels() const {
        const Picture& image = view_().image();
        return val(
            emscripten::typed_memory_view(image.bytesPerLine() * static_cast<std::size_t>(image.height()),
                                          reinterpret_cast<const unsigned char*>(image.words())));
    }

    // The file the desktop program writes for the save settings `state` (optionsOf), in its encoding,
    // handed to `take` in pieces (PieceSink) as it is written; false when the settings do not suit the
    // kind or a piece was not taken (the pieces given are then no file).
    bool exportFile(val state, val progress, val take) {
        const exporting::SaveOptions options = optionsOf(state);
        const Result<document::ExportPicture> source = document::ExportPicture::of(work_, options);
        if (!source) return false;
        PieceSink sink(std::move(take));
        return exportWith(source->picture(), options.exportSettings(work_.nowType()), progress, sink) &&
               sink.finish();
    }

    // "画像で保存": the character art of the save settings `state` drawn with the glyph atlas, as a PNG
    // file handed to `take` in pieces. "" when done; the window's message when the drawing would pass the
    // decoded-size limit; "-" when the settings have no character art or a piece was not taken.
    std::string exportDrawing(val state, val take) {
        const exporting::SaveOptions options = optionsOf(state);
        const Result<document::ExportPicture> source = document::ExportPicture::of(work_, options);
        if (!source)
            return source.error().code == ErrorCode::TooLarge || source.error().code == ErrorCode::OutOfMemory
                       ? std::string(kTooLargeMessage)
                       : "-";
        PieceSink sink(std::move(take));
        const Status s =
            exporting::exportArtPng(source->picture(), options.exportSettings(work_.nowType()), sink);
        if (!s)
            return s.error().code == ErrorCode::TooLarge || s.error().code == ErrorCode::OutOfMemory
                       ? std::string(kTooLargeMessage)
                       : "-";
        return sink.finish() ? std::string() : "-";
    }

    // The text of the art that `mode` (`SaveMode`) saves, as the window's "クリップボードにコピー" gives it
    // (UTF-8, LF); "" for a mode without such text (the bitmap, the high-grade page).
    std::string clipboardText(val state) {
        const exporting::SaveOptions options = optionsOf(state);
        const std::optional<exporting::ExportSettings> text =
            exporting::clipboardSettings(options.exportSettings(work_.nowType()));
        if (!text) return {};
        const Result<document::ExportPicture> source = document::ExportPicture::of(work_, options);
        if (!source) return {};
        StringSink sink;
        if (!exporting::exportPicture(source->picture(), *text, sink)) return {};
        return std::move(sink.bytes);
    }

    // The shape-matched ASCII that シェイプ saves at `columns` characters (kept within 8..300), in UTF-8
    // for showing in the page: of the whole picture, which it never makes wider than 300 characters.
    std::string shapePreview(double columns) {
        exporting::SaveOptions options;
        options.SaveStyle = 1;
        options.StringStyle = exporting::kShapeStringStyle;
        options.Columns = shapeColumnsOf(columns);
        options.UpdateOptions(work_.nowType());
        const Result<document::ExportPicture> source = document::ExportPicture::of(work_, options);
        if (!source) return {};
        exporting::ExportSettings settings = options.exportSettings(work_.nowType());
        settings.encoding = exporting::TextEncoding::Utf8;
        StringSink sink;
        if (!exportWith(source->picture(), settings, val::undefined(), sink)) return {};
        return std::move(sink.bytes);
    }

    // The standard art (mode 1) and the high-grade page (mode 3) of the top-left of the picture, in UTF-8
    // for showing in the page; "" when the kind has no such art (standard art needs a gray kind).
    std::string preview(int mode, bool widthR, bool fine) {
        const Picture& image = view_().image();
        const Picture part =
            image.region(0, 0, std::min(image.width(), kViewSide), std::min(image.height(), kViewSide));
        StringSink sink;
        if (!exportOf(part, mode, widthR, fine, exporting::TextEncoding::Utf8, val::undefined(), sink))
            return {};
        return std::move(sink.bytes);
    }

  private:
    const PictureSurface& view_() const { return work_.view; }

    // One step through the working picture, with progress over `rows` rows at most kProgressSteps times.
    Status apply(const image_ops::Operation& op, const image_ops::Argument& argument, int rows,
                 val progress) {
        const int every = std::max(1, rows / kProgressSteps);
        document::StepHooks hooks;
        hooks.row = [&](int done) {
            if (done % every == 0 && !progress.isUndefined()) progress(static_cast<double>(done) / rows);
            return true;
        };
        return work_.apply(document::Step{&op, argument}, hooks);
    }

    bool exportOf(const Picture& picture, int mode, bool widthR, bool fine, exporting::TextEncoding encoding,
                  val progress, ByteSink& sink) {
        const std::optional<exporting::ExportMode> saveMode = exportModeOf(mode);
        if (!saveMode) return false;
        exporting::ExportSettings settings;
        settings.saveMode = *saveMode;
        settings.kind = work_.nowType();
        settings.widthCorrection = widthR;
        settings.fine = fine;
        settings.encoding = encoding;
        return exportWith(picture, settings, progress, sink);
    }

    bool exportWith(const Picture& picture, const exporting::ExportSettings& settings, val progress,
                    ByteSink& sink) {
        const int every = std::max(1, picture.height() / kProgressSteps);
        const Status s = exporting::exportPicture(picture, settings, sink, [&](int done, int rows) {
            if (done % every == 0 && !progress.isUndefined()) progress(static_cast<double>(done) / rows);
            return true;
        });
        return s.ok();
    }

    document::MemoryUndo undo_;
    document::WorkingPicture work_{undo_};
    Picture incoming_;
    std::string file_;
};

// Whether the art of `mode` (`SaveMode`) can be copied as text: the page's "コピー" is offered then.
bool copiesAsText(int mode) {
    const std::optional<exporting::ExportMode> saveMode = exportModeOf(mode);
    if (!saveMode) return false;
    exporting::ExportSettings chosen;
    chosen.saveMode = *saveMode;
    return exporting::clipboardSettings(chosen).has_value();
}

// The window's menu "副処理" that holds the submenus and the resize entry, which has no menu of its own.
constexpr std::string_view kSubMenuTitle = "副処理(&S)";

// A button's tooltip: the menu it belongs to in the window, then its caption ("陰影: 左上").
std::string tooltip(const image_ops::Operation& op) {
    const image_ops::ControlArrayInfo& menu = image_ops::controlArrayInfo(op.array);
    const std::string_view title = menu.entriesInSubMenu ? kSubMenuTitle : menu.title;
    return std::string(image_ops::withoutAccessKey(title)) + ": " + std::string(caption(op));
}

// The name the page gives a kind of argument.
std::string argumentName(image_ops::ArgumentKind kind) {
    switch (kind) {
        case image_ops::ArgumentKind::None:
            return "none";
        case image_ops::ArgumentKind::Strength:
            return "strength";
        case image_ops::ArgumentKind::Size:
            return "size";
        case image_ops::ArgumentKind::Region:
            return "region";
    }
    return "none";
}

// The operation table for the page's controls: [{name, caption, tooltip, argument}] in menu order, `argument`
// being "none", "strength", "size" (the resize dialog) or "region" (a box dragged over the picture).
val operations() {
    val list = val::array();
    for (const image_ops::Operation& op : image_ops::allOperations()) {
        val row = val::object();
        row.set("name", std::string(op.name));
        row.set("caption", std::string(caption(op)));
        row.set("tooltip", tooltip(op));
        row.set("argument", argumentName(op.argument));
        list.call<void>("push", row);
    }
    return list;
}

val strengths() {
    val list = val::array();
    for (std::string_view entry : image_ops::kList1Entries) list.call<void>("push", std::string(entry));
    return list;
}

// The save dialog's option logic for the page, which holds the dialog's state as Form3 holds its options:
// `state` is what the last call returned (or initialSaveOptions()) with the selections the user changed
// since; the result is what the option logic makes of it for `kind` after the dialog became active
// (`activate`) or after an option was clicked. Enabled states carry over from `state`, as the window's
// options keep theirs between clicks (UpdateOptions never enables TXT again).
val saveOptionsState(const exporting::SaveOptions& o) {
    val r = val::object();
    r.set("SaveStyle", o.SaveStyle);
    r.set("StringStyle", o.StringStyle);
    r.set("UseLayer", o.UseLayer);
    r.set("WidthR", o.WidthR);
    r.set("saveStyle1Enabled", o.saveStyle1Enabled);
    r.set("stringStyle0Enabled", o.stringStyle0Enabled);
    r.set("stringStyle1Enabled", o.stringStyle1Enabled);
    r.set("stringStyle2Enabled", o.stringStyle2Enabled);
    r.set("columnsEnabled", o.columnsEnabled);
    r.set("Columns", o.Columns);
    r.set("useLayerEnabled", o.useLayerEnabled);
    r.set("widthREnabled", o.widthREnabled);
    r.set("SaveMode", static_cast<int>(o.SaveMode));
    return r;
}

val initialSaveOptions() { return saveOptionsState(exporting::SaveOptions{}); }

val saveOptions(const std::string& kindName, bool activate, val state) {
    exporting::SaveOptions o = optionsOf(state);
    const ImageKind kind = kindNamed(kindName).value_or(kLoadedKind);
    if (activate)
        o.activate(kind);
    else
        o.UpdateOptions(kind);
    return saveOptionsState(o);
}

// The resize dialog's arithmetic: the size it proposes for a width × height picture (the whole picture
// fitted into the window's 300 × 300 view, keeping its proportions), and the side that keeps the
// proportions when one side becomes `side` (`from` the picture's side along it, `to` the other).
val resizeProposal(int width, int height) {
    const image_ops::PixelSize p = image_ops::fitInto(width, height, kViewSide);
    val r = val::object();
    r.set("width", static_cast<double>(p.width));
    r.set("height", static_cast<double>(p.height));
    return r;
}
double linkedSide(double side, double from, double to) {
    const std::optional<std::int64_t> s = wholeSide(side);
    const std::optional<std::int64_t> f = wholeSide(from);
    const std::optional<std::int64_t> t = wholeSide(to);
    if (!s || !f || !t) return 0;  // no side to follow
    return static_cast<double>(image_ops::linkedSide(*s, *f, *t));
}

// "横の文字数": the pixels a width × height picture becomes for art `columns` characters wide in the form of
// `mode` (`SaveMode`) with width correction `widthR`, as the converter's --columns sizes it, and how many
// characters a pixel is in that form: {width, height, charsPerPixel}. A width of 0 when fewer columns than
// charsPerPixel were asked, or a number is not a whole one (wholeSide).
val columnsSize(double width, double height, double columns, int mode, bool widthR) {
    const std::optional<std::int64_t> w = wholeSide(width);
    const std::optional<std::int64_t> h = wholeSide(height);
    const std::optional<std::int64_t> n = wholeSide(columns);
    exporting::ExportSettings settings;
    settings.saveMode = exportModeOf(mode).value_or(exporting::ExportMode::Bitmap);
    settings.widthCorrection = widthR;
    const image_ops::ArtRequest request = exporting::artRequestFor(settings, n.value_or(0), 0);
    // The size as the engine works it out, for the page to check against the limit before it asks.
    const image_ops::PixelSize size =
        w && h && n ? image_ops::artPixels(*w, *h, request) : image_ops::PixelSize{};
    val r = val::object();
    r.set("width", static_cast<double>(size.width));
    r.set("height", static_cast<double>(size.height));
    r.set("charsPerPixel", request.charsPerPixel);
    return r;
}

// A dialog's table of texts for the page: [{control, caption, tooltip}].
val controlTexts(std::span<const ControlText> table) {
    val list = val::array();
    for (const ControlText& t : table) {
        val row = val::object();
        row.set("control", std::string(t.control));
        row.set("caption", std::string(t.caption));
        row.set("tooltip", std::string(t.tooltip));
        list.call<void>("push", row);
    }
    return list;
}
val saveDialogTexts() { return controlTexts(exporting::kSaveDialogTexts); }
val resizeDialogTexts() { return controlTexts(image_ops::kResizeDialogTexts); }

// Whether the form of `mode` (`SaveMode`) is character art that "画像で保存" can draw.
bool drawsAsPicture(int mode) {
    const std::optional<exporting::ExportMode> form = exportModeOf(mode);
    return form == exporting::ExportMode::Text || form == exporting::ExportMode::StandardHtml;
}

// The download's name: the picture's name without its extension, completed by the mode's rule.
std::string exportFileName(int mode, const std::string& pictureName) {
    const std::size_t dot = pictureName.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? pictureName : pictureName.substr(0, dot);
    const std::optional<exporting::ExportMode> form = exportModeOf(mode);
    if (!form) return {};
    return exporting::completeExtension(*form, stem.empty() ? "picture" : stem);
}

}  // namespace
}  // namespace pixolune::web

EMSCRIPTEN_BINDINGS(pixolune) {
    using namespace pixolune::web;
    emscripten::class_<Session>("Session")
        .constructor<>()
        .function("beginLoad", &Session::beginLoad)
        .function("loadAddress", &Session::loadAddress)
        .function("finishLoad", &Session::finishLoad)
        .function("beginFile", &Session::beginFile)
        .function("decodeFile", &Session::decodeFile)
        .function("setKinds", &Session::setKinds)
        .function("finishSnapshot", &Session::finishSnapshot)
        .function("run", &Session::run)
        .function("resize", &Session::resize)
        .function("crop", &Session::crop)
        .function("undo", &Session::undo)
        .function("hasPicture", &Session::hasPicture)
        .function("undoEnabled", &Session::undoEnabled)
        .function("width", &Session::width)
        .function("height", &Session::height)
        .function("nowKind", &Session::nowKind)
        .function("prevKind", &Session::prevKind)
        .function("nowLabel", &Session::nowLabel)
        .function("pixels", &Session::pixels)
        .function("exportFile", &Session::exportFile)
        .function("preview", &Session::preview)
        .function("clipboardText", &Session::clipboardText)
        .function("exportDrawing", &Session::exportDrawing)
        .function("shapePreview", &Session::shapePreview);
    emscripten::function("operations", &operations);
    emscripten::function("strengths", &strengths);
    emscripten::function("saveOptions", &saveOptions);
    emscripten::function("initialSaveOptions", &initialSaveOptions);
    emscripten::function("exportFileName", &exportFileName);
    emscripten::function("copiesAsText", &copiesAsText);
    emscripten::function("drawsAsPicture", &drawsAsPicture);
    emscripten::constant("pngMode", static_cast<int>(pixolune::exporting::ExportMode::Png));
    emscripten::function("sizeMessage", &sizeMessage);
    emscripten::function("resizeSizeMessage", &resizeSizeMessage);
    emscripten::function("resizeProposal", &resizeProposal);
    emscripten::function("linkedSide", &linkedSide);
    emscripten::function("columnsSize", &columnsSize);
    emscripten::function("saveDialogTexts", &saveDialogTexts);
    emscripten::function("resizeDialogTexts", &resizeDialogTexts);
    emscripten::function("resizeSizeText", &pixolune::image_ops::resizeSizeText);
    emscripten::constant("mainCaption", std::string(pixolune::kMainCaption));
    emscripten::constant("previewSide", kViewSide);
    emscripten::constant("loadedKind", std::string(pixolune::kindName(pixolune::kLoadedKind)));
    emscripten::constant("tooLargeMessage", std::string(pixolune::kTooLargeMessage));
    emscripten::constant("unreadableMessage", std::string(pixolune::kUnreadableMessage));
    emscripten::constant("unsupportedFileMessage", std::string(pixolune::kUnsupportedFileMessage));
}
