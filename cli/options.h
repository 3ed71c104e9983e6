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
#include "export/export_driver.h"
#include "image_ops/crop.h"
#include "image_ops/operations.h"

namespace pixolune::cli {

// The names a value of --encoding, --line-ends or --colors may have, in any ASCII case. The usual ones
// are named in messages and offered by the shell's completion; the others are accepted as well.
template <class T>
struct ValueName {
    std::string_view name;
    T value;
    bool usual;
};
inline constexpr ValueName<exporting::TextEncoding> kEncodingNames[] = {
    {"shift_jis", exporting::TextEncoding::ShiftJis, true},
    {"shift-jis", exporting::TextEncoding::ShiftJis, false},
    {"sjis", exporting::TextEncoding::ShiftJis, false},
    {"utf-8", exporting::TextEncoding::Utf8, true},
    {"utf8", exporting::TextEncoding::Utf8, false},
};
inline constexpr ValueName<exporting::LineEnd> kLineEndNames[] = {
    {"crlf", exporting::LineEnd::CrLf, true},
    {"lf", exporting::LineEnd::Lf, true},
};
inline constexpr ValueName<exporting::TerminalColours> kColourNames[] = {
    {"24bit", exporting::TerminalColours::TrueColour, true},
    {"truecolor", exporting::TerminalColours::TrueColour, false},
    {"256", exporting::TerminalColours::Palette256, true},
    {"16", exporting::TerminalColours::Basic16, true},
    {"none", exporting::TerminalColours::None, true},
};

// The usual names of a table, in its order.
template <class T>
std::vector<std::string_view> usualNames(std::span<const ValueName<T>> names) {
    std::vector<std::string_view> usual;
    for (const ValueName<T>& n : names)
        if (n.usual) usual.push_back(n.name);
    return usual;
}

inline constexpr std::string_view kProgramName = "pixolune-convert";
// "pixolune-convert 2.00".
std::string versionText();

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
    bool strict = false;  // a picture whose data ends early fails instead of being filled
    int jobs = 1;
    bool quiet = false;
    bool help = false;     // print the help and stop; nothing else is checked
    bool version = false;  // likewise

    // The streams as the program found them; the destination's defaults follow from them.
    Streams streams;
    // Standard output shows on a terminal: text for a screen, not for a file.
    bool toTerminal() const { return toStandardOutput() && streams.outIsTerminal; }

    // Worked out from the steps: the kind every picture has at the end (loading gives the colour kind and
    // each step leaves its own), and the export settings the save dialog would hold for it.
    ImageKind finalKind = kLoadedKind;
    exporting::ExportSettings exportSettings;

    bool toStandardOutput() const { return output && *output == "-"; }
};

struct UsageError {
    std::string message;  // one line, without the program name
};

using ParseResult = std::variant<Config, UsageError>;

// `args` excludes the program name. `defaultJobs` is what -j defaults to (the number of cores). `streams`
// is what standard output and error are (by default: no terminals, as for files and pipes).
ParseResult parseArguments(std::span<const std::string> args, int defaultJobs, const Streams& streams = {});

// The same from main's arguments.
ParseResult parseArguments(int argc, const char* const* argv, int defaultJobs, const Streams& streams = {});

// Parses one OP[@STRENGTH], crop=X,Y,W,H or resize=W,H.
std::variant<Step, UsageError> parseStep(std::string_view text);

// The export settings for `form` (none: auto) on a picture of `kind`, through the save dialog's own option
// logic; a usage error when the dialog would not offer the form for that kind.
std::variant<exporting::ExportSettings, UsageError> resolveExport(const exporting::ExportForm* form,
                                                                  ImageKind kind, bool widthCorrection,
                                                                  bool fine,
                                                                  exporting::TextEncoding encoding);

// The name of a step as the user wrote it ("16", "red@30", "crop=0,0,10,10").
std::string stepName(const Step& step);

}  // namespace pixolune::cli
