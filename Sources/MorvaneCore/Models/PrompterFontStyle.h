#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// The typeface of the prompter text.
enum class PrompterFontStyle { rounded, sans, serif, mono };

// The case name, as stored and exchanged; also the case's `id`.
std::string_view rawValue(PrompterFontStyle style) noexcept;
std::string_view id(PrompterFontStyle style) noexcept;
std::string_view displayName(PrompterFontStyle style) noexcept;
// Every case, in declaration order.
std::span<const PrompterFontStyle> prompterFontStyleAllCases() noexcept;
// Exactly one of the case names, compared case-sensitively; anything else is absent.
std::optional<PrompterFontStyle> prompterFontStyleFromRawValue(std::string_view rawValue) noexcept;

} // namespace morvane
