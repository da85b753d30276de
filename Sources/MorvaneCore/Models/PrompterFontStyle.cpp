/*
 * Holds the stored name and the display name of each font style in one constant table and turns a
 * stored name back into its style. Going forward, textsOf picks the row by enumerator value; going
 * back, the list of cases is searched by raw value.
 */
#include "MorvaneCore/Models/PrompterFontStyle.h"

#include "MorvaneCore/Models/detail/EnumerationCases.h"

#include <array>
#include <cstddef>

namespace morvane {

namespace {

struct Texts {
    std::string_view rawValue;
    std::string_view displayName;
};

// Keep this in declaration order and in step with the table, whose length follows from it.
constexpr std::array<PrompterFontStyle, 4> allCases{PrompterFontStyle::rounded, PrompterFontStyle::sans,
                                                    PrompterFontStyle::serif, PrompterFontStyle::mono};

// Indexed by the enumerator's value.
constexpr std::array<Texts, allCases.size()> texts{{
    {"rounded", "SF Rounded"},
    {"sans", "SF Pro"},
    {"serif", "New York"},
    {"mono", "SF Mono"},
}};

// Unchecked index: serif is 2 and yields the row "serif", "New York".
const Texts& textsOf(PrompterFontStyle style) noexcept {
    return texts[static_cast<std::size_t>(style)];
}

} // namespace

std::string_view rawValue(PrompterFontStyle style) noexcept {
    return textsOf(style).rawValue;
}
std::string_view id(PrompterFontStyle style) noexcept {
    return textsOf(style).rawValue;
}
std::string_view displayName(PrompterFontStyle style) noexcept {
    return textsOf(style).displayName;
}

std::span<const PrompterFontStyle> prompterFontStyleAllCases() noexcept {
    return allCases;
}

std::optional<PrompterFontStyle> prompterFontStyleFromRawValue(std::string_view raw) noexcept {
    return EnumerationCases::fromRawValue(allCases, raw);
}

} // namespace morvane
