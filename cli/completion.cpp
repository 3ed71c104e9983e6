#include "cli/completion.h"

#include <array>

#include "cli/options.h"
#include "export/export_forms.h"
#include "image_ops/operations.h"
#include "image_ops/strength.h"

namespace pixolune::cli {
namespace {

constexpr std::array<CompletedOption, 28> kOptions = {{
    {"-o", true},
    {"--output", true},
    {"-O", true},
    {"--output-dir", true},
    {"-f", true},
    {"--format", true},
    {"--op", true},
    {"--chars", true},
    {"--colors", true},
    {"--encoding", true},
    {"--line-ends", true},
    {"-j", true},
    {"--jobs", true},
    {"--width-correction", false},
    {"--fine", false},
    {"--strict", false},
    {"-q", false},
    {"--quiet", false},
    {"-h", false},
    {"--help", false},
    {"-V", false},
    {"--version", false},
    {"--", false},
    {"--columns", true},
    {"--rows", true},
    {"--size", true},
    {"--cell-aspect", true},
    {"--fast", false},
}};

std::string words(std::span<const std::string_view> list) {
    std::string out;
    for (std::string_view w : list) out += (out.empty() ? "" : " ") + std::string(w);
    return out;
}

}  // namespace

std::span<const CompletedOption> completedOptions() { return kOptions; }

std::string bashCompletion() {
    std::string forms = "auto";
    for (const exporting::ExportForm& f : exporting::allExportForms()) forms += " " + std::string(f.name);
    std::string operations = "crop= resize=";
    for (const image_ops::Operation& op : image_ops::allOperations()) {
        if (op.resizes()) continue;  // resize=W,H
        operations += " " + std::string(op.name);
        if (!op.readsStrength) continue;
        for (std::size_t i = 0; i < image_ops::DensityTable.size(); ++i)
            operations += " " + std::string(op.name) + "@" + std::to_string((i + 1) * 10);
    }
    std::string options;
    for (const CompletedOption& o : completedOptions())
        options += (options.empty() ? "" : " ") + std::string(o.name);

    return "# bash completion for pixolune-convert, written by its build from the program's tables.\n"
           "_pixolune_convert() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    # --name=value arrives as three words: --name, =, value.\n"
           "    if [[ $cur == = ]]; then prev=${COMP_WORDS[COMP_CWORD-1]}; cur=\n"
           "    elif [[ $prev == = ]]; then prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
           "    case $prev in\n"
           "        -f|--format) COMPREPLY=($(compgen -W \"" +
           forms +
           "\" -- \"$cur\")); return ;;\n"
           "        --op) COMPREPLY=($(compgen -W \"" +
           operations +
           "\" -- \"$cur\")); return ;;\n"
           "        --encoding) COMPREPLY=($(compgen -W \"" +
           words(usualNames<exporting::TextEncoding>(kEncodingNames)) +
           "\" -- \"$cur\")); return ;;\n"
           "        --line-ends) COMPREPLY=($(compgen -W \"" +
           words(usualNames<exporting::LineEnd>(kLineEndNames)) +
           "\" -- \"$cur\")); return ;;\n"
           "        --colors) COMPREPLY=($(compgen -W \"" +
           words(usualNames<exporting::TerminalColours>(kColourNames)) +
           "\" -- \"$cur\")); return ;;\n"
           "        -O|--output-dir) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
           "        -o|--output) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "        -j|--jobs|--chars|--columns|--rows|--size|--cell-aspect) return ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           options +
           "\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _pixolune_convert pixolune-convert\n";
}

}  // namespace pixolune::cli
