#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace morvane {

// One matchable word of the voice-follow engine, produced alike from a written script word and
// from recognized speech, so that both sides meet in one token space.
struct NormalizedToken {
    // Lower case, letter and number characters only ("nasa", "dont", "twenty").
    std::string normalized;
    // Other forms that count as the same word, in order of preference; no repeats, no empty
    // entries, never `normalized` itself.
    std::vector<std::string> aliases;
    // How telling the word is for matching: 0.35, 0.65, 1.0 or 1.25.
    double salience = 0.0;
    // True only for the pure fillers ("um", "uh", ...).
    bool isFiller = false;

    friend bool operator==(const NormalizedToken&, const NormalizedToken&) = default;

    std::size_t hash() const noexcept;
};

} // namespace morvane

template <> struct std::hash<morvane::NormalizedToken> {
    std::size_t operator()(const morvane::NormalizedToken& token) const noexcept { return token.hash(); }
};
