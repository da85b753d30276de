#pragma once

#include "MorvaneCore/ScriptText/UTF16Range.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// One matchable token of a script. A display word yields zero, one or several tokens; all tokens
// of one word share its rawText, displayWordIndex and utf16Range. Equality and hashing over all
// fields.
struct ScriptToken {
    std::int64_t tokenIndex = 0;       // its own position in ScriptIndex::tokens
    std::int64_t displayWordIndex = 0; // the display word it came from
    std::string rawText;               // that display word as written, punctuation included
    std::string normalized;
    std::vector<std::string> aliases;
    std::string metaphonePrimary;                  // at most 6 characters; may be empty
    std::optional<std::string> metaphoneSecondary; // absent when it equals the primary
    double salience = 0;
    UTF16Range utf16Range; // of the display word in the script text; 0..0 when unknown

    friend bool operator==(const ScriptToken&, const ScriptToken&) = default;
    std::size_t hash() const noexcept;
};

} // namespace morvane

template <> struct std::hash<morvane::ScriptToken> {
    std::size_t operator()(const morvane::ScriptToken& token) const noexcept { return token.hash(); }
};
