// The converter's help and the options of its manual page, written from the option, export-form and
// operation tables so that a new row shows up in both.
#pragma once

#include <string>
#include <string_view>

namespace pixolune::cli {

// The help's width when standard output is no terminal.
inline constexpr int kHelpWidth = 80;

// The help, wrapped at words to `width` columns (a wide character counting two).
std::string helpText(int width = kHelpWidth);

// The width of the help for a terminal of `columns` (0: none or not known): 80, or fewer on a narrower
// terminal, but never below 40, where the option column would leave no room for a word.
int helpWidth(int columns);

// The manual's options in roff, between the markers that packaging/pixolune-convert.1 keeps them in; a
// test checks that the page holds exactly this.
std::string manualOptions();

// The columns `text` (UTF-8) takes on a terminal: two for a wide (East Asian) character, one otherwise.
std::size_t displayWidth(std::string_view text);

}  // namespace pixolune::cli
