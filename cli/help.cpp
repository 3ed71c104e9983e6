/*
 * Builds the help text and the option part of the manual as strings from the same option, form and
 * operation tables, so the two agree on what exists and in what order. Both walk the groups in
 * turn, pick out the options of each, split an option's text into paragraphs and put any list of
 * values or operations after the first one. They part only in the last step: the help wraps plain
 * text to a display width, while the manual escapes it and adds roff requests. No state is kept
 * between calls.
 */
#include "cli/help.h"

#include <algorithm>
#include <vector>

#include "cli/options.h"
#include "export/export_forms.h"
#include "image_ops/arguments.h"
#include "image_ops/operations.h"

namespace pixolune::cli {
namespace {

// How each group is introduced, in the help and the manual alike.
struct GroupText {
    HelpGroup group;
    std::string_view title;
    std::string_view about;  // the help's title in parentheses; the manual's first paragraph
    std::string_view note;   // after the group's options
};

// The order here is the order of the sections in the help and the manual. Options are printed only
// under a group listed here, so a new HelpGroup needs a row or its options appear in neither text.
constexpr GroupText kGroups[] = {
    {HelpGroup::Input, "Input", "", ""},
    {HelpGroup::Size, "Size",
     "the picture is resized right after loading, before the first --op; it may enlarge",
     "Each output pixel is the mean of the source pixels it covers, rounded half to even. A size beyond the "
     "picture limit fails for that input only (exit status 1). Art written to a terminal with none of these "
     "fits the terminal: as wide as its columns, and no taller than its lines when the whole picture can "
     "fit; files and pipes keep one character per pixel."},
    {HelpGroup::Format, "Format", "", ""},
    {HelpGroup::Output, "Output", "", ""},
    {HelpGroup::Batch, "Batch", "", ""},
    {HelpGroup::Operations, "Operations",
     "applied in the order given, each as the desktop command of the same name", ""},
    {HelpGroup::Other, "Other", "", ""},
};

// The input is no option, but it leads the Input group.
constexpr std::string_view kInputLabel = "INPUT";
// Left without a full stop, since sentence() adds one for the manual and the help prints the text
// as it stands.
constexpr std::string_view kInputText =
    "a BMP, JPEG, GIF or PNG picture, known by its content; \"-\" reads one picture from standard input "
    "(a file named \"-\" is \"./-\" or follows \"--\")";

// A line of the help or the manual's lists: a name and its text.
struct Entry {
    std::string name;
    std::string text;
};

// The help line with the window's command: "shade toward the top left corner (陰影: 左上)".
std::string operationText(const image_ops::Operation& op) {
    // The submenu's title goes before the command only when the operation's array sits in a
    // submenu and has a title; otherwise the parentheses hold the command's own menu text alone.
    const image_ops::ControlArrayInfo& array = image_ops::controlArrayInfo(op.array);
    const std::string menu = (array.inSubMenu && !array.title.empty()
                                  ? std::string(image_ops::withoutAccessKey(array.title)) + ": "
                                  : std::string()) +
                             std::string(image_ops::withoutAccessKey(op.menuText));
    std::string text = std::string(op.help) + " (" + menu + ")";
    if (op.readsStrength) text += "; reads STRENGTH";
    return text;
}

// Forms marked "(*)" are those with needsGray set. "auto" is added by hand after the table's rows,
// so its text must be changed here if the choice it describes changes.
std::vector<Entry> formEntries() {
    std::vector<Entry> entries;
    for (const exporting::ExportForm& f : exporting::allExportForms())
        entries.push_back({std::string(f.name), std::string(f.help) + (f.needsGray ? " (*)" : "")});
    entries.push_back({"auto", "html for a gray kind, hi-html for colour"});
    return entries;
}

// The name with what it must be given ("resize=W,H"); a value that may be left out (the strength) is
// told in the notes below the list.
std::string listedName(const image_ops::Operation& op) {
    // The syntax is joined to the name with nothing between, so it has to bring its own "=".
    const image_ops::ArgumentKindInfo& argument = image_ops::argumentKindInfo(op.argument);
    return std::string(op.name) + (argument.optional ? "" : std::string(argument.syntax));
}

std::vector<Entry> operationEntries() {
    std::vector<Entry> entries;
    for (const image_ops::Operation& op : image_ops::allOperations())
        entries.push_back({listedName(op), operationText(op)});
    return entries;
}

// What follows the operations: the kinds they leave, then what each kind of argument takes.
std::vector<std::string> operationNotes() {
    // The fixed note comes first, then one for each argument kind whose help is not empty, in the
    // table's order.
    std::vector<std::string> notes = {
        "The filters, brightness, shading, gray and negative leave the colour kind (カラー画像)."};
    for (const image_ops::ArgumentKindInfo& kind : image_ops::allArgumentKinds())
        if (std::string help = image_ops::argumentHelp(kind.kind); !help.empty())
            notes.push_back(std::move(help));
    return notes;
}

// The entries printed under an option, taken from the form or operation table or from the option's
// own values. A value is listed only when it is marked usual and has a help text. An empty result
// means there is no list, which manualOptions tests for.
std::vector<Entry> listOf(const Option& option) {
    if (option.argument == ArgumentKind::Form) return formEntries();
    if (option.argument == ArgumentKind::Step) return operationEntries();
    // Values that say what they are (the symbol sets) are listed as the forms are.
    std::vector<Entry> entries;
    for (const ValueName& v : option.values)
        if (v.usual && !v.help.empty()) entries.push_back({std::string(v.name), std::string(v.help)});
    return entries;
}

// Splits at newlines: "a\nb" gives "a" and "b". At least one element comes back, even for an empty
// text, so callers may read parts[0] unchecked. The views point into the caller's text, which must
// outlive them; that is why callers keep optionHelp's result in a variable of its own.
std::vector<std::string_view> paragraphs(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// --- the help

// `text` wrapped at words: its first line after `lead` (starting at column `indent` when the lead leaves
// room, else on a line of its own), the others indented to `hang`; no line wider than `width` unless a
// single word is.
std::string wrapped(std::string_view lead, std::string_view text, std::size_t indent, std::size_t width,
                    std::size_t hang = std::string_view::npos) {
    if (hang == std::string_view::npos) hang = indent;
    std::string out(lead);
    std::size_t at = displayWidth(lead);
    // One space must remain between the lead and the text. With indent 25, a lead 24 columns wide
    // keeps the text on its line, and one of 25 columns sends it to the next.
    if (!lead.empty() && at + 1 > indent) {
        out += '\n';
        at = 0;
    }
    bool lineEmpty = true;
    // Runs of spaces collapse to one, because the empty words between them are skipped. When start
    // equals the text's size the word is empty too, so that last round adds nothing.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const std::size_t w = displayWidth(word);
        // The 1 is the space before the word. At width 10 with 3 columns used, a word of 6 still
        // fits and one of 7 moves down. The first word of a line is not tested, so an overlong
        // word is put down whole instead of wrapping forever.
        if (!lineEmpty && at + 1 + w > width) {
            out += '\n';
            at = 0;
            lineEmpty = true;
            // From the first wrap on, the hanging indent replaces the starting one.
            indent = hang;
        }
        if (lineEmpty) {
            // On the first line this pads from the end of the lead to the text's column; on later
            // lines at is 0 and the whole indent is written.
            if (at < indent) out.append(indent - at, ' ');
            at = std::max(at, indent);
        } else {
            out += ' ';
            ++at;
        }
        out += word;
        at += w;
        lineEmpty = false;
    }
    return out + "\n";
}

// Gives "-x, --name LABEL", without the first part when there is no letter and without the last
// when the label is empty.
std::string optionLabel(const Option& o) {
    std::string label = o.letter ? std::string("-") + o.letter + ", --" : std::string("--");
    label += std::string(o.name);
    if (!o.label.empty()) label += " " + std::string(o.label);
    return label;
}

// A command as the shell takes it: broken at words with a backslash where it is wider than the help.
std::string commandLines(std::string_view command, std::size_t indent, std::size_t width) {
    std::string out(indent, ' ');
    std::size_t at = indent;
    for (std::size_t start = 0; start < command.size();) {
        std::size_t end = command.find(' ', start);
        if (end == std::string_view::npos) end = command.size();
        const std::string_view word = command.substr(start, end - start);
        // True only before the first word: after it at has grown past indent, and a continued line
        // starts at indent + 4.
        const bool first = at == indent;
        // The 2 keeps room for the " \" that a break after this word would add. At width 40 with
        // 30 columns used, a word of 7 stays and one of 8 goes to the next line.
        if (!first && at + 1 + word.size() + 2 > width) {
            out += " \\\n" + std::string(indent + 4, ' ');
            at = indent + 4;
        } else if (!first) {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        start = end + 1;
    }
    return out + "\n";
}

struct Example {
    std::string_view command;
    std::string_view what;  // empty when the command says it
};

// Printed by helpText alone, in this order; manualOptions does not use them.
constexpr Example kExamples[] = {
    {"pixolune-convert photo.jpg", "shows the photo in the terminal"},
    {"pixolune-convert --op 16 -f txt -o cat photo.jpg", "writes cat.txt"},
    {"pixolune-convert --chars ' .:-=+*#%@' -f txt photo.png", "gray art of one's own characters"},
    {"pixolune-convert --op red@30 --op shade-br -o - photo.jpg > page.html", ""},
    {"pixolune-convert --op crop=0,0,300,200 --op 4 --width-correction -O out/ *.jpg", ""},
    {"pixolune-convert --op rotate-cw -f hi-html --fine -j 4 -O pages/ shots/*.bmp",
     "makes pages/ if need be"},
    {"pixolune-convert --columns 100 --op 16 -f txt -o - photo.jpg", "100 columns on the terminal"},
    {"pixolune-convert -f txt --symbols ascii --columns 80 -o art photo.jpg",
     "shape-matched ASCII art in art.txt"},
    {"pixolune-convert -f png --columns 120 -o shared photo.jpg", "the terminal art as a picture"},
};

// --- the manual

// A roff text with its hyphens and backslashes escaped.
std::string roff(std::string_view s) {
    // A backslash would start a roff escape, and a bare hyphen may be typeset as a typographic one
    // that cannot be pasted into a shell. "hi-html" becomes "hi\-html".
    std::string out;
    for (char c : s) {
        if (c == '-' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string manualLabel(const Option& o) {
    // The font changes (\fB bold, \fI italic, \fR roman) are added outside roff(), which would
    // escape their backslashes and print them as text.
    std::string label;
    if (o.letter) label += "\\fB\\-" + std::string(1, o.letter) + "\\fR, ";
    label += "\\fB\\-\\-" + roff(o.name) + "\\fR";
    if (!o.label.empty()) label += " \\fI" + roff(o.label) + "\\fR";
    return label;
}

// A paragraph of the manual: the help's text with a full stop (and a capital when it stands alone).
std::string sentence(std::string_view text, bool capital = false) {
    // A text already ending in "." or ":" gets no full stop, and an empty one stays empty. Only an
    // ASCII small letter is made a capital. Escaping comes last, so the text passed in must be
    // plain, without roff markup.
    std::string s(text);
    if (capital && !s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    if (!s.empty() && s.back() != '.' && s.back() != ':') s += '.';
    return roff(s);
}

}  // namespace

// Counts terminal columns by decoding the text as UTF-8, which it takes to be well formed; the
// byte count would be wrong for Japanese, where a character of three bytes fills two columns.
std::size_t displayWidth(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For
        // 陰, E9 99 B0, it leaves 9, and the two following bytes make that 0x259 and then 0x9670, a
        // wide character.
        char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
        // The second test stops at the end of the text, so a sequence cut short is not read past
        // it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // Hangul, the CJK blocks, full-width forms: the wide characters of the help's Japanese words.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        columns += wide ? 2 : 1;
    }
    return columns;
}

// Zero or less stands for an unknown width and gives the full kHelpWidth; other values are held
// between 40 and kHelpWidth.
int helpWidth(int columns) {
    if (columns <= 0) return kHelpWidth;
    return std::clamp(columns, 40, kHelpWidth);
}

std::string helpText(int width) {
    // The lower bound is applied before the cast, as a negative width would turn into a huge
    // unsigned one.
    const auto w = static_cast<std::size_t>(std::max(width, 40));
    // The options' texts start at one column; on a narrow terminal, below the option itself.
    const std::size_t column = w >= 72 ? 25 : 8;
    // The hang of 7 puts continued lines under the program's name, just after "Usage: ".
    std::string help = wrapped("", "Usage: pixolune-convert [OPTIONS] INPUT [INPUT...]", 0, w, 7) + "\n";
    help +=
        wrapped("",
                "Turns BMP, JPEG, GIF and PNG pictures into character art (or a bitmap) with the operations "
                "and export forms of the Pixolune desktop program. For a picture of at most 300 x 300 pixels "
                "the output is byte for byte what the desktop program writes for the same operations and "
                "settings. With one INPUT and neither -o nor -O the art goes to standard output. Values that "
                "name things are taken in any case.",
                0, w);
    for (const GroupText& g : kGroups) {
        help += "\n" + wrapped("",
                               std::string(g.title) +
                                   (g.about.empty() ? "" : " (" + std::string(g.about) + ")") + ":",
                               0, w, 2);
        if (g.group == HelpGroup::Input)
            help += wrapped("  " + std::string(kInputLabel), kInputText, column, w);
        // The whole table is scanned for each group, so options keep their table order within a
        // group and need not be sorted by group.
        for (const Option& o : allOptions()) {
            if (o.group != g.group) continue;
            const std::string text = optionHelp(o);
            const std::vector<std::string_view> parts = paragraphs(text);
            help += wrapped("  " + optionLabel(o), parts[0], column, w);
            const std::vector<Entry> list = listOf(o);
            // Forms beside their option's text; operations, being many, nearer the margin.
            const std::size_t listIndent = o.argument == ArgumentKind::Step ? 4 : column;
            std::size_t nameWidth = 0;
            for (const Entry& e : list) nameWidth = std::max(nameWidth, e.name.size());
            // The cap keeps one long name from pushing every text to the right. With listIndent 4
            // the texts start at column 17 at most; a name of 12 characters still fits before
            // that, and for one of 13 wrapped() puts the text on the next line.
            nameWidth = std::min<std::size_t>(nameWidth, 12);
            for (const Entry& e : list) {
                std::string lead = std::string(listIndent, ' ') + e.name;
                help += wrapped(lead, e.text, listIndent + nameWidth + 1, w);
            }
            // Later paragraphs come after the list, so an option's text may refer back to it.
            for (std::size_t i = 1; i < parts.size(); ++i) help += wrapped("", parts[i], column, w);
            if (o.argument == ArgumentKind::Step)
                for (const std::string& note : operationNotes()) help += wrapped("", note, 2, w);
        }
        if (!g.note.empty()) help += wrapped("", g.note, 2, w);
    }
    help += "\n";
    help +=
        wrapped("",
                "Exit status: 0 all inputs converted; 1 at least one input failed (each failure is reported "
                "on standard error with the file name and the reason; the others are still converted, and "
                "no partial output is left behind); 2 usage error, nothing written (an output that is one of "
                "the inputs is one). Outputs are written to a temporary file and renamed into place, so an "
                "existing file is never replaced by half a file; SIGINT and SIGTERM end a run within a "
                "second and remove its temporary files.",
                0, w);
    help += "\nExamples:\n";
    for (const Example& e : kExamples) {
        help += commandLines(e.command, 2, w);
        if (!e.what.empty()) help += wrapped("", e.what, 6, w);
    }
    return help;
}

// Follows the same order as helpText: option, first paragraph, list, later paragraphs, operation
// notes, group note. A change of order in one has to be made in the other to keep them alike.
std::string manualOptions() {
    std::string m = ".\\\" options: begin (made from the tables; see tests/cli/manual_test.cpp)\n";
    for (const GroupText& g : kGroups) {
        m += ".SS " + std::string(g.title) + "\n";
        if (!g.about.empty()) m += sentence(g.about, true) + "\n";
        if (g.group == HelpGroup::Input)
            m += ".TP\n\\fI" + std::string(kInputLabel) + "\\fR\n" + sentence(kInputText) + "\n";
        for (const Option& o : allOptions()) {
            if (o.group != g.group) continue;
            const std::string text = optionHelp(o);
            const std::vector<std::string_view> parts = paragraphs(text);
            m += ".TP\n" + manualLabel(o) + "\n" + sentence(parts[0]) + "\n";
            if (const std::vector<Entry> list = listOf(o); !list.empty()) {
                // .RS and .RE set the list in under its option. They must stay paired, or what
                // follows would be indented too.
                m += ".RS\n";
                for (const Entry& e : list)
                    m += ".TP\n\\fB" + roff(e.name) + "\\fR\n" + sentence(e.text) + "\n";
                m += ".RE\n";
            }
            // .IP without a tag keeps the paragraph at the indent of the option's text, so it
            // still reads as part of that option.
            for (std::size_t i = 1; i < parts.size(); ++i) m += ".IP\n" + sentence(parts[i]) + "\n";
            if (o.argument == ArgumentKind::Step)
                for (const std::string& note : operationNotes()) m += ".IP\n" + sentence(note) + "\n";
        }
        // .PP returns to the margin, so the note belongs to the group and not to its last option.
        if (!g.note.empty()) m += ".PP\n" + sentence(g.note) + "\n";
    }
    m += ".\\\" options: end\n";
    return m;
}

}  // namespace pixolune::cli
