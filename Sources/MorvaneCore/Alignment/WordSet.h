#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

// The type of the text normalizer's word sets: its public stopwords and fillers (TextNormalizer.h)
// and the tables behind its rules.
namespace morvane::TextNormalizer {

// FNV-1a: quick for the short words these sets hold.
struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const noexcept {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (const char c : word) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        }
        return static_cast<std::size_t>(hash);
    }
};
// A set of words with lookups by std::string_view.
using WordSet = std::unordered_set<std::string, WordHash, std::equal_to<>>;

} // namespace morvane::TextNormalizer
