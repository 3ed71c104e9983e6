#include "cli/options.h"

#include <charconv>
#include <limits>

#include "export/save_options.h"
#include "export/standard_writer.h"
#include "image_ops/resize.h"
#include "image_ops/strength.h"
#include "picture/ascii.h"
#include "version.h"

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

std::variant<Step, UsageError> parseResize(std::string_view text, std::string_view sizes) {
    const std::string form = "--op " + std::string(text) + ": ";
    const std::size_t comma = sizes.find(',');
    const std::optional<int> w =
        comma == std::string_view::npos ? std::nullopt : parseCount(sizes.substr(0, comma));
    const std::optional<int> h =
        comma == std::string_view::npos ? std::nullopt : parseCount(sizes.substr(comma + 1));
    if (!w || !h) return usage(form + "a resize is resize=W,H (two whole numbers of pixels)");
    if (Status s = image_ops::checkResizeTarget(*w, *h); !s) return usage(form + s.error().detail);
    return Step{OperationStep{image_ops::findOperation("resize"), 0.0f, 0, {*w, *h}}};
}

// "bmp, txt, html, hi-html": the forms' names, for messages.
std::string formNames() {
    std::string names;
    for (const exporting::ExportForm& f : exporting::allExportForms()) {
        if (!names.empty()) names += ", ";
        names += f.name;
    }
    return names;
}

// Sets `target` to the value named `name` (already in lower case) in `names`; otherwise the usage error
// "unknown WHAT 'GIVEN' (a, b or c)" of the usual names.
template <class T>
std::optional<UsageError> pickValue(std::span<const ValueName<T>> names, std::string_view name,
                                    std::string_view given, std::string_view what, std::optional<T>& target) {
    for (const ValueName<T>& n : names)
        if (n.name == name) {
            target = n.value;
            return std::nullopt;
        }
    const std::vector<std::string_view> usual = usualNames(names);
    std::string text = "unknown " + std::string(what) + " " + quoted(given) + " (";
    for (std::size_t i = 0; i < usual.size(); ++i) {
        if (i > 0) text += i + 1 == usual.size() ? " or " : ", ";
        text += usual[i];
    }
    return usage(text + ")");
}

// Options that take a value, by their long name; short letters map onto them.
enum class ValueOption {
    Output,
    OutputDir,
    Format,
    Op,
    Encoding,
    LineEnds,
    Colours,
    Chars,
    Jobs,
    Columns,
    Rows,
    Size,
    CellAspect
};

std::optional<ValueOption> valueOptionOf(std::string_view longName) {
    if (longName == "output") return ValueOption::Output;
    if (longName == "output-dir") return ValueOption::OutputDir;
    if (longName == "format") return ValueOption::Format;
    if (longName == "op") return ValueOption::Op;
    if (longName == "encoding") return ValueOption::Encoding;
    if (longName == "line-ends") return ValueOption::LineEnds;
    if (longName == "colors") return ValueOption::Colours;
    if (longName == "chars") return ValueOption::Chars;
    if (longName == "jobs") return ValueOption::Jobs;
    if (longName == "columns") return ValueOption::Columns;
    if (longName == "rows") return ValueOption::Rows;
    if (longName == "size") return ValueOption::Size;
    if (longName == "cell-aspect") return ValueOption::CellAspect;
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
    Parser(int defaultJobs, const Streams& streams) {
        config_.jobs = defaultJobs < 1 ? 1 : defaultJobs;
        config_.streams = streams;
    }

    std::optional<UsageError> value(ValueOption option, std::string_view shown, std::string_view given) {
        // A file name or a ramp keeps its case; a name of ours is taken in any case.
        const bool keepsCase =
            option == ValueOption::Output || option == ValueOption::OutputDir || option == ValueOption::Chars;
        const std::string low = lowerAscii(given);
        const std::string_view v = keepsCase ? given : std::string_view(low);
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
                config_.formatGiven = true;
                if (v == "auto") {
                    config_.format = nullptr;
                    return std::nullopt;
                }
                if (const exporting::ExportForm* f = exporting::findExportForm(v)) {
                    config_.format = f;
                    return std::nullopt;
                }
                return usage("unknown format " + quoted(given) + " (" + formNames() + " or auto)");
            case ValueOption::Op: {
                auto step = parseStep(v);
                if (auto* e = std::get_if<UsageError>(&step)) return *e;
                config_.steps.push_back(std::get<Step>(step));
                return std::nullopt;
            }
            case ValueOption::Encoding:
                return pickValue<exporting::TextEncoding>(kEncodingNames, v, given, "encoding",
                                                          config_.encodingGiven);
            case ValueOption::LineEnds:
                return pickValue<exporting::LineEnd>(kLineEndNames, v, given, "line ends",
                                                     config_.lineEndGiven);
            case ValueOption::Colours:
                return pickValue<exporting::TerminalColours>(kColourNames, v, given, "colours",
                                                             config_.coloursGiven);
            case ValueOption::Chars:
                if (const auto chars = exporting::rampCharacters(v); !chars)
                    return usage("--chars: " + chars.error().detail);
                config_.chars = std::string(v);
                return std::nullopt;
            case ValueOption::Jobs: {
                const std::optional<int> n = parseCount(v);
                if (!n || *n < 1) return usage(std::string(shown) + " needs a whole number of at least 1");
                config_.jobs = *n;
                return std::nullopt;
            }
            case ValueOption::Columns:
            case ValueOption::Rows: {
                const std::optional<int> n = parseCount(v);
                if (!n || *n < 1) return usage(std::string(shown) + " needs a whole number of at least 1");
                (option == ValueOption::Columns ? config_.size.columns : config_.size.rows) = *n;
                return std::nullopt;
            }
            case ValueOption::Size: {
                const std::optional<image_ops::PixelSize> size = parsePixelSize(v);
                if (!size)
                    return usage(std::string(shown) +
                                 " is WxH, two whole numbers of pixels (--size 320x240)");
                if (Status s = image_ops::checkResizeTarget(size->width, size->height); !s)
                    return usage(std::string(shown) + " " + std::string(v) + ": " + s.error().detail);
                config_.size.exact = size;
                return std::nullopt;
            }
            case ValueOption::CellAspect: {
                const std::optional<image_ops::Ratio> r = parseRatio(v);
                if (!r)
                    return usage(
                        std::string(shown) +
                        " needs a positive number such as 2 or 2.2 (a character cell's height over its "
                        "width, at most 1000)");
                config_.size.cellAspect = *r;
                config_.size.cellAspectGiven = true;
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
        else if (longName == "fast")
            config_.size.fast = true;
        else if (longName == "quiet")
            config_.quiet = true;
        else if (longName == "strict")
            config_.strict = true;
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
                // After "--", "-" is a file of that name.
                const std::string input = optionsEnded && arg == kStandardInput ? "./-" : arg;
                if (input == kStandardInput && readsStandardInput_)
                    return usage("standard input ('-') can be read only once");
                readsStandardInput_ = readsStandardInput_ || input == kStandardInput;
                config_.inputs.push_back(input);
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
                else if (c == 'V')
                    config_.version = true;
                else
                    return usage("unknown option " + quoted(shown));
            }
        }
        if (config_.help || config_.version) return config_;
        return finish();
    }

  private:
    static bool flagName(std::string_view name) {
        return name == "width-correction" || name == "fine" || name == "fast" || name == "quiet" ||
               name == "help" || name == "version" || name == "strict";
    }

    ParseResult finish() {
        if (config_.inputs.empty()) return usage("no input picture given");
        if (config_.output && config_.outputDir) return usage("-o and -O cannot be used together");
        // One picture and nowhere named: it goes to standard output, as the peers of the field do.
        if (!config_.output && !config_.outputDir) {
            if (config_.inputs.size() != 1)
                return usage("no output given for " + std::to_string(config_.inputs.size()) +
                             " inputs: use -O DIR for a batch");
            config_.output = "-";
        }
        if (config_.output && config_.inputs.size() != 1)
            return usage("-o takes exactly one input, but " + std::to_string(config_.inputs.size()) +
                         " were given; use -O DIR for a batch");
        if (config_.outputDir && readsStandardInput_)
            return usage("standard input ('-') has no name for -O DIR; use -o FILE or standard output");

        // Art written to a terminal with no size asked for fits it: as wide as its columns and, when it
        // tells its lines, one line fewer (the shell's prompt keeps the top on the screen).
        const bool bitmap = config_.format && config_.format->mode == exporting::ExportMode::Bitmap;
        if (config_.toTerminal() && !config_.size.any() && config_.streams.size && !bitmap) {
            config_.size.columns = config_.streams.size->columns;
            if (config_.streams.size->rows > 1) config_.size.rows = config_.streams.size->rows - 1;
        }
        if (auto e = checkSize()) return *e;

        // The kind every picture ends with: loading gives the colour kind, each operation its own.
        ImageKind now = kLoadedKind;
        ImageKind prev = kLoadedKind;
        const OperationStep* lastColour = nullptr;
        for (const Step& step : config_.steps) {
            if (const auto* o = std::get_if<OperationStep>(&step)) {
                image_ops::recordKind(*o->op, now, prev);
                if (o->op->kind == ImageKind::Colour) lastColour = o;
            }
        }
        // Art on a terminal is art for a terminal; files and pipes keep what the desktop program writes.
        const bool terminal = config_.toTerminal();
        if (!config_.formatGiven && terminal)
            config_.format = exporting::findExportForm(now == ImageKind::Colour ? "ansi" : "txt");
        const bool ansi = config_.format && config_.format->mode == exporting::ExportMode::Terminal;
        const exporting::TerminalColours colours = config_.coloursGiven.value_or(config_.streams.colours);
        // Standard art of a colour picture (and colourless terminal art) is that of its 16-level reduction,
        // the same bytes as with --op 16 at the end.
        const bool characters = config_.format && (config_.format->needsGray ||
                                                   (ansi && colours == exporting::TerminalColours::None));
        if (characters && now == ImageKind::Colour) {
            config_.steps.push_back(std::get<Step>(parseStep("16")));
            image_ops::recordKind(*std::get<OperationStep>(config_.steps.back()).op, now, prev);
            lastColour = nullptr;
        }
        config_.finalKind = now;

        if (ansi && ((config_.encodingGiven && *config_.encodingGiven != exporting::TextEncoding::Utf8) ||
                     (config_.lineEndGiven && *config_.lineEndGiven != exporting::LineEnd::Lf)))
            return usage("-f ansi is always UTF-8 with LF line ends");
        config_.encoding = config_.encodingGiven.value_or(
            ansi || terminal ? exporting::TextEncoding::Utf8 : exporting::TextEncoding::ShiftJis);
        if (config_.chars) {
            const bool usesRamp = config_.format && (config_.format->needsGray || ansi);
            if (!usesRamp) return usage("--chars is for gray art: -f txt, html or ansi");
            if (Status s = exporting::checkRamp(*config_.chars, config_.encoding); !s)
                return usage("--chars: " + s.error().detail);
        }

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
        exporting::ExportSettings& settings = config_.exportSettings;
        settings.lineEnd = config_.lineEndGiven.value_or(ansi || terminal ? exporting::LineEnd::Lf
                                                                          : exporting::LineEnd::CrLf);
        settings.colours = colours;
        if (config_.chars) settings.ramp = *config_.chars;
        const image_ops::ArtRequest art = artRequest(config_.size, config_.exportSettings);
        if (config_.size.columns > 0 && config_.size.columns < art.charsPerPixel)
            return usage("--columns " + std::to_string(config_.size.columns) +
                         " with --width-correction is less than one pixel (each pixel is two characters)");
        return config_;
    }

    std::optional<UsageError> checkSize() const {
        const SizeRequest& s = config_.size;
        if (s.exact && (s.columns > 0 || s.rows > 0))
            return usage("--size gives the pixels exactly; it cannot be used with --columns or --rows");
        if (s.cellAspectGiven && s.columns == 0 && s.rows == 0)
            return usage("--cell-aspect applies only with --columns or --rows");
        if (s.fast && !s.any()) return usage("--fast applies only with --columns, --rows or --size");
        return std::nullopt;
    }

    Config config_;
    bool readsStandardInput_ = false;
};

}  // namespace

std::variant<Step, UsageError> parseStep(std::string_view text) {
    if (text.starts_with("crop=")) return parseCrop(text, text.substr(5));
    if (text.starts_with("resize=")) return parseResize(text, text.substr(7));
    const std::size_t at = text.find('@');
    const std::string_view name = text.substr(0, at);
    if (name == "crop" || name.starts_with("crop@"))
        return usage("--op " + std::string(text) + ": a crop is crop=X,Y,W,H and takes no strength");
    const image_ops::Operation* op = image_ops::findOperation(name);
    if (!op) return usage("--op " + std::string(text) + ": unknown operation (see --help for the list)");
    if (op->resizes())
        return usage("--op " + std::string(text) + ": a resize is resize=W,H and takes no strength");

    OperationStep step{op, 0.0f, 0, {}};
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

std::variant<exporting::ExportSettings, UsageError> resolveExport(const exporting::ExportForm* form,
                                                                  ImageKind kind, bool widthCorrection,
                                                                  bool fine,
                                                                  exporting::TextEncoding encoding) {
    const auto refuse = [&] {
        return usage("-f " + std::string(form->name) +
                     " needs a picture of 2, 4, 8 or 16 gray levels, but the picture is in colour (" +
                     std::string(kindLabel(kind)) + ")");
    };
    if (form && form->saveStyle < 0) {
        // A form the dialog does not offer, the converter's own: chosen by its name alone.
        if (form->needsGray && !isGrayKind(kind)) return refuse();
        exporting::ExportSettings s{form->mode, kind, widthCorrection, fine};
        s.encoding = encoding;
        return s;
    }
    // The dialog as it opens for this kind, then the clicks that choose the form; an option the dialog
    // disables for the kind cannot be chosen here either.
    exporting::SaveOptions o;
    o.WidthR = widthCorrection;
    o.UseLayer = fine ? 1 : 0;
    o.activate(kind);
    if (form) {
        const bool offered = (form->saveStyle != 1 || o.saveStyle1Enabled) &&
                             (form->stringStyle != 0 || o.stringStyle0Enabled) &&
                             (form->stringStyle != 1 || o.stringStyle1Enabled);
        if (!offered) return refuse();
        o.SaveStyle = form->saveStyle;
        if (form->stringStyle >= 0) o.StringStyle = form->stringStyle;
    }
    o.UpdateOptions(kind);
    exporting::ExportSettings s = o.exportSettings(kind);
    s.encoding = encoding;
    return s;
}

ParseResult parseArguments(std::span<const std::string> args, int defaultJobs, const Streams& streams) {
    return Parser(defaultJobs, streams).run(args);
}

ParseResult parseArguments(int argc, const char* const* argv, int defaultJobs, const Streams& streams) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parseArguments(args, defaultJobs, streams);
}

std::string stepName(const Step& step) {
    if (const auto* c = std::get_if<CropStep>(&step))
        return "crop=" + std::to_string(c->x) + "," + std::to_string(c->y) + "," + std::to_string(c->width) +
               "," + std::to_string(c->height);
    const auto& o = std::get<OperationStep>(step);
    std::string name(o.op->name);
    if (o.op->readsStrength) name += "@" + std::to_string(o.percent);
    if (o.op->resizes()) name += "=" + std::to_string(o.size.width) + "," + std::to_string(o.size.height);
    return name;
}

std::string versionText() { return std::string(kProgramName) + " " + std::string(kVersion); }

}  // namespace pixolune::cli
