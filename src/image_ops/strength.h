// The strength list `List1` and its table `DensityTable`: the filter, brightness and shading operations
// read the strength at the selected index once, when the command is chosen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pixolune::image_ops {

// Single precision on purpose: the rules see 0.100000001490116…, not 0.1, and their results depend on it
// (lowering 255 by "10%" gives 229, not 230).
inline constexpr std::array<float, 5> DensityTable = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
// The compiler's bit cast: emscripten's C++ library has no std::bit_cast yet.
static_assert(__builtin_bit_cast(std::uint32_t, DensityTable[0]) == 0x3DCCCCCDu);
static_assert(__builtin_bit_cast(std::uint32_t, DensityTable[1]) == 0x3E4CCCCDu);
static_assert(__builtin_bit_cast(std::uint32_t, DensityTable[2]) == 0x3E99999Au);
static_assert(__builtin_bit_cast(std::uint32_t, DensityTable[3]) == 0x3ECCCCCDu);
static_assert(__builtin_bit_cast(std::uint32_t, DensityTable[4]) == 0x3F000000u);

// The entries of `List1`, in list order; entry i selects DensityTable[i].
inline constexpr std::array<std::string_view, 5> kList1Entries = {"10%", "20%", "30%", "40%", "50%"};

// "20%" is selected at start-up.
inline constexpr int kDefaultStrengthIndex = 1;

// The list index of a strength given in percent (10, 20, 30, 40 or 50); none for any other number.
inline constexpr std::optional<int> strengthIndexFromPercent(int percent) {
    if (percent < 10 || percent > 50 || percent % 10 != 0) return std::nullopt;
    return percent / 10 - 1;
}

// The percent of a `DensityTable` value (0.2f gives 20); 0 for a value not in the table.
inline constexpr int percentOf(float strength) {
    for (std::size_t i = 0; i < DensityTable.size(); ++i)
        if (DensityTable[i] == strength) return static_cast<int>(i + 1) * 10;
    return 0;
}

}  // namespace pixolune::image_ops
