#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace morvane::EnumerationCases {

// The case of `all` whose raw value (found by argument-dependent lookup of `rawValue`) is exactly
// `raw`, compared byte for byte; absent when there is none.
template <typename Enumeration, std::size_t count>
std::optional<Enumeration> fromRawValue(const std::array<Enumeration, count>& all,
                                        std::string_view raw) noexcept {
    for (Enumeration candidate : all) {
        if (rawValue(candidate) == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace morvane::EnumerationCases
