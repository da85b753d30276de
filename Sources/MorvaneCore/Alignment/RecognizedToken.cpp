/*
 * Hashes a recognized token by folding all the fields that equality compares into one seed, so
 * equal tokens hash alike.
 */
#include "MorvaneCore/Alignment/RecognizedToken.h"

#include "MorvaneCore/Models/detail/RecordHashing.h"

namespace morvane {

namespace {

// Equal values hash alike: +0.0 and -0.0 compare equal, so both hash as 0.
std::size_t doubleHash(double value) noexcept {
    return value == 0 ? 0 : std::hash<double>{}(value);
}

// A present value gives an odd number and an absent one 0, which keeps a present 0.0 (hashed as 1)
// apart from no value.
std::size_t optionalDoubleHash(const std::optional<double>& value) noexcept {
    return value ? doubleHash(*value) * 2 + 1 : 0;
}

} // namespace

std::size_t RecognizedToken::hash() const noexcept {
    std::size_t seed = std::hash<std::string>{}(text);
    RecordHashing::combine(seed, isFinal ? 1 : 0);
    RecordHashing::combine(seed, optionalDoubleHash(confidence));
    RecordHashing::combine(seed, optionalDoubleHash(startTime));
    RecordHashing::combine(seed, optionalDoubleHash(duration));
    return seed;
}

} // namespace morvane
