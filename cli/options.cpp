/*
 * Turns the words of a command line into one checked Config, or into the usage error met first.
 * The option table is the centre: Parser::run splits the words and finds a row, and the row's own
 * function stores the value in the Config; optionHelp reads the same rows for the help's text.
 * What hangs on several options, on the terminal or on the kind of picture the chain ends with
 * waits for Parser::finish, so the options may come in any order. finish settles output, size,
 * kind, form, symbols and encoding in that order, each resting on the ones before, and hands the
 * result to resolveExport. parseStep and documentStep carry operations from text to steps and on
 * to the document's form.
 */
#include "cli/options.h"

#include <limits>

#include "export/save_options.h"
#include "export/shape_art.h"
#include "export/standard_writer.h"
#include "image_ops/arguments.h"
#include "image_ops/resize.h"
#include "image_ops/strength.h"
#include "picture/ascii.h"
#include "version.h"

namespace pixolune::cli {
namespace {

// A plain UsageError converts to each result type used here (ParseResult, an optional, a variant),
// so every refusal can be written as one return statement.
UsageError usage(std::string message) { return UsageError{std::move(message)}; }

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

using image_ops::parseCount;

// The export forms' names, for messages: "bmp, txt, html, hi-html, ansi".
std::string formNames() {
    std::string names;
    for (const exporting::ExportForm& f : exporting::allExportForms()) {
        if (!names.empty()) names += ", ";
        names += f.name;
    }
    return names;
}

// "a, b or c".
std::string listed(std::span<const std::string> items) {
    // Two items give "a or b". Of three, the second is preceded by ", " (i + 1 is 2, not 3) and
    // the third by " or "; no items give an empty text.
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

// Further spellings are accepted but not listed: kEncodingNames has five names and gives
// "shift_jis or utf-8". An option without values gives an empty text, which optionHelp relies on.
std::string usualList(std::span<const ValueName> names) {
    std::vector<std::string> usual;
    for (std::string_view n : usualNames(names)) usual.emplace_back(n);
    return listed(usual);
}

// Sets `target` to the value of the row's name that was given; otherwise the usage error
// "unknown WHAT 'GIVEN' (a, b or c)" of the usual names.
template <class T>
std::optional<UsageError> pickValue(const GivenValue& g, std::string_view what, std::optional<T>& target) {
    // The comparison uses g.value, which Parser::apply has put in lower case for names, while the
    // error quotes g.text as the user typed it. `target` is left alone when no row fits.
    for (const ValueName& n : g.values)
        if (n.name == g.value) {
            // The tables hold enumerators as int, and the compiler does not tie a table to T: a
            // row must pair its target with the table made from that same enumeration.
            target = static_cast<T>(n.value);
            return std::nullopt;
        }
    return usage("unknown " + std::string(what) + " " + quoted(g.text) + " (" + usualList(g.values) + ")");
}

// A count of 0 must be refused here, because 0 in the size request means "not given" to checkSize
// and finish. `target` changes only when the number is good.
std::optional<UsageError> wholeNumber(const GivenValue& g, int& target) {
    const std::optional<int> n = parseCount(g.value);
    if (!n || *n < 1) return usage(std::string(g.shown) + " needs a whole number of at least 1");
    target = *n;
    return std::nullopt;
}

// Several names may carry one value. The third field marks the name that help and errors show; the
// others are accepted without being mentioned.
constexpr ValueName kEncodingNames[] = {
    {"shift_jis", static_cast<int>(exporting::TextEncoding::ShiftJis), true},
    {"shift-jis", static_cast<int>(exporting::TextEncoding::ShiftJis), false},
    {"sjis", static_cast<int>(exporting::TextEncoding::ShiftJis), false},
    {"utf-8", static_cast<int>(exporting::TextEncoding::Utf8), true},
    {"utf8", static_cast<int>(exporting::TextEncoding::Utf8), false},
};
constexpr ValueName kLineEndNames[] = {
    {"crlf", static_cast<int>(exporting::LineEnd::CrLf), true},
    {"lf", static_cast<int>(exporting::LineEnd::Lf), true},
};
// "256" and "16" are names compared as text, not numbers, so "016" is refused. "none" has an
// effect beyond colour: finish then makes ansi of plain characters and reduces a colour picture to
// 16 levels.
constexpr ValueName kColourNames[] = {
    {"24bit", static_cast<int>(exporting::TerminalColours::TrueColour), true},
    {"truecolor", static_cast<int>(exporting::TerminalColours::TrueColour), false},
    {"256", static_cast<int>(exporting::TerminalColours::Palette256), true},
    {"16", static_cast<int>(exporting::TerminalColours::Basic16), true},
    {"none", static_cast<int>(exporting::TerminalColours::None), true},
};

// The symbol sets' rows, in their order.
std::span<const ValueName> symbolNames() {
    // The option row keeps a span into this vector, so it must live as long as the table: a local
    // vector would leave the span dangling. Being static inside the function, it is also built by
    // the time the table's initialisation asks for it.
    static const std::vector<ValueName> names = [] {
        std::vector<ValueName> v;
        // The sets carry a help text of their own in the fourth field, which the fixed tables
        // leave out.
        for (const image_ops::SymbolSet& set : image_ops::allSymbolSets())
            v.push_back({set.name, static_cast<int>(set.id), true, set.help});
        return v;
    }();
    return names;
}
constexpr ValueName kBackgroundNames[] = {
    {"light", static_cast<int>(image_ops::Background::Light), true},
    {"dark", static_cast<int>(image_ops::Background::Dark), true},
};
constexpr ValueName kDitherNames[] = {
    {"none", static_cast<int>(image_ops::Dither::None), true},
    {"diffusion", static_cast<int>(image_ops::Dither::Diffusion), true},
    {"ordered", static_cast<int>(image_ops::Dither::Ordered), true},
};
// The character forms a PNG can draw.
constexpr ValueName kArtFormNames[] = {
    {"txt", static_cast<int>(exporting::ExportMode::Text), true},
    {"html", static_cast<int>(exporting::ExportMode::StandardHtml), true},
    {"ansi", static_cast<int>(exporting::ExportMode::Terminal), true},
};

using ApplyResult = std::optional<UsageError>;

// The rows, grouped as the help shows them. A value's text is in lower case unless the kind keeps it.
const Option kOptions[] = {
    // Input
    {"strict",
     0,
     ArgumentKind::None,
     "",
     {},
     HelpGroup::Input,
     "a picture whose data ends early fails (exit status 1, nothing written); without it, it is converted "
     "with the rest filled, and standard error says where the data ended (unless -q)",
     [](Config& c, const GivenValue&) -> ApplyResult {
         c.strict = true;
         return std::nullopt;
     }},
    // Size
    {"columns",
     0,
     ArgumentKind::Number,
     "N",
     {},
     HelpGroup::Size,
     "the art is N characters wide: N pixels for txt and html, N/2 with --width-correction (each pixel is "
     "two characters), N for hi-html and bmp, N cells of 8 x 16 pixels for shape-matched art (--symbols)",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         int n = 0;
         if (auto e = wholeNumber(g, n)) return e;
         c.size.columns = n;
         return std::nullopt;
     }},
    {"rows",
     0,
     ArgumentKind::Number,
     "N",
     {},
     HelpGroup::Size,
     "the art is N lines tall (N pixel rows, 2N for ansi's half blocks, 16N for shape-matched art); with "
     "--columns, the art fits inside both, keeping the picture's proportions",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         int n = 0;
         if (auto e = wholeNumber(g, n)) return e;
         c.size.rows = n;
         return std::nullopt;
     }},
    {"cell-aspect",
     0,
     ArgumentKind::Number,
     "R",
     {},
     HelpGroup::Size,
     "a character cell's height over its width, which the height for --columns (and the width for --rows) "
     "allows for in txt and html; hi-html and bmp pixels are square. Default: on a terminal that tells its "
     "size in pixels, its cells' own; else 2",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         const std::optional<image_ops::Ratio> r = parseRatio(g.value);
         if (!r)
             return usage(std::string(g.shown) +
                          " needs a positive number such as 2 or 2.2 (a character cell's height over its "
                          "width, at most 1000)");
         c.size.cellAspect = *r;
         // The aspect has a default, so its value cannot tell whether the user gave it. finish
         // takes the terminal's own aspect only while this is false, and checkSize refuses the
         // option when there is no columns or rows to apply it to.
         c.size.cellAspectGiven = true;
         return std::nullopt;
     }},
    {"size",
     0,
     ArgumentKind::Number,
     "WxH",
     {},
     HelpGroup::Size,
     "exactly W x H pixels, proportions not kept (not with --columns or --rows)",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         // Numbers arrive in lower case, so "320X240" is read as "320x240". The form of the text
         // is checked first and the limits after it, which gives each mistake its own message.
         const std::optional<image_ops::PixelSize> size = parsePixelSize(g.value);
         if (!size)
             return usage(std::string(g.shown) + " is WxH, two whole numbers of pixels (--size 320x240)");
         if (Status s = image_ops::checkResizeTarget(size->width, size->height); !s)
             return usage(std::string(g.shown) + " " + std::string(g.value) + ": " + s.error().detail);
         c.size.exact = size;
         return std::nullopt;
     }},
    {"fast",
     0,
     ArgumentKind::None,
     "",
     {},
     HelpGroup::Size,
     "approximate: a JPEG at least twice the size asked for is first decoded at 1/2, 1/4 or 1/8 of its "
     "size (about twice as fast, but not the exact pixels)",
     [](Config& c, const GivenValue&) -> ApplyResult {
         c.size.fast = true;
         return std::nullopt;
     }},
    // Format
    {"format",
     'f',
     ArgumentKind::Form,
     "F",
     {},
     HelpGroup::Format,
     "the export form, one of:\n"
     "Default: auto for files and pipes; on a terminal, ansi for colour and txt for a gray kind, and so "
     "for a pipe without -o and -O while there is a terminal (| less -R). A bitmap or a PNG is never written "
     "to a terminal. (*) A colour picture is reduced to 16 levels first, the same bytes as --op 16 at the "
     "end of "
     "the chain.",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         // Set for "auto" too: a null format with this flag means that auto was asked for, and
         // without it that finish may choose a form for the terminal.
         c.formatGiven = true;
         if (g.value == "auto") {
             // Takes back an earlier -f: after "-f html -f auto" no form is chosen, as the last
             // one given counts.
             c.format = nullptr;
             return std::nullopt;
         }
         if (const exporting::ExportForm* f = exporting::findExportForm(g.value)) {
             c.format = f;
             return std::nullopt;
         }
         return usage("unknown format " + quoted(g.text) + " (" + formNames() + " or auto)");
     }},
    {"chars",
     0,
     ArgumentKind::Text,
     "STRING",
     {},
     HelpGroup::Format,
     "the characters of gray art in txt, html and ansi, dark to light: gray g takes character g*n/256 of "
     "the n; beyond ASCII where the encoding has them. The standard art: ansi keeps it with --chars, and "
     "--symbols does not go with it",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         // This refuses a string that cannot be a ramp at all. Whether the encoding has the
         // characters cannot be told yet, since --encoding may still follow; finish asks checkRamp
         // for that.
         if (const auto chars = exporting::rampCharacters(g.value); !chars)
             return usage("--chars: " + chars.error().detail);
         c.chars = std::string(g.value);
         return std::nullopt;
     }},
    {"symbols", 0, ArgumentKind::Name, "SET", symbolNames(), HelpGroup::Format,
     "shape-matched art in txt, html and ansi (and png's): each character cell is the symbol of SET, in "
     "ansi with the two colours, that is most like the picture's pixels under it; one of:\n"
     "Default: all for ansi's colour cells, unless --chars asks for the ramp; txt, html and gray ansi keep "
     "the standard art. The picture is resized to whole cells of 8 x 16 pixels, --columns N (or the "
     "terminal's width) characters wide; with no size, a character for every 8 x 16 pixels. Not with "
     "--chars, --width-correction, bmp or hi-html; blocks, braille and all need --encoding utf-8 in txt and "
     "html files",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         // The target stays an optional, as for the other named values, so that finish can tell a
         // choice from a default and refuse a choice that does not fit the form.
         return pickValue(g, "symbol set", c.symbolsGiven);
     }},
    {"background", 0, ArgumentKind::Name, "B", kBackgroundNames, HelpGroup::Format,
     "the background monochrome art is made for: {values}. On dark the characters are light: shape art is "
     "matched so, and the standard ramp is reversed (light pixels take the dense characters). Default: dark "
     "when the art goes to a terminal and for png's ansi, else light; html is always light",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         return pickValue(g, "background", c.backgroundGiven);
     }},
    {"dither", 0, ArgumentKind::Name, "D", kDitherNames, HelpGroup::Format,
     "what shape art does with the tone a cell misses: {values} (none: each cell on its own; diffusion: "
     "carried on to the cells right and below; ordered: a 4 x 4 pattern of offsets). Default: none",
     [](Config& c, const GivenValue& g) -> ApplyResult { return pickValue(g, "dither", c.ditherGiven); }},
    {"art-form", 0, ArgumentKind::Name, "FORM", kArtFormNames, HelpGroup::Format,
     "the character form -f png draws: {values}, with the options that form takes. txt and html are drawn "
     "as on paper, ansi as in a dark terminal. Default: ansi for a colour picture, txt for a gray kind",
     [](Config& c, const GivenValue& g) -> ApplyResult { return pickValue(g, "art form", c.artFormGiven); }},
    {"colors", 0, ArgumentKind::Name, "C", kColourNames, HelpGroup::Format,
     "ansi's colours: {values} (the characters of txt); the default is 24bit when COLORTERM is truecolor "
     "or 24bit, else 256",
     [](Config& c, const GivenValue& g) -> ApplyResult { return pickValue(g, "colours", c.coloursGiven); }},
    {"width-correction",
     0,
     ArgumentKind::None,
     "",
     {},
     HelpGroup::Format,
     "a blank after every character (横幅修正; txt, html and gray ansi)",
     [](Config& c, const GivenValue&) -> ApplyResult {
         c.widthCorrection = true;
         return std::nullopt;
     }},
    {"fine",
     0,
     ArgumentKind::None,
     "",
     {},
     HelpGroup::Format,
     "1-point squares (超緻密) instead of 4-point (標準) in hi-html",
     [](Config& c, const GivenValue&) -> ApplyResult {
         c.fine = true;
         return std::nullopt;
     }},
    // Output
    {"output",
     'o',
     ArgumentKind::File,
     "FILE",
     {},
     HelpGroup::Output,
     "the output file; only with exactly one INPUT. \"-\" writes to standard output. The format's extension "
     "is appended unless FILE already ends in it ({extensions}). An existing FIFO or device (/dev/null), "
     "and /dev/stdout, /dev/fd/N or /proc/self/fd/N of an open descriptor, are written into as they are.",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         // "--output=" gives an empty value, which Parser::apply lets through because it is not a
         // missing one, so the row has to refuse it.
         if (g.value.empty()) return usage(std::string(g.shown) + " needs a file name");
         c.output = std::string(g.value);
         return std::nullopt;
     }},
    {"encoding", 0, ArgumentKind::Name, "E", kEncodingNames, HelpGroup::Output,
     "{values}. Default: utf-8 for a terminal (as -f decides), else shift_jis, as the desktop program "
     "writes; ansi is always utf-8",
     [](Config& c, const GivenValue& g) -> ApplyResult { return pickValue(g, "encoding", c.encodingGiven); }},
    {"line-ends", 0, ArgumentKind::Name, "L", kLineEndNames, HelpGroup::Output,
     "{values}. Default: lf for a terminal (as -f decides), else crlf; ansi is always lf",
     [](Config& c, const GivenValue& g) -> ApplyResult { return pickValue(g, "line ends", c.lineEndGiven); }},
    {"quiet",
     'q',
     ArgumentKind::None,
     "",
     {},
     HelpGroup::Output,
     "no progress bar and no word on damaged pictures (the bar is drawn on standard error when it is a "
     "terminal that does not show the art)",
     [](Config& c, const GivenValue&) -> ApplyResult {
         c.quiet = true;
         return std::nullopt;
     }},
    // Batch
    {"output-dir",
     'O',
     ArgumentKind::Folder,
     "DIR",
     {},
     HelpGroup::Batch,
     "writes DIR/<input name without its last extension> plus the format's extension for every INPUT. DIR "
     "is made, with its parents, when it does not exist. Two inputs that would write the same file, and an "
     "output that is one of the inputs, are refused (with -o too).",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         if (g.value.empty()) return usage(std::string(g.shown) + " needs a folder name");
         c.outputDir = std::string(g.value);
         return std::nullopt;
     }},
    {"jobs",
     'j',
     ArgumentKind::Number,
     "N",
     {},
     HelpGroup::Batch,
     "convert up to N inputs at once (default: the number of cores)",
     [](Config& c, const GivenValue& g) -> ApplyResult { return wholeNumber(g, c.jobs); }},
    // Operations
    {"op",
     0,
     ArgumentKind::Step,
     "OP[@STRENGTH]",
     {},
     HelpGroup::Operations,
     "one operation; repeat --op for a chain",
     [](Config& c, const GivenValue& g) -> ApplyResult {
         auto step = parseStep(g.value);
         if (auto* e = std::get_if<UsageError>(&step)) return *e;
         // Steps add up where a repeated option of another kind replaces its value. Their order on
         // the command line is the order of the chain, and finish follows the picture's kind
         // through it.
         c.steps.push_back(std::get<Step>(step));
         return std::nullopt;
     }},
    // Other
    {"help",
     'h',
     ArgumentKind::None,
     "",
     {},
     HelpGroup::Other,
     "this help",
     [](Config& c, const GivenValue&) -> ApplyResult {
         c.help = true;
         return std::nullopt;
     }},
    {"version",
     'V',
     ArgumentKind::None,
     "",
     {},
     HelpGroup::Other,
     "the version",
     [](Config& c, const GivenValue&) -> ApplyResult {
         c.version = true;
         return std::nullopt;
     }},
};

// The names of our own are taken in any case; a file name or the user's characters keep theirs.
bool keepsCase(ArgumentKind kind) {
    return kind == ArgumentKind::File || kind == ArgumentKind::Folder || kind == ArgumentKind::Text;
}

// Parses one command line per object: the result is moved out of config_, so run is not to be
// called twice on the same parser.
class Parser {
  public:
    Parser(int defaultJobs, const Streams& streams) {
        // A default of 0 or less becomes 1, the same floor that wholeNumber sets for a number
        // given with --jobs.
        config_.jobs = defaultJobs < 1 ? 1 : defaultJobs;
        config_.streams = streams;
    }

    // `shown` is the option as the user wrote it, "-j" or "--jobs", and goes into the messages. An
    // absent `given` means that no value was found; an empty one is a value, and the row decides
    // about it.
    std::optional<UsageError> apply(const Option& option, std::string_view shown,
                                    std::optional<std::string_view> given) {
        if (!option.takesValue()) return option.apply(config_, GivenValue{shown, {}, {}, {}});
        if (!given) return usage(std::string(shown) + " needs a value");
        // The GivenValue holds views, for most kinds into this local string, so a row must copy
        // what it keeps; those that store text make a std::string of it. The row also gets the
        // untouched words as `text`, for its errors.
        const std::string low = lowerAscii(*given);
        return option.apply(
            config_, GivenValue{shown, *given, keepsCase(option.argument) ? *given : std::string_view(low),
                                option.values});
    }

    // Goes through the words once and stops at the first error. Each word is an input, "--", a
    // long option or a cluster of short ones, tested in that order.
    ParseResult run(std::span<const std::string> args) {
        bool optionsEnded = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // Takes the following word as a value and moves i past it, so the loop does not read
            // it again. It is taken whatever it looks like: "-o -" names standard output, and "-o
            // -q" a file called "-q".
            const auto next = [&]() -> std::optional<std::string_view> {
                if (i + 1 >= args.size()) return std::nullopt;
                return std::string_view(args[++i]);
            };
            // The length test makes a lone "-", and an empty word, an input instead of an option.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                // After "--", "-" is a file of that name.
                const std::string input = optionsEnded && arg == kStandardInput ? "./-" : arg;
                // Since a "-" after "--" has become "./-", the words "- -- -" pass: standard input
                // once, then a file of that name.
                if (input == kStandardInput && readsStandardInput_)
                    return usage("standard input ('-') can be read only once");
                readsStandardInput_ = readsStandardInput_ || input == kStandardInput;
                config_.inputs.push_back(input);
                continue;
            }
            // Only the first "--" gets here. A second one is caught by the test above and taken as
            // an input.
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg.starts_with("--")) {
                const std::size_t eq = arg.find('=');
                // Only the first '=' divides, so a value may hold more of them. In "--jobs=4" eq
                // is 6: the name is the 4 characters from 2, "jobs", and the value starts at 7. In
                // "--op=crop=1,2,30,40" the value is "crop=1,2,30,40".
                const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
                const std::string shown = "--" + name;
                const Option* option = findOption(name);
                if (!option) return usage("unknown option " + quoted(arg));
                std::optional<std::string_view> given;
                if (eq != std::string::npos) {
                    // Asked as soon as there is an '=', so "--quiet=" is refused too, although
                    // nothing follows the sign.
                    if (!option->takesValue()) return usage(shown + " takes no value");
                    given = std::string_view(arg).substr(eq + 1);
                } else if (option->takesValue()) {
                    given = next();
                }
                if (auto e = apply(*option, shown, given)) return *e;
                continue;
            }
            // A cluster of short options: flags, possibly ending in one that takes a value (-qj4, -o x).
            for (std::size_t k = 1; k < arg.size(); ++k) {
                const std::string shown = std::string("-") + arg[k];
                const Option* option = findOption(arg[k]);
                if (!option) return usage("unknown option " + quoted(shown));
                if (!option->takesValue()) {
                    if (auto e = apply(*option, shown, std::nullopt)) return *e;
                    continue;
                }
                // The rest of the word is the value, and without a rest the next word is. In
                // "-qj4" the j stands at k = 2, so the value is "4". An '=' is not skipped here:
                // "-o=x" names the file "=x".
                const std::optional<std::string_view> given =
                    k + 1 < arg.size() ? std::optional(std::string_view(arg).substr(k + 1)) : next();
                if (auto e = apply(*option, shown, given)) return *e;
                // The value has used up the word. Going on would read the "4" of "-qj4" as an
                // option letter.
                break;
            }
        }
        // Help and version need no input, so the checks of finish are passed over. All words have
        // been read by now: an unknown option after --help is still an error.
        if (config_.help || config_.version) return std::move(config_);
        return finish();
    }

  private:
    // Completes the Config from the options as a whole. The order of the steps matters:
    // toTerminal() is asked only once output and pipedToTerminal are set, the form is chosen by
    // the final kind, and the ramp is checked against the settled encoding.
    ParseResult finish() {
        if (config_.inputs.empty()) return usage("no input picture given");
        if (config_.output && config_.outputDir) return usage("-o and -O cannot be used together");
        // Noted before "-" is filled in below, so that it tells what the user named: with "-o -" a
        // pipe counts as a plain pipe, even when it ends at the terminal.
        const bool outputGiven = config_.output || config_.outputDir;
        // The name of standard output is standard output, with all that decides for it.
        if (config_.output && descriptorName(*config_.output) == 1) config_.output = "-";
        // One picture and nowhere named: it goes to standard output, as the peers of the field do.
        if (!config_.output && !config_.outputDir) {
            // No inputs at all were refused above, so the message speaks of two or more.
            if (config_.inputs.size() != 1)
                return usage("no output given for " + std::to_string(config_.inputs.size()) +
                             " inputs: use -O DIR for a batch");
            // From here on exactly one of output and outputDir is set.
            config_.output = "-";
        }
        if (config_.output && config_.inputs.size() != 1)
            return usage("-o takes exactly one input, but " + std::to_string(config_.inputs.size()) +
                         " were given; use -O DIR for a batch");
        if (config_.outputDir && readsStandardInput_)
            return usage("standard input ('-') has no name for -O DIR; use -o FILE or standard output");

        // A pipeline that shows on the terminal (| less -R) is given what the terminal is; asked for a
        // form, or with no terminal at all (cron, a server), it gets the bytes of a file.
        config_.pipedToTerminal = !outputGiven && !config_.formatGiven && config_.streams.outIsPipe &&
                                  config_.streams.pipeToTerminal;
        // Its bytes could be any escape sequence, as compressors refuse to write theirs to a screen.
        const std::string_view binary = binaryOutput(config_.format);
        // With no form chosen yet the name is empty and the test passes; the form filled in for a
        // terminal further down is ansi or txt, neither of them binary.
        if (!binary.empty() && config_.toTerminal())
            return usage(std::string(binary) + " is not written to a terminal; use -o FILE");
        // Holds to the end of the function: the one later change of format fills in ansi or txt
        // where the user gave none.
        const bool png = config_.format && config_.format->mode == exporting::ExportMode::Png;
        if (config_.artFormGiven && !png) return usage("--art-form is for -f png");
        if (png && (config_.encodingGiven || config_.lineEndGiven))
            return usage("-f png writes no text: --encoding and --line-ends are not for it");
        // Art written to a terminal with no size asked for fits it: as wide as its columns and, when it
        // tells its lines, one line fewer (the shell's prompt keeps the top on the screen).
        if (config_.toTerminal() && !config_.size.any() && config_.streams.size) {
            config_.size.columns = config_.streams.size->columns;
            // A terminal of 80 columns and 24 lines gives columns 80 and rows 23. With one line or
            // none known, rows stays unset and the width alone decides.
            if (config_.streams.size->rows > 1) config_.size.rows = config_.streams.size->rows - 1;
            // Remembers that the width was not typed, so that an error about it speaks of the
            // terminal and not of --columns.
            config_.size.fitted = true;
        }
        // Comes after the terminal's size is filled in, so that --cell-aspect on its own is
        // accepted where the art is fitted to a terminal, and refused elsewhere.
        if (auto e = checkSize()) return *e;
        // Cells as the terminal draws them, unless the user said otherwise.
        if (config_.toTerminal() && !config_.size.cellAspectGiven && config_.streams.cellAspect)
            config_.size.cellAspect = *config_.streams.cellAspect;

        // The kind every picture ends with: loading gives the colour kind, each operation its own.
        ImageKind now = kLoadedKind;
        ImageKind prev = kLoadedKind;
        // The last operation whose row gives the colour kind, for the message when the form needs
        // gray. It points into config_.steps, so it does not outlast a change of that vector.
        const OperationStep* lastColour = nullptr;
        for (const Step& step : config_.steps) {
            if (const auto* o = std::get_if<OperationStep>(&step)) {
                // Crops are not OperationSteps and pass by: they leave the kind as it is.
                image_ops::recordKind(*o->op, now, prev);
                if (o->op->kind == ImageKind::Colour) lastColour = o;
            }
        }
        // Art on a terminal is art for a terminal; files and pipes keep what the desktop program writes.
        const bool terminal = config_.toTerminal();
        // Done after the chain has been followed, because the choice hangs on its last kind: a
        // colour picture brought to a gray kind by --op is shown as txt. "-f auto" is left as it
        // is.
        if (!config_.formatGiven && terminal)
            config_.format = exporting::findExportForm(now == ImageKind::Colour ? "ansi" : "txt");
        // The character form: the one chosen, or the one a PNG draws.
        const exporting::ExportForm* drawn = config_.format;
        // With -f png alone and a picture still in colour, this is the ansi form, for a gray kind
        // txt. For the other formats `drawn` is the form itself, and null when none was chosen.
        if (png)
            drawn = &exporting::exportForm(config_.artFormGiven.value_or(
                now == ImageKind::Colour ? exporting::ExportMode::Terminal : exporting::ExportMode::Text));
        // For a PNG, ansi and page tell of the art inside the drawing, not of the file. Hence the
        // tests with !png below, where only text that is really written counts.
        const bool ansi = drawn && drawn->mode == exporting::ExportMode::Terminal;
        const bool page = drawn && drawn->mode == exporting::ExportMode::StandardHtml;
        const exporting::TerminalColours colours = config_.coloursGiven.value_or(config_.streams.colours);
        const bool colourCells =
            ansi && now == ImageKind::Colour && colours != exporting::TerminalColours::None;

        // Shape-matched art: the set asked for, or for colour cells the one that looks most like the
        // picture (docs/art-quality.md); --chars asks for the standard ramp instead.
        const image_ops::SymbolSet* symbols = nullptr;
        // From here `symbols` tells the two arts apart: null is the standard ramp, anything else
        // is shape-matched art.
        if (config_.symbolsGiven) {
            symbols = &image_ops::symbolSet(*config_.symbolsGiven);
            if (config_.chars)
                return usage("--symbols and --chars cannot be used together: --chars is the standard art's");
            if (config_.widthCorrection)
                return usage("--width-correction is for the standard art, not --symbols");
            // txt and html pass by needsGray, ansi by its own test. Without a form there is
            // nothing to match for, so the message asks for one; on a terminal the form has been
            // filled in by now, and --symbols alone will do.
            if (!drawn || !(drawn->needsGray || ansi))
                return usage(drawn ? "--symbols is for -f txt, html, ansi and png, not -f " +
                                         std::string(drawn->name)
                                   : "--symbols is for -f txt, html, ansi and png: give one of them");
        } else if (colourCells && !config_.chars) {
            // Reached when --symbols was not given: colour cells in ansi, or in a PNG that draws
            // ansi, take the full set.
            symbols = &image_ops::symbolSet(image_ops::SymbolSetId::All);
        }
        // A PNG that draws html art may have a dark background, so it is let through.
        if (page && !png && config_.backgroundGiven == image_ops::Background::Dark)
            return usage("-f html is dark characters on white; --background dark is for txt, ansi and png");

        // Standard art of a colour picture (and colourless terminal art) is that of its 16-level reduction,
        // the same bytes as with --op 16 at the end.
        const bool characters =
            !symbols && drawn && (drawn->needsGray || (ansi && colours == exporting::TerminalColours::None));
        // A gray kind is left alone, as it needs no reduction. Shape art is kept out by
        // `characters`, so a colour picture reaches its matching unreduced.
        if (characters && now == ImageKind::Colour) {
            // The row "16" must stay in the operation table: without it parseStep would give an
            // error, and std::get would throw. With -f txt and no --op, the chain becomes this
            // single step.
            config_.steps.push_back(std::get<Step>(parseStep("16")));
            image_ops::recordKind(*std::get<OperationStep>(config_.steps.back()).op, now, prev);
            // push_back may have moved the steps, which would leave this pointer dangling, and the
            // picture no longer ends in colour.
            lastColour = nullptr;
        }
        // Must follow the step added above, or it would still say colour for art made in gray.
        config_.finalKind = now;

        // Asking for what ansi has anyway, utf-8 or lf, is accepted; only another value is
        // refused. For a PNG both options were turned down earlier.
        if (ansi && !png &&
            ((config_.encodingGiven && *config_.encodingGiven != exporting::TextEncoding::Utf8) ||
             (config_.lineEndGiven && *config_.lineEndGiven != exporting::LineEnd::Lf)))
            return usage("-f ansi is always UTF-8 with LF line ends");
        // A drawing's text is UTF-8 whatever it holds.
        config_.encoding = config_.encodingGiven.value_or(
            ansi || terminal || png ? exporting::TextEncoding::Utf8 : exporting::TextEncoding::ShiftJis);
        if (config_.chars) {
            const bool usesRamp = drawn && (drawn->needsGray || ansi);
            if (!usesRamp) return usage("--chars is for gray art: -f txt, html or ansi");
            // Must come after the encoding is settled, for the same string can suit utf-8 and not
            // shift_jis, which is the default for files.
            if (Status s = exporting::checkRamp(*config_.chars, config_.encoding); !s)
                return usage("--chars: " + s.error().detail);
        }

        // Takes the chosen format, not `drawn`: for a PNG the settings are those of the file, and
        // the form it draws is added below.
        auto resolved = resolveExport(config_.format, now, config_.widthCorrection, config_.fine,
                                      config_.encoding, symbols != nullptr);
        if (auto* e = std::get_if<UsageError>(&resolved)) {
            std::string message = e->message;
            // The refusal ends without a full stop so that the cause can follow: the operation
            // that last gave colour, or loading itself when there was none. toneLevels puts "--op
            // " before each name, so the advice can be typed as it stands.
            if (lastColour) {
                message +=
                    " after --op " + stepName(*lastColour) + "; add " + toneLevels("--op ") + " after it";
                if (lastColour->op->name == "gray")
                    message += " (--op gray makes the pixels grey but keeps the colour kind)";
            } else {
                message += " as loaded; add " + toneLevels("--op ");
            }
            return usage(message);
        }
        config_.exportSettings = std::get<exporting::ExportSettings>(resolved);
        exporting::ExportSettings& settings = config_.exportSettings;
        settings.lineEnd = config_.lineEndGiven.value_or(ansi || terminal || png ? exporting::LineEnd::Lf
                                                                                 : exporting::LineEnd::CrLf);
        settings.colours = colours;
        // Set only when given; otherwise the ramp that ExportSettings starts with stays.
        if (config_.chars) settings.ramp = *config_.chars;
        // `drawn` cannot be null here, as a PNG has it set above.
        if (png) settings.artForm = drawn->mode;
        settings.symbols = symbols;
        settings.dither = config_.ditherGiven.value_or(image_ops::Dither::None);
        // Monochrome art on a terminal is light on its dark background; on paper, and in a file or a
        // pipe whose reader is not known, dark on light as before. A PNG's ansi is drawn as on a terminal.
        const bool darkByDefault = png ? ansi : terminal && !page;
        // So -f png of a colour picture is dark and with --art-form txt light; txt is dark on the
        // terminal and light in a file, and html is light even on the terminal.
        settings.background = config_.backgroundGiven.value_or(darkByDefault ? image_ops::Background::Dark
                                                                             : image_ops::Background::Light);
        // Asks about the settings of the art drawn, which for a PNG is the art inside it, and so
        // waits until symbols and artForm are set. Even "--dither none" is refused for standard
        // art, since the option was given.
        if (config_.ditherGiven && !exporting::shapeMatched(exporting::drawnSettings(settings)))
            return usage("--dither is for shape-matched art (--symbols, and ansi's colour cells)");
        // The message reads symbols->name, so this relies on checkShapeSettings passing settings
        // that have no symbol set.
        if (Status s = exporting::checkShapeSettings(exporting::drawnSettings(settings)); !s)
            return usage("--symbols " + std::string(symbols->name) + ": " + s.error().detail +
                         "; add --encoding utf-8");
        const image_ops::ArtRequest art = artRequest(config_.size, config_.exportSettings);
        // With width correction a pixel takes two characters, so a width of 1 has no room for one
        // (1 < 2) while 2 is enough. A width of 0 means that none was asked for and is passed
        // over.
        if (config_.size.columns > 0 && config_.size.columns < art.charsPerPixel)
            return usage((config_.size.fitted ? "a terminal of width " : "--columns ") +
                         std::to_string(config_.size.columns) +
                         " with --width-correction is less than one pixel (each pixel is two characters)");
        // config_ is a member, which a plain return would copy; std::move hands over its strings
        // and steps instead.
        return std::move(config_);
    }

    // Looks at combinations only, as each number was checked when it was read. With --size,
    // --cell-aspect fails the second test, because an exact size leaves columns and rows at 0.
    std::optional<UsageError> checkSize() const {
        const SizeRequest& s = config_.size;
        if (s.exact && (s.columns > 0 || s.rows > 0))
            return usage("--size gives the pixels exactly; it cannot be used with --columns or --rows");
        if (s.cellAspectGiven && s.columns == 0 && s.rows == 0)
            return usage("--cell-aspect applies only with --columns or --rows");
        if (s.fast && !s.any()) return usage("--fast applies only with --columns, --rows or --size");
        return std::nullopt;
    }

    // Filled by the rows while run reads the words, completed by finish, then moved out.
    Config config_;
    // Set by the first "-" among the inputs. It serves two refusals: a second "-", and -O, which
    // needs a name to make the output's from.
    bool readsStandardInput_ = false;
};

}  // namespace

// Serves the --op row and also finish, which adds a step of its own. The step keeps a pointer to
// the operation's row but no view of `text`, so the argument may go away afterwards.
std::variant<Step, UsageError> parseStep(std::string_view text) {
    // The name, then what its row's kind of argument reads: "@30", "=3,2", "=1,2,30,40" or nothing.
    const std::string_view name = text.substr(0, text.find_first_of("@="));
    const image_ops::Operation* op = image_ops::findOperation(name);
    if (!op) return usage("--op " + std::string(text) + ": unknown operation (see --help for the list)");
    // The sign goes along with the argument: "crop=1,2,30,40" is split into "crop" and
    // "=1,2,30,40", so that parseArgument can tell '@' from '='. An operation written alone passes
    // an empty text.
    auto parsed = image_ops::parseArgument(op->argument, name, text.substr(name.size()));
    if (const auto* e = std::get_if<std::string>(&parsed))
        return usage("--op " + std::string(text) + ": " + *e);
    const image_ops::Argument& argument = std::get<image_ops::Argument>(parsed);
    // A crop becomes a step type of its own and drops the operation's row, which documentStep
    // looks up again by name.
    if (const auto* region = std::get_if<image_ops::CropRect>(&argument)) return Step{CropStep{*region}};
    // What the operation does not take stays at zero; documentStep goes by the row's kind of
    // argument and does not read those fields.
    OperationStep step{op, 0.0f, 0, {}};
    if (const auto* s = std::get_if<image_ops::StrengthArgument>(&argument)) {
        step.strength = s->value;
        step.percent = image_ops::percentOf(s->value);
    }
    if (const auto* s = std::get_if<image_ops::SizeArgument>(&argument)) step.size = s->size;
    return Step{step};
}

// A null `form` means auto. There are two ways to the settings: forms outside the dialog, and
// shape art of a colour picture, are built directly; the rest goes through the dialog's own rules.
std::variant<exporting::ExportSettings, UsageError> resolveExport(const exporting::ExportForm* form,
                                                                  ImageKind kind, bool widthCorrection,
                                                                  bool fine, exporting::TextEncoding encoding,
                                                                  bool shape) {
    // Reads form->name, so it may be called only where a form is known to be set, as both calls
    // below are.
    const auto refuse = [&] {
        return usage("-f " + std::string(form->name) + " needs a picture of " + toneLevels() +
                     " gray levels, but the picture is in colour (" + std::string(kindLabel(kind)) + ")");
    };
    // A negative saveStyle marks a form that the dialog lacks. Shape art of a colour kind comes
    // this way too, because the dialog's rules for gray forms would refuse it.
    if (form && (form->saveStyle < 0 || (shape && !isGrayKind(kind)))) {
        // A form the dialog does not offer, the converter's own: chosen by its name alone.
        if (form->needsGray && !isGrayKind(kind) && !shape) return refuse();
        exporting::ExportSettings s{form->mode, kind, widthCorrection, fine};
        s.encoding = encoding;
        return s;
    }
    // The dialog as it opens for this kind, then the clicks that choose the form; an option the dialog
    // disables for the kind cannot be chosen here either.
    exporting::SaveOptions o;
    // Both options are set before activate, so that it can settle them for the kind as it does
    // when the dialog opens.
    o.WidthR = widthCorrection;
    o.UseLayer = fine ? 1 : 0;
    o.activate(kind);
    // Without a form no style is touched, and what activate chose for the kind stands: that is
    // auto.
    if (form) {
        // Only styles with an enabling flag are tested, save style 1 and string styles 0 and 1;
        // the other values pass.
        const bool offered = (form->saveStyle != 1 || o.saveStyle1Enabled) &&
                             (form->stringStyle != 0 || o.stringStyle0Enabled) &&
                             (form->stringStyle != 1 || o.stringStyle1Enabled);
        if (!offered) return refuse();
        o.SaveStyle = form->saveStyle;
        // A negative stringStyle means that the form has no say in it, so the value from activate
        // is kept.
        if (form->stringStyle >= 0) o.StringStyle = form->stringStyle;
    }
    // Must run between the choice of styles and exportSettings, so that the options are brought in
    // line with the form before they are read.
    o.UpdateOptions(kind);
    exporting::ExportSettings s = o.exportSettings(kind);
    // exportSettings is told only the kind, so the encoding is put in by hand, as on the direct
    // way.
    s.encoding = encoding;
    return s;
}

ParseResult parseArguments(std::span<const std::string> args, int defaultJobs, const Streams& streams) {
    return Parser(defaultJobs, streams).run(args);
}

ParseResult parseArguments(int argc, const char* const* argv, int defaultJobs, const Streams& streams) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name. The strings live only for this call, so the
    // Config must hold copies, not views of them.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parseArguments(args, defaultJobs, streams);
}

// Compares the text alone and asks nothing of the file system, so a link to /dev/stdout or another
// spelling of the path counts as an ordinary file.
std::optional<int> descriptorName(std::string_view path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder)) continue;
        // "/dev/fd/1" gives 1, which finish takes for standard output. A rest that is no number
        // gives no descriptor, and the path is then treated as a file's.
        const std::optional<int> n = parseCount(path.substr(folder.size()));
        if (n) return n;
    }
    return std::nullopt;
}

document::Step documentStep(const Step& step) {
    // The table must keep a row named "crop", as the CropStep holds no pointer to one.
    if (const auto* c = std::get_if<CropStep>(&step)) return {image_ops::findOperation("crop"), *c};
    const auto& o = std::get<OperationStep>(step);
    // The row's kind of argument decides which field of the step is read; the fields it does not
    // use are left behind.
    switch (o.op->argument) {
        case image_ops::ArgumentKind::Strength:
            return {o.op, image_ops::StrengthArgument{o.strength}};
        case image_ops::ArgumentKind::Size:
            return {o.op, image_ops::SizeArgument{o.size}};
        case image_ops::ArgumentKind::None:
        case image_ops::ArgumentKind::Region:  // a region comes as a CropStep
            break;
    }
    return {o.op, image_ops::NoArgument{}};
}

// Goes through documentStep so that crops and operations alike get their argument written by
// argumentText.
std::string stepName(const Step& step) {
    const document::Step s = documentStep(step);
    return std::string(s.op->name) + image_ops::argumentText(s.argument);
}

std::vector<std::string_view> usualNames(std::span<const ValueName> names) {
    std::vector<std::string_view> usual;
    for (const ValueName& n : names)
        if (n.usual) usual.push_back(n.name);
    return usual;
}

// The words begin a sentence of finish ("a PNG is not written to a terminal"). Empty means text,
// or that no form is chosen yet.
std::string_view binaryOutput(const exporting::ExportForm* form) {
    if (!form) return {};
    if (form->mode == exporting::ExportMode::Bitmap) return "a bitmap";
    if (form->mode == exporting::ExportMode::Png) return "a PNG";
    return {};
}

std::span<const Option> allOptions() { return kOptions; }

// The name must match in full and in case, so "--job" is unknown. The pointer is into the static
// table and stays good for the whole run.
const Option* findOption(std::string_view longName) {
    for (const Option& o : kOptions)
        if (o.name == longName) return &o;
    return nullptr;
}

const Option* findOption(char letter) {
    // Rows without a short form have the letter 0; without this test a 0 would find the first of
    // them, --strict.
    if (letter == 0) return nullptr;
    for (const Option& o : kOptions)
        if (o.letter == letter) return &o;
    return nullptr;
}

std::string optionHelp(const Option& option) {
    std::string text(option.help);
    const std::pair<std::string_view, std::string> fills[] = {
        {"{values}", usualList(option.values)},
        {"{extensions}", formExtensions()},
        {"{levels}", toneLevels()},
    };
    // Replaces each mark until none is left, so a fill must not contain its own mark, or the loop
    // would not end. In the help of --encoding, "{values}" becomes "shift_jis or utf-8".
    for (const auto& [mark, fill] : fills)
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), fill);
    return text;
}

// Picks the operations by their kind of rule, so a new tone row turns up in the help and the
// errors by itself. The prefix goes before each name, not once before the list.
std::string toneLevels(std::string_view prefix) {
    std::vector<std::string> names;
    for (const image_ops::Operation& op : image_ops::allOperations())
        if (std::holds_alternative<image_ops::ToneRule>(op.rule))
            names.push_back(std::string(prefix) + std::string(op.name));
    return listed(names);
}

std::string formExtensions() {
    // Forms of one extension are named together: "html and hi-html ".html" or ".htm"".
    std::vector<std::string> groups;
    const auto forms = exporting::allExportForms();
    for (std::size_t i = 0; i < forms.size(); ++i) {
        bool seen = false;
        // A group is made at the first form with its extension. When hi-html's turn comes, html
        // with the same ".html" stands before it, so it is skipped.
        for (std::size_t j = 0; j < i; ++j) seen = seen || forms[j].extension == forms[i].extension;
        if (seen) continue;
        std::vector<std::string> names;
        // Starts at i because no earlier form has this extension; it gathers the form itself and
        // the later ones that share it.
        for (std::size_t j = i; j < forms.size(); ++j)
            if (forms[j].extension == forms[i].extension) names.emplace_back(forms[j].name);
        std::vector<std::string> extensions{"\"" + std::string(forms[i].extension) + "\""};
        // Read from the first form of the group alone, so forms that share an extension have to
        // agree on ".htm".
        if (forms[i].acceptsHtm) extensions.emplace_back("\".htm\"");
        std::string group;
        // Names are joined with "and", extensions with "or", so listed cannot serve for both.
        // Three names would give "a, b and c".
        for (std::size_t k = 0; k < names.size(); ++k)
            group += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
        groups.push_back(group + " " + listed(extensions));
    }
    std::string text;
    for (const std::string& g : groups) text += (text.empty() ? "" : ", ") + g;
    return text;
}

std::string versionText() { return std::string(kProgramName) + " " + std::string(kVersion); }

}  // namespace pixolune::cli
