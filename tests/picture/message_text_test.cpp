/*
 * Checks the text that goes into messages: how shownName makes a file name readable whatever bytes
 * it holds, and the reason systemErrorText gives for an errno value.
 */
#include "picture/message_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace pixolune {
namespace {

TEST(ShownName, ValidTextStaysEveryOtherByteAndEveryControlIsEscaped) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // The surrogate bytes would decode to U+D800, and the "beyond" bytes to U+110000, one past the
    // last code point; neither is valid UTF-8.
    const std::vector<Case> cases = {
        {"cat.jpg", "cat.jpg"},
        {"写真 1.BMP", "写真 1.BMP"},
        {"a\\b", "a\\b"},
        {"pic-\xff.bmp", "pic-\\xff.bmp"},
        {"two\nlines\t.jpg", "two\\x0alines\\x09.jpg"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x85", "c1\\xc2\\x85"},              // U+0085, a C1 control
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},  // "/" in two bytes
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"cut\xe5\x86", "cut\\xe5\\x86"},  // the first two bytes of 写
        {"beyond\xf4\x90\x80\x80", "beyond\\xf4\\x90\\x80\\x80"},
        {"emoji\xf0\x9f\x98\x80", "emoji\xf0\x9f\x98\x80"},
        {std::string("nul\0in", 6), "nul\\x00in"},
    };
    // A failure adds the expected form, since the name itself may hold control characters.
    for (const Case& c : cases) EXPECT_EQ(shownName(c.name), c.shown) << c.shown;
}

TEST(SystemErrorText, IsTheSystemsReason) {
    EXPECT_EQ(systemErrorText(ENOSPC), "No space left on device");
    EXPECT_EQ(systemErrorText(EFBIG), "File too large");
}

}  // namespace
}  // namespace pixolune
