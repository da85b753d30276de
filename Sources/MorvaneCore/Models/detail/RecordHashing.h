#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

// Equality and hashing of the text fields of records, which compare by canonical equivalence.
namespace morvane::RecordHashing {

// Mixes `value` into `seed`, in the manner of boost::hash_combine with a 64-bit constant.
inline void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

inline std::size_t timeHash(std::chrono::system_clock::time_point time) noexcept {
    return static_cast<std::size_t>(time.time_since_epoch().count());
}

// Equal after NFC normalisation; byte-equal texts never reach the normaliser.
bool textEqual(std::string_view a, std::string_view b);
// The hash of the NFC form, so that canonically equal texts hash alike. ASCII text is already in
// NFC and is hashed as it is.
std::size_t textHash(std::string_view text);

} // namespace morvane::RecordHashing
