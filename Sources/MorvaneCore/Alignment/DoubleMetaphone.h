#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Lawrence Philips' Double Metaphone: the phonetic codes of a word, so that a spoken word that
// sounds like a script word matches it although the recognizer spelled it differently. Codes are
// texts over A F H J K L M N P R S T X and 0 (the TH sound). Pure: safe on any thread at once.
namespace morvane::DoubleMetaphone {

struct Code {
    std::string primary;
    // Absent when it would equal the primary.
    std::optional<std::string> secondary;

    friend bool operator==(const Code&, const Code&) = default;

    std::size_t hash() const noexcept;
};

// The codes of `word`, at most `maxLength` letters each (a length below 1 counts as 1). Only the
// letters A to Z of the word, folded and upper-cased, are read; a word without any gives the empty
// primary and no secondary. Never fails.
Code encode(std::string_view word, std::int64_t maxLength);

namespace detail {

// The codes of a prepared word: upper-case A-Z plus the bytes 0xC7 (C cedilla) and 0xD1 (N tilde).
Code encodePrepared(std::string_view prepared, std::int64_t maxLength);

} // namespace detail

} // namespace morvane::DoubleMetaphone

template <> struct std::hash<morvane::DoubleMetaphone::Code> {
    std::size_t operator()(const morvane::DoubleMetaphone::Code& code) const noexcept { return code.hash(); }
};
