// The bash completion of pixolune-convert, written from the export-form and operation tables so that a
// new form or operation completes without an edit here. The build writes it to
// share/bash-completion/completions/pixolune-convert.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pixolune::cli {

struct CompletedOption {
    std::string_view name;  // "--format", "-f"
    bool takesValue;
};

// Every option the parser knows, long and short.
std::span<const CompletedOption> completedOptions();

// The script: a function that completes formats after -f, operations (with their strengths) after --op,
// the encodings, line ends and colours, folders after -O, files elsewhere; and the `complete` line.
std::string bashCompletion();

}  // namespace pixolune::cli
