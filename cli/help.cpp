#include "cli/help.h"

#include "export/export_forms.h"
#include "image_ops/operations.h"

namespace pixolune::cli {
namespace {

std::string padded(std::string_view s, std::size_t width) {
    std::string out(s);
    // The names are ASCII, so bytes are columns.
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out + " ";
}

std::string formLine(const exporting::ExportForm& f) {
    std::string line = padded(f.name, 8) + std::string(f.help);
    if (f.needsGray) line += " (*)";
    return line;
}

// The help line with the window's command: "shade toward the top left corner (陰影: 左上)".
std::string operationText(const image_ops::Operation& op) {
    const image_ops::ControlArrayInfo& array = image_ops::controlArrayInfo(op.array);
    const std::string menu = (array.inSubMenu && !array.title.empty()
                                  ? std::string(image_ops::withoutAccessKey(array.title)) + ": "
                                  : std::string()) +
                             std::string(image_ops::withoutAccessKey(op.menuText));
    std::string text = std::string(op.help) + " (" + menu + ")";
    if (op.readsStrength) text += "; reads STRENGTH";
    return text;
}

// A roff text with its hyphens and backslashes escaped.
std::string roff(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '-' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string helpText() {
    std::string forms;
    const std::string indent(25, ' ');
    bool first = true;
    for (const exporting::ExportForm& f : exporting::allExportForms()) {
        forms += (first ? "  -f, --format F         " : indent) + formLine(f) + "\n";
        first = false;
    }
    forms += indent + padded("auto", 8) + "html for a gray kind, hi-html for colour\n";

    std::string operations;
    for (const image_ops::Operation& op : image_ops::allOperations())
        operations += "    " +
                      padded(op.resizes() ? std::string(op.name) + "=W,H" : std::string(op.name), 12) +
                      operationText(op) + "\n";

    return R"(Usage: pixolune-convert [OPTIONS] INPUT [INPUT...]

Turns BMP, JPEG, GIF and PNG pictures into character art (or a bitmap) with the operations and export
forms of the Pixolune desktop program. For a picture of at most 300 x 300 pixels the output is byte for
byte what the desktop program writes for the same operations and settings. With one INPUT and neither
-o nor -O the art goes to standard output. Values that name things are taken in any case.

Input:
  INPUT                  a BMP, JPEG, GIF or PNG picture, known by its content; "-" reads one picture
                         from standard input (a file named "-" is "./-" or follows "--")
  --strict               a picture whose data ends early fails (exit status 1, nothing written);
                         without it, it is converted with the rest filled, and standard error says so

Size (the picture is resized right after loading, before the first --op; it may enlarge):
  --columns N            the art is N characters wide: N pixels for txt and html, N/2 with
                         --width-correction (each pixel is two characters), N for hi-html and bmp
  --rows N               the art is N lines tall (N pixel rows, 2N for ansi's colour cells); with
                         --columns, the art fits inside both, keeping the picture's proportions
  --cell-aspect R        a character cell's height over its width (default 2), which the height for
                         --columns (and the width for --rows) allows for in txt and html; hi-html and
                         bmp pixels are square
  --size WxH             exactly W x H pixels, proportions not kept (not with --columns or --rows)
  --fast                 approximate: a JPEG at least twice the size asked for is first decoded at
                         1/2, 1/4 or 1/8 of its size (about twice as fast, but not the exact pixels)
  Each output pixel is the mean of the source pixels it covers, rounded half to even. A size beyond
  the picture limit fails for that input only (exit status 1). Art written to a terminal with none
  of these fits the terminal: as wide as its columns, and no taller than its lines when the whole
  picture can fit; files and pipes keep one character per pixel.

Format:
)" + forms +
           R"(                         Default: auto for files and pipes; on a terminal, ansi for colour and
                         txt for a gray kind. (*) A colour picture is reduced to 16 levels first, the
                         same bytes as --op 16 at the end of the chain.
  --chars STRING         the characters of gray art in txt, html and ansi, dark to light: gray g takes
                         character g*n/256 of the n; beyond ASCII where the encoding has them
  --colors C             ansi's colours: 24bit, 256, 16 or none (the characters of txt); the default
                         is 24bit when COLORTERM is truecolor or 24bit, else 256
  --width-correction     a blank after every character (横幅修正; txt, html and gray ansi)
  --fine                 1-point squares (超緻密) instead of 4-point (標準) in hi-html

Output:
  -o, --output FILE      the output file; only with exactly one INPUT. "-" writes to standard output.
                         The format's extension is appended unless FILE already ends in it
                         (bmp ".bmp", txt ".txt", html and hi-html ".html" or ".htm", ansi ".ans").
                         An existing FIFO or device (/dev/null) is written into as it is.
  --encoding E           shift_jis or utf-8. Default: utf-8 on a terminal, else shift_jis, as the
                         desktop program writes; ansi is always utf-8
  --line-ends L          crlf or lf. Default: lf on a terminal, else crlf; ansi is always lf
  -q, --quiet            no progress bar and no word on damaged pictures (the bar is drawn on standard
                         error when it is a terminal that does not show the art)

Batch:
  -O, --output-dir DIR   writes DIR/<input name without its last extension> plus the format's
                         extension for every INPUT. DIR must exist.
  -j, --jobs N           convert up to N inputs at once (default: the number of cores)

Operations, applied in the order given, each as the desktop command of the same name:
  --op OP[@STRENGTH]     one operation; repeat --op for a chain
)" + operations +
           R"(    crop=X,Y,W,H  keep the W x H region at (X, Y) of the picture as it is at that point (切り抜き);
                  the kind is kept
  STRENGTH is 10, 20, 30, 40 or 50 (percent, default 20), for the filters, brightness and shading
  only. The filters, brightness, shading, gray and negative leave the colour kind (カラー画像).

  A crop with zero width or height is refused before anything is converted (exit status 2). A crop
  that does not lie inside a picture fails for that input only (exit status 1); the region must lie
  wholly inside the picture at that point of the chain.

Other:
  -h, --help             this help
  -V, --version          the version

Exit status: 0 all inputs converted; 1 at least one input failed (each failure is reported on
standard error with the file name and the reason; the others are still converted, and no partial
output is left behind); 2 usage error, nothing written (an output that is one of the inputs is one).
Outputs are written to a temporary file and renamed into place, so an existing file is never replaced
by half a file; SIGINT and SIGTERM end a run within a second and remove its temporary files.

Examples:
  pixolune-convert photo.jpg                                shows the photo in the terminal
  pixolune-convert --op 16 -f txt -o cat photo.jpg          writes cat.txt
  pixolune-convert --chars ' .:-=+*#%@' -f txt photo.png    gray art of one's own characters
  pixolune-convert --op red@30 --op shade-br -o - photo.jpg > page.html
  pixolune-convert --op crop=0,0,300,200 --op 4 --width-correction -O out/ *.jpg
  pixolune-convert --op rotate-cw -f hi-html --fine -j 4 -O pages/ shots/*.bmp
  pixolune-convert --columns 100 --op 16 -f txt -o - photo.jpg      100 columns on the terminal
)";
}

std::string manualFormsAndOperations() {
    std::string m =
        ".\\\" forms and operations: begin (made from the tables; see tests/cli/manual_test.cpp)\n";
    m += ".TP\n\\fB\\-f\\fR, \\fB\\-\\-format\\fR \\fIF\\fR\nOne of:\n.RS\n";
    for (const exporting::ExportForm& f : exporting::allExportForms()) {
        m += ".TP\n\\fB" + roff(f.name) + "\\fR\n" + roff(f.help);
        if (f.needsGray) m += " (a colour picture is reduced to 16 levels first, as by \\fB\\-\\-op 16\\fR)";
        m += ".\n";
    }
    m += ".TP\n\\fBauto\\fR\n\\fBhtml\\fR for a gray kind, \\fBhi\\-html\\fR for colour.\n.RE\n"
         "The default is \\fBauto\\fR for files and pipes; on a terminal, \\fBansi\\fR for colour and "
         "\\fBtxt\\fR "
         "for a gray kind.\n";
    m +=
        ".TP\n\\fB\\-\\-op\\fR \\fIOP\\fR[\\fB@\\fR\\fISTRENGTH\\fR]\n"
        "One operation; repeat for a chain. \\fISTRENGTH\\fR is 10, 20, 30, 40 or 50 (percent, default 20).\n"
        ".RS\n";
    for (const image_ops::Operation& op : image_ops::allOperations())
        m += ".TP\n\\fB" + roff(op.name) + (op.resizes() ? "=\\fR\\fIW\\fR,\\fIH\\fR\n" : "\\fR\n") +
             roff(operationText(op)) + ".\n";
    m +=
        ".TP\n\\fBcrop=\\fR\\fIX\\fR,\\fIY\\fR,\\fIW\\fR,\\fIH\\fR\n"
        "Keep the \\fIW\\fR \\(mu \\fIH\\fR region at (\\fIX\\fR, \\fIY\\fR) of the picture as it is at that "
        "point; the kind is kept. A crop of zero width or height is a usage error; one that does not lie "
        "inside a picture fails for that input only.\n.RE\n";
    m += ".\\\" forms and operations: end\n";
    return m;
}

}  // namespace pixolune::cli
