// The bash completion knows every option of the parser and the help, and completes the tables' names.
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "cli/help.h"
#include "cli/options.h"

namespace pixolune::cli {
namespace {

TEST(Completion, EveryOptionItCompletesIsOneTheParserTakesAndTheHelpNames) {
    const std::map<std::string, std::string> values = {
        {"-o", "x"},           {"--output", "x"},       {"-O", "dir"},         {"--output-dir", "dir"},
        {"-f", "txt"},         {"--format", "txt"},     {"--op", "16"},        {"--chars", "ab"},
        {"--colors", "256"},   {"--encoding", "utf-8"}, {"--line-ends", "lf"}, {"-j", "2"},
        {"--jobs", "2"},       {"--columns", "80"},     {"--rows", "20"},      {"--size", "8x6"},
        {"--cell-aspect", "2"}};
    std::set<std::string> completed;
    for (const CompletedOption& o : completedOptions()) {
        SCOPED_TRACE(std::string(o.name));
        completed.insert(std::string(o.name));
        if (o.name == "--") continue;
        std::vector<std::string> args{std::string(o.name)};
        if (o.takesValue) {
            ASSERT_TRUE(values.count(std::string(o.name)));
            args.push_back(values.at(std::string(o.name)));
        }
        if (o.name != "-o" && o.name != "--output" && o.name != "-O" && o.name != "--output-dir")
            args.insert(args.end(), {"-o", "x"});
        if (o.name == "--chars") args.insert(args.end(), {"-f", "txt"});  // a ramp needs gray art
        if (o.name == "--cell-aspect" || o.name == "--fast") args.insert(args.end(), {"--columns", "80"});
        args.push_back("in.bmp");
        const ParseResult r = parseArguments(args, 1);
        EXPECT_TRUE(std::holds_alternative<Config>(r)) << std::get<UsageError>(r).message;
    }
    // Every option the help lists at a line's start.
    const std::string help = helpText();
    const std::regex option(
        R"((?:^|\n)  (-[A-Za-z]), (--[a-z-]+)|(?:^|\n)  (--[a-z-]+)|(?:^|\n)      (--[a-z-]+))");
    int seen = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        for (int g = 1; g <= 4; ++g)
            if ((*it)[g].matched) {
                ++seen;
                EXPECT_TRUE(completed.count((*it)[g].str())) << (*it)[g].str() << " is not completed";
            }
    EXPECT_GT(seen, 15);
}

// The words bash offers for the command line `words`, the last being completed.
std::string offered(const std::string& words) {
    const std::string script = std::string(PIXOLUNE_BIN_DIR) + "/../completions/pixolune-convert";
    const std::string command = "bash -c 'source " + script + "; COMP_WORDS=(pixolune-convert " + words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _pixolune_convert; "
                                "echo \"${COMPREPLY[*]}\"' 2>&1";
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
    const Case cases[] = {
        {"-f \"\"", "auto bmp txt html hi-html ansi\n"},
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

}  // namespace
}  // namespace pixolune::cli
