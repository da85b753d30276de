/*
 * Mixes the same four fields that the defaulted equality compares, so equal tokens get equal
 * hashes; the aliases go in by their stored order, which equality also respects.
 */
#include "MorvaneCore/Alignment/NormalizedToken.h"

#include "MorvaneCore/Models/detail/RecordHashing.h"

#include <string_view>

namespace morvane {

std::size_t NormalizedToken::hash() const noexcept {
    std::size_t seed = std::hash<std::string_view>{}(normalized);
    for (const std::string& alias : aliases) {
        RecordHashing::combine(seed, std::hash<std::string_view>{}(alias));
    }
    RecordHashing::combine(seed, std::hash<double>{}(salience));
    RecordHashing::combine(seed, isFiller ? 1 : 0);
    return seed;
}

} // namespace morvane
