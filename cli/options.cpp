#include "cli/options.h"

#include <charconv>
#include <limits>

#include "export/save_options.h"
#include "image_ops/strength.h"
#include "platform/kind_labels.h"

namespace pixolune::cli {
namespace {

UsageError usage(std::string message) { return UsageError{std::move(message)}; }

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// A whole non-negative decimal number, digits only (no sign, no blanks).
std::optional<int> parseCount(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::variant<Step, UsageError> parseCrop(std::string_view text, std::string_view spec) {
    const std::string form = "--op " + std::string(text) + ": ";
    int values[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = spec.find(',', start);
        const bool last = i == 3;
        if (last != (comma == std::string_view::npos))
            return usage(form + "a crop is crop=X,Y,W,H (four whole numbers)");
        const std::string_view field = spec.substr(start, last ? std::string_view::npos : comma - start);
        const std::optional<int> v = parseCount(field);
        if (!v) return usage(form + "a crop is crop=X,Y,W,H (four whole numbers, none negative)");
        values[i] = *v;
        start = comma + 1;
    }
    const CropStep crop{values[0], values[1], values[2], values[3]};
    if (crop.width == 0 || crop.height == 0)
        return usage(form + "the crop's width and height must be at least 1");
    constexpr int kMax = std::numeric_limits<int>::max();
    if (crop.x > kMax - crop.width || crop.y > kMax - crop.height)
        return usage(form + "the crop reaches beyond any picture");
    return Step{crop};
}

std::optional<Format> parseFormat(std::string_view s) {
    if (s == "auto") return Format::Auto;
    if (s == "bmp") return Format::Bmp;
    if (s == "txt") return Format::Txt;
    if (s == "html") return Format::Html;
    if (s == "hi-html") return Format::HiHtml;
    return std::nullopt;
}

std::string_view formatName(Format f) {
    switch (f) {
        case Format::Auto:
            return "auto";
        case Format::Bmp:
            return "bmp";
        case Format::Txt:
            return "txt";
        case Format::Html:
            return "html";
        case Format::HiHtml:
            return "hi-html";
    }
    return "auto";
}

std::optional<exporting::TextEncoding> parseEncoding(std::string_view s) {
    if (s == "shift_jis" || s == "shift-jis" || s == "sjis") return exporting::TextEncoding::ShiftJis;
    if (s == "utf-8" || s == "utf8") return exporting::TextEncoding::Utf8;
    return std::nullopt;
}

// Options that take a value, by their long name; short letters map onto them.
enum class ValueOption { Output, OutputDir, Format, Op, Encoding, Jobs };

std::optional<ValueOption> valueOptionOf(std::string_view longName) {
    if (longName == "output") return ValueOption::Output;
    if (longName == "output-dir") return ValueOption::OutputDir;
    if (longName == "format") return ValueOption::Format;
    if (longName == "op") return ValueOption::Op;
    if (longName == "encoding") return ValueOption::Encoding;
    if (longName == "jobs") return ValueOption::Jobs;
    return std::nullopt;
}

std::optional<ValueOption> valueOptionOf(char shortName) {
    switch (shortName) {
        case 'o':
            return ValueOption::Output;
        case 'O':
            return ValueOption::OutputDir;
        case 'f':
            return ValueOption::Format;
        case 'j':
            return ValueOption::Jobs;
        default:
            return std::nullopt;
    }
}

class Parser {
  public:
    explicit Parser(int defaultJobs) { config_.jobs = defaultJobs < 1 ? 1 : defaultJobs; }

    std::optional<UsageError> value(ValueOption option, std::string_view shown, std::string_view v) {
        switch (option) {
            case ValueOption::Output:
                if (v.empty()) return usage(std::string(shown) + " needs a file name");
                config_.output = std::string(v);
                return std::nullopt;
            case ValueOption::OutputDir:
                if (v.empty()) return usage(std::string(shown) + " needs a folder name");
                config_.outputDir = std::string(v);
                return std::nullopt;
            case ValueOption::Format:
                if (const auto f = parseFormat(v)) {
                    config_.format = *f;
                    return std::nullopt;
                }
                return usage("unknown format " + quoted(v) + " (bmp, txt, html, hi-html or auto)");
            case ValueOption::Op: {
                auto step = parseStep(v);
                if (auto* e = std::get_if<UsageError>(&step)) return *e;
                config_.steps.push_back(std::get<Step>(step));
                return std::nullopt;
            }
            case ValueOption::Encoding:
                if (const auto e = parseEncoding(v)) {
                    config_.encoding = *e;
                    return std::nullopt;
                }
                return usage("unknown encoding " + quoted(v) + " (shift_jis or utf-8)");
            case ValueOption::Jobs: {
                const std::optional<int> n = parseCount(v);
                if (!n || *n < 1) return usage(std::string(shown) + " needs a whole number of at least 1");
                config_.jobs = *n;
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<UsageError> flag(std::string_view longName, std::string_view shown) {
        if (longName == "width-correction")
            config_.widthCorrection = true;
        else if (longName == "fine")
            config_.fine = true;
        else if (longName == "quiet")
            config_.quiet = true;
        else if (longName == "help")
            config_.help = true;
        else if (longName == "version")
            config_.version = true;
        else
            return usage("unknown option " + quoted(shown));
        return std::nullopt;
    }

    ParseResult run(std::span<const std::string> args) {
        bool optionsEnded = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            const auto next = [&]() -> std::optional<std::string_view> {
                if (i + 1 >= args.size()) return std::nullopt;
                return std::string_view(args[++i]);
            };
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                if (arg == "-" && !optionsEnded)
                    return usage("reading a picture from standard input is not supported; name a file");
                config_.inputs.push_back(arg);
                continue;
            }
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg.starts_with("--")) {
                const std::size_t eq = arg.find('=');
                const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
                const std::string shown = "--" + name;
                if (const auto option = valueOptionOf(name)) {
                    std::optional<std::string_view> v;
                    if (eq != std::string::npos)
                        v = std::string_view(arg).substr(eq + 1);
                    else
                        v = next();
                    if (!v) return usage(shown + " needs a value");
                    if (auto e = value(*option, shown, *v)) return *e;
                } else {
                    if (eq != std::string::npos && flagName(name)) return usage(shown + " takes no value");
                    if (auto e = flag(name, arg)) return *e;
                }
                continue;
            }
            // A cluster of short options: flags, possibly ending in one that takes a value (-qj4, -o x).
            for (std::size_t k = 1; k < arg.size(); ++k) {
                const char c = arg[k];
                const std::string shown = std::string("-") + c;
                if (const auto option = valueOptionOf(c)) {
                    std::optional<std::string_view> v;
                    if (k + 1 < arg.size())
                        v = std::string_view(arg).substr(k + 1);
                    else
                        v = next();
                    if (!v) return usage(shown + " needs a value");
                    if (auto e = value(*option, shown, *v)) return *e;
                    break;
                }
                if (c == 'q')
                    config_.quiet = true;
                else if (c == 'h')
                    config_.help = true;
                else
                    return usage("unknown option " + quoted(shown));
            }
        }
        if (config_.help || config_.version) return config_;
        return finish();
    }

  private:
    static bool flagName(std::string_view name) {
        return name == "width-correction" || name == "fine" || name == "quiet" || name == "help" ||
               name == "version";
    }

    ParseResult finish() {
        if (config_.inputs.empty()) return usage("no input picture given");
        if (config_.output && config_.outputDir) return usage("-o and -O cannot be used together");
        if (!config_.output && !config_.outputDir)
            return usage("no output given: use -o FILE (one input) or -O DIR");
        if (config_.output && config_.inputs.size() != 1)
            return usage("-o takes exactly one input, but " + std::to_string(config_.inputs.size()) +
                         " were given; use -O DIR for a batch");

        // The kind every picture ends with: loading gives the colour kind, each operation its own.
        std::string now(kind::kColour);
        std::string prev(kind::kColour);
        const OperationStep* lastColour = nullptr;
        for (const Step& step : config_.steps) {
            if (const auto* o = std::get_if<OperationStep>(&step)) {
                image_ops::recordKind(*o->op, now, prev);
                if (o->op->kindLabel && *o->op->kindLabel == kind::kColour) lastColour = o;
            }
        }
        config_.finalKind = now;

        auto resolved =
            resolveExport(config_.format, now, config_.widthCorrection, config_.fine, config_.encoding);
        if (auto* e = std::get_if<UsageError>(&resolved)) {
            std::string message = e->message;
            if (lastColour) {
                message += " after --op " + stepName(*lastColour) +
                           "; add --op 2, --op 4, --op 8 or --op 16 after it";
                if (lastColour->op->name == "gray")
                    message += " (--op gray makes the pixels grey but keeps the colour kind)";
            } else {
                message += " as loaded; add --op 2, --op 4, --op 8 or --op 16";
            }
            return usage(message);
        }
        config_.exportSettings = std::get<exporting::ExportSettings>(resolved);
        return config_;
    }

    Config config_;
};

}  // namespace

std::variant<Step, UsageError> parseStep(std::string_view text) {
    if (text.starts_with("crop=")) return parseCrop(text, text.substr(5));
    const std::size_t at = text.find('@');
    const std::string_view name = text.substr(0, at);
    if (name == "crop" || name.starts_with("crop@"))
        return usage("--op " + std::string(text) + ": a crop is crop=X,Y,W,H and takes no strength");
    const image_ops::Operation* op = image_ops::findOperation(name);
    if (!op) return usage("--op " + std::string(text) + ": unknown operation (see --help for the list)");

    OperationStep step{op, 0.0f, 0};
    if (at == std::string_view::npos) {
        if (op->readsStrength) {
            step.strength = image_ops::DensityTable[image_ops::kDefaultStrengthIndex];
            step.percent = (image_ops::kDefaultStrengthIndex + 1) * 10;
        }
        return Step{step};
    }
    if (!op->readsStrength)
        return usage("--op " + std::string(text) + ": " + std::string(name) + " takes no strength");
    std::string_view value = text.substr(at + 1);
    if (value.ends_with('%')) value.remove_suffix(1);
    const std::optional<int> percent = parseCount(value);
    const std::optional<int> index = percent ? image_ops::strengthIndexFromPercent(*percent) : std::nullopt;
    if (!index)
        return usage("--op " + std::string(text) + ": the strength must be 10, 20, 30, 40 or 50 (percent)");
    step.strength = image_ops::DensityTable[static_cast<std::size_t>(*index)];
    step.percent = *percent;
    return Step{step};
}

std::variant<exporting::ExportSettings, UsageError> resolveExport(Format format, const std::string& kind,
                                                                  bool widthCorrection, bool fine,
                                                                  exporting::TextEncoding encoding) {
    // The dialog as it opens for this kind, then the clicks that choose the format; an option the dialog
    // disables for the kind cannot be chosen here either.
    exporting::SaveOptions o;
    o.WidthR = widthCorrection;
    o.UseLayer = fine ? 1 : 0;
    o.activate(kind);
    const auto refuse = [&] {
        return usage("-f " + std::string(formatName(format)) +
                     " needs a picture of 2, 4, 8 or 16 gray levels, but the picture is in colour (" + kind +
                     ")");
    };
    switch (format) {
        case Format::Auto:
            break;
        case Format::Bmp:
            o.SaveStyle = 2;
            break;
        case Format::Txt:
            if (!o.saveStyle1Enabled) return refuse();
            o.SaveStyle = 1;
            break;
        case Format::Html:
            if (!o.stringStyle0Enabled) return refuse();
            o.SaveStyle = 0;
            o.StringStyle = 0;
            break;
        case Format::HiHtml:
            if (!o.stringStyle1Enabled) return refuse();
            o.SaveStyle = 0;
            o.StringStyle = 1;
            break;
    }
    o.UpdateOptions(kind);
    exporting::ExportSettings s = o.exportSettings(kind);
    s.encoding = encoding;
    return s;
}

ParseResult parseArguments(std::span<const std::string> args, int defaultJobs) {
    return Parser(defaultJobs).run(args);
}

ParseResult parseArguments(int argc, const char* const* argv, int defaultJobs) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parseArguments(args, defaultJobs);
}

std::string stepName(const Step& step) {
    if (const auto* c = std::get_if<CropStep>(&step))
        return "crop=" + std::to_string(c->x) + "," + std::to_string(c->y) + "," + std::to_string(c->width) +
               "," + std::to_string(c->height);
    const auto& o = std::get<OperationStep>(step);
    std::string name(o.op->name);
    if (o.op->readsStrength) name += "@" + std::to_string(o.percent);
    return name;
}

std::string helpText() {
    return R"(Usage: pixolune-convert [OPTIONS] INPUT [INPUT...]

Turns BMP, JPEG and GIF pictures into character art (or a bitmap), at their full size, with the
operations and export forms of the Pixolune desktop program. For a picture of at most 300 x 300 pixels
the output is byte for byte what the desktop program writes for the same operations and settings.

Output:
  -o, --output FILE      the output file; only with exactly one INPUT. "-" writes to standard output.
                         The format's extension is appended unless FILE already ends in it
                         (bmp ".bmp", txt ".txt", html and hi-html ".html" or ".htm"; any case).
  -O, --output-dir DIR   batch: writes DIR/<input name without its last extension> plus the format's
                         extension for every INPUT. DIR must exist.
  -f, --format F         bmp      the 24-bit bitmap of the working picture
                         txt      standard character art, plain text          (needs a gray kind)
                         html     standard character art in a 6pt HTML page   (needs a gray kind)
                         hi-html  high-grade page of coloured squares (■)
                         auto     html for a gray kind, hi-html for colour (default)
  --width-correction     a blank after every character (横幅修正; txt and html, ignored otherwise)
  --fine                 1-point squares (超緻密) instead of 4-point (標準) in hi-html
  --encoding E           shift_jis (default, as the desktop program writes) or utf-8

Operations, applied in the order given, each as the desktop command of the same name:
  --op OP[@STRENGTH]     one operation; repeat --op for a chain
    2 4 8 16                     tone reduction (２値化 ４値化 ８値化 １６値化); the gray kinds
    gray                         grayscale (グレイスケール化); the colour kind
    negative                     negative (ネガ化); the colour kind
    red green blue               colour filters (赤 緑 青)
    cyan magenta yellow          colour filters (シアン マゼンダ 黄)
    bright dark                  brightness (明るく 暗く)
    shade-tl shade-tr            shading toward a corner (陰影: 左上 右上)
    shade-bl shade-br                                    (陰影: 左下 右下)
    mirror-h mirror-v            mirror (左右反転 上下反転); the kind is kept
    rotate-cw rotate-ccw         quarter turn (右回転 左回転); the kind is kept
    crop=X,Y,W,H                 keep the W x H region at (X, Y) of the picture as it is at that
                                 point (切り抜き); the kind is kept
  STRENGTH is 10, 20, 30, 40 or 50 (percent, default 20), for the filters, brightness and shading
  only. The filters, brightness, shading, gray and negative leave the colour kind (カラー画像), so
  txt and html need a tone reduction after the last of them.

  A crop with zero width or height is refused before anything is converted (exit status 2). A crop
  that does not lie inside a picture fails for that input only (exit status 1); the region must lie
  wholly inside the picture at that point of the chain.

Running:
  -j, --jobs N           convert up to N inputs at once (default: the number of cores)
  -q, --quiet            no progress bar (one is drawn on standard error when it is a terminal)
  -h, --help             this help
      --version          the version

Exit status: 0 all inputs converted; 1 at least one input failed (each failure is reported on
standard error with the file name and the reason; the others are still converted, and no partial
output is left behind); 2 usage error, nothing written. Outputs are written to a temporary file and
renamed into place, so an existing file is never replaced by half a file.

Examples:
  pixolune-convert --op 16 -f txt -o cat photo.jpg          writes cat.txt
  pixolune-convert --op red@30 --op shade-br -o - photo.jpg > page.html
  pixolune-convert --op crop=0,0,300,200 --op 4 --width-correction -O out/ *.jpg
  pixolune-convert --op rotate-cw -f hi-html --fine -j 4 -O pages/ shots/*.bmp
)";
}

}  // namespace pixolune::cli
