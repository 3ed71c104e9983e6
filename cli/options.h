// The command line of pixolune-convert as a value: parseArguments turns argv into a Config or a usage
// error without touching the file system, so every rule of the interface is testable on its own.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/sizing.h"
#include "cli/terminal.h"
#include "document/working_picture.h"
#include "export/export_driver.h"
#include "image_ops/cell_matcher.h"
#include "image_ops/crop.h"
#include "image_ops/operations.h"

namespace pixolune::cli {

// A name a value of an option may have, in any ASCII case. The usual ones are named in messages and
// offered by the shell's completion; the others are accepted as well.
struct ValueName {
    std::string_view name;
    int value;  // the option's own enumeration, as a number
    bool usual;
    std::string_view help = {};  // for a usual name: its line in the help's list below the option
};

// The usual names of a list, in its order.
std::vector<std::string_view> usualNames(std::span<const ValueName> names);

inline constexpr std::string_view kProgramName = "pixolune-convert";
// "pixolune-convert 2.00".
std::string versionText();

struct UsageError {
    std::string message;  // one line, without the program name
};

// One --op: an entry of the operation table with the strength it reads (0 for those that read none).
struct OperationStep {
    const image_ops::Operation* op = nullptr;
    float strength = 0.0f;
    int percent = 0;            // as given, for messages; 0 when the operation reads no strength
    image_ops::PixelSize size;  // --op resize=W,H: the size it makes; 0 x 0 for the others
};

// --op crop=X,Y,W,H: keep the W × H region at (X, Y) of the picture as it is at that point.
using CropStep = image_ops::CropRect;

using Step = std::variant<OperationStep, CropStep>;

// A step as the working picture takes it: its row of the operation table and its argument.
document::Step documentStep(const Step& step);

// The input name that reads standard input.
inline constexpr std::string_view kStandardInput = "-";

struct Config {
    std::vector<std::string> inputs;                // "-" is standard input
    std::optional<std::string> output;              // -o, exactly one input; "-" is standard output
    std::optional<std::string> outputDir;           // -O
    const exporting::ExportForm* format = nullptr;  // -f; none for auto
    bool formatGiven = false;                       // -f, auto included
    std::vector<Step> steps;
    SizeRequest size;  // --columns, --rows, --size, --cell-aspect: the resize right after loading
    bool widthCorrection = false;
    bool fine = false;
    // What the destination decides unless given: UTF-8 and LF on a terminal, Shift_JIS and CR LF else.
    exporting::TextEncoding encoding = exporting::TextEncoding::ShiftJis;
    std::optional<exporting::TextEncoding> encodingGiven;
    std::optional<exporting::LineEnd> lineEndGiven;
    std::optional<exporting::TerminalColours> coloursGiven;  // --colors; else COLORTERM decides
    std::optional<std::string> chars;                        // --chars, UTF-8, dark to light
    std::optional<image_ops::SymbolSetId> symbolsGiven;      // --symbols
    std::optional<image_ops::Background> backgroundGiven;    // --background
    std::optional<image_ops::Dither> ditherGiven;            // --dither
    std::optional<exporting::ExportMode> artFormGiven;       // --art-form
    bool strict = false;  // a picture whose data ends early fails instead of being filled
    int jobs = 1;
    bool quiet = false;
    bool help = false;     // print the help and stop; nothing else is checked
    bool version = false;  // likewise

    // The streams as the program found them; the destination's defaults follow from them.
    Streams streams;
    // With none of -o, -O and -f, standard output is a pipe whose art shows on the controlling terminal.
    bool pipedToTerminal = false;
    // Standard output shows on a terminal: text for a screen, not for a file.
    bool toTerminal() const { return toStandardOutput() && (streams.outIsTerminal || pipedToTerminal); }

    // Worked out from the steps: the kind every picture has at the end (loading gives the colour kind and
    // each step leaves its own), and the export settings the save dialog would hold for it.
    ImageKind finalKind = kLoadedKind;
    exporting::ExportSettings exportSettings;

    bool toStandardOutput() const { return output && *output == "-"; }
};

// "a bitmap" or "a PNG" for the forms whose bytes are no text (never written to a terminal); empty for
// the others.
std::string_view binaryOutput(const exporting::ExportForm* form);

// What an option's argument is. The parser takes a value for every kind but None, the completion offers
// what the kind names, and the help shows the row's label for it.
enum class ArgumentKind {
    None,    // a flag
    File,    // a file name, kept as given; completed as files
    Folder,  // a folder name, kept as given; completed as folders
    Text,    // the user's own text, kept as given
    Name,    // one of the row's value names, in any ASCII case
    Form,    // an export form of the table or "auto", in any ASCII case
    Step,    // an operation of the table, crop=X,Y,W,H or resize=W,H, in any ASCII case
    Number,  // a number or a size in the row's own syntax
};

// Where the help and the manual list an option, in this order.
enum class HelpGroup { Input, Size, Format, Output, Batch, Operations, Other };

// An option's argument as the parser hands it to the row.
struct GivenValue {
    std::string_view shown;             // the option as written: "-o", "--output"
    std::string_view text;              // the value as given
    std::string_view value;             // the same in lower case, except for a File, Folder or Text
    std::span<const ValueName> values;  // the row's
};

// One row of the converter's options: the parser, the help, the manual and the completion read it, so an
// option is one row (and the field of Config that it sets).
struct Option {
    std::string_view name;  // long, without "--": "output"
    char letter;            // short: 'o'; 0 for none
    ArgumentKind argument;
    std::string_view label;             // the help's word for the value: "FILE"; empty for a flag
    std::span<const ValueName> values;  // ArgumentKind::Name
    HelpGroup group;
    // For the help and the manual. Paragraphs are split by "\n": the first stands beside the option, the
    // list of forms or operations (ArgumentKind::Form, Step) follows it, the others follow that.
    // "{values}" stands for the usual value names, "{extensions}" for the export forms' extensions and
    // "{levels}" for the tone reductions' levels.
    std::string_view help;
    // Records the option; a usage error otherwise.
    std::optional<UsageError> (*apply)(Config& config, const GivenValue& given);

    bool takesValue() const { return argument != ArgumentKind::None; }
};

// Every option, in the order of the help.
std::span<const Option> allOptions();
// nullptr when there is no such option.
const Option* findOption(std::string_view longName);
const Option* findOption(char letter);

// The help text of a row with its stand-ins filled in.
std::string optionHelp(const Option& option);

// "2, 4, 8 or 16": the levels of the tone reductions of the operation table; with `prefix` "--op ", "--op
// 2, --op 4, --op 8 or --op 16".
std::string toneLevels(std::string_view prefix = {});

// "bmp ".bmp", txt ".txt", html and hi-html ".html" or ".htm", ansi ".ans"": the forms by extension.
std::string formExtensions();

using ParseResult = std::variant<Config, UsageError>;

// `args` excludes the program name. `defaultJobs` is what -j defaults to (the number of cores). `streams`
// is what standard output and error are (by default: no terminals, as for files and pipes).
ParseResult parseArguments(std::span<const std::string> args, int defaultJobs, const Streams& streams = {});

// The same from main's arguments.
ParseResult parseArguments(int argc, const char* const* argv, int defaultJobs, const Streams& streams = {});

// Parses one OP[@STRENGTH], crop=X,Y,W,H or resize=W,H.
std::variant<Step, UsageError> parseStep(std::string_view text);

// The export settings for `form` (none: auto) on a picture of `kind`, through the save dialog's own option
// logic; a usage error when the dialog would not offer the form for that kind. Shape-matched art
// (`shape`) reads any kind, so txt and html are chosen by their names then.
std::variant<exporting::ExportSettings, UsageError> resolveExport(const exporting::ExportForm* form,
                                                                  ImageKind kind, bool widthCorrection,
                                                                  bool fine, exporting::TextEncoding encoding,
                                                                  bool shape = false);

// The descriptor an output name stands for: /dev/stdin, /dev/stdout and /dev/stderr, /dev/fd/N and
// /proc/self/fd/N; empty for any other name.
std::optional<int> descriptorName(std::string_view path);

// The name of a step as the user wrote it ("16", "red@30", "crop=0,0,10,10").
std::string stepName(const Step& step);

}  // namespace pixolune::cli
