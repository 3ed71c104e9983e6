// What messages are made of. File names are bytes: a program takes them from its arguments and hands them
// to the system unchanged; only a message shows them, as text, and shownName() is that text.
#pragma once

#include <string>
#include <string_view>

namespace pixolune {

// `name` as a message shows it: valid UTF-8 as it stands, every byte that is not part of valid UTF-8 and
// every control character (C0, DEL, C1) as \xHH, so a message stays one line of valid text
// ("a\xff.bmp", "two\x0alines.jpg").
std::string shownName(std::string_view name);

// The system's reason for an errno value ("No space left on device"); safe on any thread.
std::string systemErrorText(int error);

}  // namespace pixolune
