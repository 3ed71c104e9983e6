// Writes the bash completion of pixolune-convert (cli/completion.h) to the file named by its argument.
#include <cstdio>
#include <fstream>

#include "cli/completion.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_completion FILE\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << pixolune::cli::bashCompletion();
    out.close();
    return out ? 0 : 1;
}
