// The bash completion of pixolune-convert, written from the option, export-form and operation tables so
// that a new option, form or operation completes without an edit here. The build writes it to
// share/bash-completion/completions/pixolune-convert.
#pragma once

#include <string>

namespace pixolune::cli {

// The script: a function that completes each option's value by its kind (formats after -f, operations
// with their strengths after --op, a row's value names, folders after a folder, files after a file,
// nothing after a number or text), the options after "-", files elsewhere; and the `complete` line.
std::string bashCompletion();

}  // namespace pixolune::cli
