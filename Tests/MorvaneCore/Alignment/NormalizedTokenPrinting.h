#pragma once

#include "MorvaneCore/Alignment/NormalizedToken.h"

#include <ostream>

namespace morvane {

// Readable failure messages for token lists: normalized[alias|alias] salience, "filler" when set.
inline void PrintTo(const NormalizedToken& token, std::ostream* out) {
    *out << '"' << token.normalized << "\"[";
    for (std::size_t k = 0; k < token.aliases.size(); ++k) {
        *out << (k > 0 ? "|" : "") << token.aliases[k];
    }
    *out << "] " << token.salience << (token.isFiller ? " filler" : "");
}

} // namespace morvane
