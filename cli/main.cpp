// pixolune-convert: the batch converter on the engine of the desktop program.
#include "cli/batch.h"

int main(int argc, char** argv) { return pixolune::cli::runProgram(argc, argv); }
