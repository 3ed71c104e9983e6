// The bash completion offers every option of the table and completes each value by its kind.
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "cli/options.h"

namespace pixolune::cli {
namespace {

// The words bash offers for the command line `words`, the last being completed.
std::string offered(const std::string& words) {
    const std::string script = std::string(PIXOLUNE_BIN_DIR) + "/../completions/pixolune-convert";
    // The outer single quotes keep the shell of popen from expanding anything, so words may hold
    // double quotes ("" is an empty last word) but no single quote. COMP_CWORD is the last index:
    // for -f "" the array has three words, so it is 2. Bash's own errors join the output and so
    // break the comparison.
    const std::string command = "bash -c 'source " + script + "; COMP_WORDS=(pixolune-convert " + words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _pixolune_convert; "
                                "echo \"${COMPREPLY[*]}\"' 2>&1";
    // Stays empty if popen fails, which differs from the lone newline echo prints when nothing is
    // offered.
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

TEST(Completion, BashCompletesFormsOperationsStrengthsAndValues) {
    struct Case {
        std::string words;
        std::string offered;
    };
    // The words of "--format = h" are three because bash by default splits a command line at the
    // equals sign too.
    const Case cases[] = {
        {"-f \"\"", "auto bmp txt html hi-html ansi png\n"},
        {"--symbols \"\"", "half blocks ascii braille all\n"},
        {"--art-form a", "ansi\n"},
        {"--format = h", "html hi-html\n"},
        {"--op shade-b",
         "shade-bl shade-bl@10 shade-bl@20 shade-bl@30 shade-bl@40 shade-bl@50 shade-br "
         "shade-br@10 shade-br@20 shade-br@30 shade-br@40 shade-br@50\n"},
        {"--op rot", "rotate-cw rotate-ccw\n"},
        {"--colors \"\"", "24bit 256 16 none\n"},
        {"--line-ends c", "crlf\n"},
        {"--col", "--colors --columns\n"},
        {"--op res", "resize=\n"},
        {"-V", "-V\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(offered(c.words), c.offered) << c.words;
}

TEST(Completion, OffersEveryRowAndCompletesItsValueByKind) {
    std::istringstream words(offered("-"));
    std::set<std::string> options;
    for (std::string w; words >> w;) options.insert(w);
    for (const Option& o : allOptions()) {
        SCOPED_TRACE(std::string(o.name));
        // The erase returns 0 for an option not offered, which fails here; what is left in the set
        // after the loop was offered without a row in the table.
        EXPECT_TRUE(options.erase("--" + std::string(o.name)));
        if (o.letter) {
            EXPECT_TRUE(options.erase(std::string("-") + o.letter));
        }
        // After the option, its value: a word of its list, or none for numbers and text.
        const std::string after = offered("--" + std::string(o.name) + " \"\"");
        switch (o.argument) {
            case ArgumentKind::Name:
                // Only the first name of the list is compared.
                EXPECT_TRUE(after.starts_with(std::string(usualNames(o.values).front()))) << after;
                break;
            case ArgumentKind::Text:
            case ArgumentKind::Number:
                EXPECT_EQ(after, "\n");
                break;
            default:
                break;
        }
    }
    options.erase("--");
    // The message is evaluated only on failure, so begin() is never dereferenced on an empty set.
    EXPECT_TRUE(options.empty()) << *options.begin() << " is completed but is no option";
}

}  // namespace
}  // namespace pixolune::cli
