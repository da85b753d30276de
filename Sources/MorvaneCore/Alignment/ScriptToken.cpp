/*
 * Mixes the fields that equality compares into one hash, so equal tokens hash alike; a field added
 * to the struct belongs here too.
 */
#include "MorvaneCore/Alignment/ScriptToken.h"

#include "MorvaneCore/Models/detail/RecordHashing.h"

namespace morvane {

std::size_t ScriptToken::hash() const noexcept {
    std::hash<std::string> textHash;
    std::size_t seed = std::hash<std::int64_t>{}(tokenIndex);
    RecordHashing::combine(seed, std::hash<std::int64_t>{}(displayWordIndex));
    RecordHashing::combine(seed, textHash(rawText));
    RecordHashing::combine(seed, textHash(normalized));
    for (const std::string& alias : aliases) {
        RecordHashing::combine(seed, textHash(alias));
    }
    RecordHashing::combine(seed, aliases.size());
    RecordHashing::combine(seed, textHash(metaphonePrimary));
    // Doubling and adding 1 makes the value odd, so a present secondary, even an empty one, never
    // contributes the 0 of an absent one.
    RecordHashing::combine(seed, metaphoneSecondary ? textHash(*metaphoneSecondary) * 2 + 1 : 0);
    // +0.0 and -0.0 compare equal, so both hash as 0.
    RecordHashing::combine(seed, salience == 0 ? 0 : std::hash<double>{}(salience));
    RecordHashing::combine(seed, utf16Range.hash());
    return seed;
}

} // namespace morvane
