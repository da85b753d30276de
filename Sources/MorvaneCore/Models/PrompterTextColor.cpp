/*
 * Gives each text color its stored name, display name and hex code from one constant table, and
 * finds a color again from its stored name. The enum, the case list and the table rows have to
 * stay in the same order, since a color's numeric value is its row.
 */
#include "MorvaneCore/Models/PrompterTextColor.h"

#include "MorvaneCore/Models/detail/EnumerationCases.h"

#include <array>
#include <cstddef>

namespace morvane {

namespace {

struct Texts {
    std::string_view rawValue;
    std::string_view displayName;
    std::string_view hex;
};

constexpr std::array<PrompterTextColor, 4> allCases{PrompterTextColor::crispWhite,
                                                    PrompterTextColor::warmIvory, PrompterTextColor::softMint,
                                                    PrompterTextColor::studioAmber};

// Indexed by the enumerator's value.
constexpr std::array<Texts, allCases.size()> texts{{
    {"crispWhite", "Crisp White", "#F5F5F7"},
    {"warmIvory", "Warm Ivory", "#FBF7EE"},
    {"softMint", "Soft Mint", "#DFFCEB"},
    {"studioAmber", "Studio Amber", "#FDE68A"},
}};

// No range check is made, so only declared enumerators may be passed. For softMint the index is 2,
// which gives "#DFFCEB".
const Texts& textsOf(PrompterTextColor color) noexcept {
    return texts[static_cast<std::size_t>(color)];
}

} // namespace

std::string_view rawValue(PrompterTextColor color) noexcept {
    return textsOf(color).rawValue;
}
std::string_view id(PrompterTextColor color) noexcept {
    return textsOf(color).rawValue;
}
std::string_view displayName(PrompterTextColor color) noexcept {
    return textsOf(color).displayName;
}
std::string_view hex(PrompterTextColor color) noexcept {
    return textsOf(color).hex;
}

// The span views a constant array with static storage, so callers may keep it.
std::span<const PrompterTextColor> prompterTextColorAllCases() noexcept {
    return allCases;
}

std::optional<PrompterTextColor> prompterTextColorFromRawValue(std::string_view raw) noexcept {
    return EnumerationCases::fromRawValue(allCases, raw);
}

} // namespace morvane
