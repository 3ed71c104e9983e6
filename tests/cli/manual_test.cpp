// The manual page lists the options, forms and operations of the tables, exactly as the help is made from
// them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/help.h"
#include "cli/options.h"
#include "version.h"

namespace pixolune::cli {
namespace {

std::string readManual() {
    std::ifstream in(std::string(PIXOLUNE_SOURCE_DIR) + "/packaging/pixolune-convert.1", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Manual, ListsTheOptionsFormsAndOperationsOfTheTables) {
    const std::string manual = readManual();
    ASSERT_FALSE(manual.empty());
    const std::string expected = manualOptions();
    const std::string begin = expected.substr(0, expected.find('\n') + 1);
    const std::size_t from = manual.find(begin);
    ASSERT_NE(from, std::string::npos) << "packaging/pixolune-convert.1 has no line " << begin;
    const std::string endMarker = ".\\\" options: end\n";
    const std::size_t to = manual.find(endMarker, from);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(manual.substr(from, to + endMarker.size() - from), expected)
        << "Put this block in packaging/pixolune-convert.1 in place of the one there:\n"
        << expected;
    // Every row is in it, the block being made from the table.
    for (const Option& o : allOptions()) {
        std::string name = "\\fB\\-\\-";
        for (char c : o.name) name += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(expected.find(name + "\\fR"), std::string::npos) << o.name;
    }
}

TEST(Manual, CarriesTheProgramsVersion) {
    const std::string manual = readManual();
    EXPECT_NE(manual.find("\"pixolune " + std::string(kVersion) + "\""), std::string::npos);
}

}  // namespace
}  // namespace pixolune::cli
