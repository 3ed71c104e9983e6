// The converter's help and the lists of its manual page, written from the export-form and operation
// tables so that a new row shows up in both.
#pragma once

#include <string>

namespace pixolune::cli {

std::string helpText();

// The manual's entries for -f and --op in roff, between the markers that packaging/pixolune-convert.1
// keeps them in; a test checks that the page holds exactly this.
std::string manualFormsAndOperations();

}  // namespace pixolune::cli
