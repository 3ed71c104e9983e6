/*
 * Turns what follows an operation's name into a typed Argument, and an Argument back into that
 * text. parseArgument picks a reader by kind, and the reader's result holds either the Argument or
 * a one-line message for the user. The numbers in these texts go through parseCount, so a
 * malformed or too large one is refused there before any limit is looked at. The strength list is
 * read from DensityTable for parsing, help and messages alike, so they change together. No state
 * is kept between calls.
 */
#include "image_ops/arguments.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <type_traits>

#include "image_ops/resize.h"
#include "image_ops/strength.h"

namespace pixolune::image_ops {
namespace {

// Indexed by the kind's value in argumentKindInfo, so the rows must stay in the order of the
// enumerators.
constexpr std::array<ArgumentKindInfo, 4> kArgumentKinds = {{
    {ArgumentKind::None, "", true},
    {ArgumentKind::Strength, "@STRENGTH", true},
    {ArgumentKind::Size, "=W,H", false},
    {ArgumentKind::Region, "=X,Y,W,H", false},
}};

// "10, 20, 30, 40 or 50": the strength list's entries in percent.
std::string strengthPercents() {
    std::string list;
    for (std::size_t i = 0; i < DensityTable.size(); ++i) {
        // The separator goes before an entry: none before the first, " or " before the last, ", "
        // before those between.
        if (i > 0) list += i + 1 == DensityTable.size() ? " or " : ", ";
        list += std::to_string(percentOf(DensityTable[i]));
    }
    return list;
}

// `count` whole numbers separated by commas, or none when the text is not exactly that.
template <std::size_t N>
std::optional<std::array<int, N>> parseCounts(std::string_view s) {
    std::array<int, N> values{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t comma = s.find(',', start);
        const bool last = i + 1 == N;
        // A comma must follow each field but the last, and none may follow that one. With N = 2,
        // "3" fails at the first field and "3,2,1" at the second; "3," passes here, but its empty
        // second field is refused by parseCount.
        if (last != (comma == std::string_view::npos)) return std::nullopt;
        const std::optional<int> v =
            parseCount(s.substr(start, last ? std::string_view::npos : comma - start));
        if (!v) return std::nullopt;
        values[i] = *v;
        // After the last field comma is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return values;
}

std::string str(std::string_view s) { return std::string(s); }

std::variant<Argument, std::string> parseStrength(std::string_view name, std::string_view given) {
    if (given.empty())
        return Argument{StrengthArgument{DensityTable[static_cast<std::size_t>(kDefaultStrengthIndex)]}};
    if (given.front() != '@') return str(name) + " takes a strength: " + str(name) + "@STRENGTH";
    std::string_view value = given.substr(1);
    // A single percent sign may end the value, so "@30%" reads as "@30"; a second one stays in the
    // text and parseCount refuses it.
    if (value.ends_with('%')) value.remove_suffix(1);
    const std::optional<int> percent = parseCount(value);
    // The index is empty both for text that is not a number and for a number
    // strengthIndexFromPercent has no entry for, so one message covers the two.
    const std::optional<int> index = percent ? strengthIndexFromPercent(*percent) : std::nullopt;
    if (!index) return "the strength must be " + strengthPercents() + " (percent)";
    return Argument{StrengthArgument{DensityTable[static_cast<std::size_t>(*index)]}};
}

std::variant<Argument, std::string> parseSize(std::string_view name, std::string_view given) {
    const std::string form = "a " + str(name) + " is " + str(name) + "=W,H";
    if (!given.starts_with('=')) return form + " and takes no strength";
    const auto values = parseCounts<2>(given.substr(1));
    if (!values) return form + " (two whole numbers of pixels)";
    const PixelSize size{(*values)[0], (*values)[1]};
    // parseCount lets 0 through, so the bounds on a size come from checkResizeTarget alone, whose
    // detail becomes the user's message.
    if (Status s = checkResizeTarget(size.width, size.height); !s) return s.error().detail;
    return Argument{SizeArgument{size}};
}

std::variant<Argument, std::string> parseRegion(std::string_view name, std::string_view given) {
    const std::string form = "a " + str(name) + " is " + str(name) + "=X,Y,W,H";
    if (!given.starts_with('=')) return form + " and takes no strength";
    const std::string_view spec = given.substr(1);
    int v[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = spec.find(',', start);
        const bool last = i == 3;
        // The comma rule of parseCounts, written out so that a wrong number of fields and an
        // unreadable field get different messages: "1,2,3" stops here, "1,-2,3,4" at the field
        // check below.
        if (last != (comma == std::string_view::npos)) return form + " (four whole numbers)";
        const std::optional<int> field =
            parseCount(spec.substr(start, last ? std::string_view::npos : comma - start));
        if (!field) return form + " (four whole numbers, none negative)";
        v[i] = *field;
        start = comma + 1;
    }
    const CropRect region{v[0], v[1], v[2], v[3]};
    if (region.width == 0 || region.height == 0)
        return "the " + str(name) + "'s width and height must be at least 1";
    constexpr int kMax = std::numeric_limits<int>::max();
    // Keeps x + width and y + height within int for code that adds them. The test subtracts
    // because the sum itself could overflow: x = 2147483647 with width 1 is compared with
    // 2147483646 and refused.
    if (region.x > kMax - region.width || region.y > kMax - region.height)
        return "the " + str(name) + " reaches beyond any picture";
    return Argument{region};
}

}  // namespace

std::optional<int> parseCount(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // from_chars would accept a leading minus, so the digits are checked first. What can still
    // fail after this is the range: 2147483648 gives none. Leading zeros are accepted, "007" being
    // 7.
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The alternatives of Argument are in the order of the kinds.
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ArgumentKind::Region), Argument>,
                   CropRect>);
// The index of the held alternative is the kind, so a new kind needs its alternative at the same
// position in Argument.
ArgumentKind kindOf(const Argument& argument) { return static_cast<ArgumentKind>(argument.index()); }

std::span<const ArgumentKindInfo> allArgumentKinds() { return kArgumentKinds; }

const ArgumentKindInfo& argumentKindInfo(ArgumentKind kind) {
    return kArgumentKinds[static_cast<std::size_t>(kind)];
}

std::string argumentHelp(ArgumentKind kind) {
    switch (kind) {
        case ArgumentKind::Strength:
            return "STRENGTH is " + strengthPercents() + " (percent, default " +
                   std::to_string(percentOf(DensityTable[static_cast<std::size_t>(kDefaultStrengthIndex)])) +
                   "), for the operations that read it.";
        case ArgumentKind::Region:
            return "A crop with zero width or height is refused before anything is converted (exit status "
                   "2). "
                   "A crop that does not lie inside a picture fails for that input only (exit status 1); the "
                   "region must lie wholly inside the picture at that point of the chain.";
        case ArgumentKind::None:
        case ArgumentKind::Size:
            break;
    }
    return {};
}

std::variant<Argument, std::string> parseArgument(ArgumentKind kind, std::string_view name,
                                                  std::string_view given) {
    switch (kind) {
        case ArgumentKind::None:
            if (given.empty()) return Argument{NoArgument{}};
            // front() needs the empty case returned above; "@30" is told it takes no strength,
            // "=3" that it takes no value.
            return str(name) + (given.front() == '@' ? " takes no strength" : " takes no value");
        case ArgumentKind::Strength:
            return parseStrength(name, given);
        case ArgumentKind::Size:
            return parseSize(name, given);
        case ArgumentKind::Region:
            return parseRegion(name, given);
    }
    // Reached only by a value that is none of the enumerators.
    return std::string("unknown kind of argument");
}

std::string argumentText(const Argument& argument) {
    struct Text {
        std::string operator()(const NoArgument&) const { return {}; }
        std::string operator()(const StrengthArgument& s) const {
            return "@" + std::to_string(percentOf(s.value));
        }
        std::string operator()(const SizeArgument& s) const {
            return "=" + std::to_string(s.size.width) + "," + std::to_string(s.size.height);
        }
        std::string operator()(const CropRect& r) const {
            return "=" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
                   "," + std::to_string(r.height);
        }
    };
    // visit needs an overload for each alternative, so a new one without its text here does not
    // compile.
    return std::visit(Text{}, argument);
}

}  // namespace pixolune::image_ops
