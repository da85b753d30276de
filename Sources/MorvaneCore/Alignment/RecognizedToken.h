#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace morvane {

// One word of a speech-recognizer result. The aligner reads only `text` and `isFinal`; the other
// fields travel with the record for the application. Equality and hashing over all fields.
struct RecognizedToken {
    std::string text;     // as the recognizer spelled it
    bool isFinal = false; // the recognizer will not revise this word any more
    std::optional<double> confidence;
    std::optional<double> startTime; // seconds
    std::optional<double> duration;  // seconds

    friend bool operator==(const RecognizedToken&, const RecognizedToken&) = default;
    std::size_t hash() const noexcept;
};

} // namespace morvane

template <> struct std::hash<morvane::RecognizedToken> {
    std::size_t operator()(const morvane::RecognizedToken& token) const noexcept { return token.hash(); }
};
