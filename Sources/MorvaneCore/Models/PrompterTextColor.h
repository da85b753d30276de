#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// The ink of the prompter text.
enum class PrompterTextColor { crispWhite, warmIvory, softMint, studioAmber };

// The case name, as stored and exchanged; also the case's `id`.
std::string_view rawValue(PrompterTextColor color) noexcept;
std::string_view id(PrompterTextColor color) noexcept;
std::string_view displayName(PrompterTextColor color) noexcept;
// "#" and six upper-case hexadecimal digits.
std::string_view hex(PrompterTextColor color) noexcept;
// Every case, in declaration order.
std::span<const PrompterTextColor> prompterTextColorAllCases() noexcept;
// Exactly one of the case names, compared case-sensitively; anything else is absent.
std::optional<PrompterTextColor> prompterTextColorFromRawValue(std::string_view rawValue) noexcept;

} // namespace morvane
