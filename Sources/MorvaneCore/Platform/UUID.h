#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// A 128-bit identifier. New ids are random version-4 UUIDs drawn from the kernel's random source.
// A plain value; random() may be called from any thread (each keeps its own pool, renewed in a
// child after fork, so that parent and child never draw the same ids).
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() noexcept = default; // the nil UUID
    explicit constexpr UUID(const Bytes& bytes) noexcept : bytes_(bytes) {}

    // A fresh random version-4 (variant 1) UUID.
    static UUID random();

    // Accepts exactly the 8-4-4-4-12 hexadecimal form, digits in either case; nothing else
    // (no braces, no surrounding white space, no "urn:uuid:" prefix).
    static std::optional<UUID> fromString(std::string_view text) noexcept;

    // Canonical upper-case text, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string uuidString() const;
    // The same text in lower case.
    std::string lowercaseString() const;

    const Bytes& bytes() const noexcept { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

    std::size_t hash() const noexcept;

private:
    Bytes bytes_{};
};

} // namespace morvane

template <> struct std::hash<morvane::UUID> {
    std::size_t operator()(const morvane::UUID& uuid) const noexcept { return uuid.hash(); }
};
