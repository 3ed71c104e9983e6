/*
 * Builds the bash completion script as one string from the program's own tables of options, export
 * forms and operations, so the script follows those tables. bashCompletion walks the options once,
 * gathering their names and, for each that takes a value, a case branch whose action
 * valueCompletion picks by argument kind. The helpers return bash source, not matches: compgen
 * filters the words later, when the shell runs the script.
 */
#include "cli/completion.h"

#include <algorithm>
#include <vector>

#include "cli/options.h"
#include "export/export_forms.h"
#include "image_ops/operations.h"
#include "image_ops/strength.h"

namespace pixolune::cli {
namespace {

// `kind` goes into the script unquoted, so it can carry a flag with its own argument. The "--"
// keeps a typed word such as "--he" from being read as an option of compgen itself.
std::string words(std::string_view kind) {
    return "COMPREPLY=($(compgen " + std::string(kind) + " -- \"$cur\"))";
}

// The list ends up between double quotes in the script and is split at blanks, so no word may hold
// a blank, a quote or a dollar sign.
std::string wordList(const std::string& list) { return words("-W \"" + list + "\""); }

std::string formNames() {
    std::string forms = "auto";
    for (const exporting::ExportForm& f : exporting::allExportForms()) forms += " " + std::string(f.name);
    return forms;
}

std::string operationNames() {
    std::string operations;
    for (const image_ops::Operation& op : image_ops::allOperations()) {
        // The name alone where it may stand alone, else the name and its separator ("resize=").
        const image_ops::ArgumentKindInfo& argument = image_ops::argumentKindInfo(op.argument);
        const std::string name(op.name);
        // An argument that is not optional needs a non-empty syntax, as its first character is
        // taken as the separator.
        operations +=
            (operations.empty() ? "" : " ") + (argument.optional ? name : name + argument.syntax.front());
        if (!op.readsStrength) continue;
        // No separator is added here, so argumentText has to supply it.
        for (float strength : image_ops::DensityTable)
            operations += " " + name + image_ops::argumentText(image_ops::StrengthArgument{strength});
    }
    return operations;
}

// What the shell offers for a value of `o`; empty for nothing.
std::string valueCompletion(const Option& o) {
    switch (o.argument) {
        case ArgumentKind::None:
        case ArgumentKind::Text:
        case ArgumentKind::Number:
            return {};
        case ArgumentKind::File:
            return words("-f");
        case ArgumentKind::Folder:
            return words("-d");
        case ArgumentKind::Form:
            return wordList(formNames());
        case ArgumentKind::Step:
            return wordList(operationNames());
        case ArgumentKind::Name: {
            std::string list;
            for (std::string_view n : usualNames(o.values))
                list += (list.empty() ? "" : " ") + std::string(n);
            return wordList(list);
        }
    }
    return {};
}

}  // namespace

std::string bashCompletion() {
    std::string cases;
    std::vector<std::string> names{"--"};
    for (const Option& o : allOptions()) {
        const std::string patterns =
            (o.letter ? std::string("-") + o.letter + "|" : std::string()) + "--" + std::string(o.name);
        if (o.letter) names.push_back(std::string("-") + o.letter);
        names.push_back("--" + std::string(o.name));
        if (!o.takesValue()) continue;
        const std::string reply = valueCompletion(o);
        // The return comes even without a reply; otherwise the script would go on to offer file
        // names for a value that has no completion.
        cases += "        " + patterns + ") " + (reply.empty() ? "" : reply + "; ") + "return ;;\n";
    }
    std::sort(names.begin(), names.end());
    std::string options;
    for (const std::string& n : names) options += (options.empty() ? "" : " ") + n;

    // For "--name=va" prev is "=", so the option is found two words back. Right after "--name="
    // cur is "=" itself: prev already holds the option, and cur is emptied so that every value
    // matches.
    return "# bash completion for pixolune-convert, written by its build from the program's tables.\n"
           "_pixolune_convert() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    # --name=value arrives as three words: --name, =, value.\n"
           "    if [[ $cur == = ]]; then prev=${COMP_WORDS[COMP_CWORD-1]}; cur=\n"
           "    elif [[ $prev == = ]]; then prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
           "    case $prev in\n" +
           cases +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        " +
           wordList(options) +
           "\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _pixolune_convert pixolune-convert\n";
}

}  // namespace pixolune::cli
