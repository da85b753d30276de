#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::testing {

// The expected side of a transcript: a JSON value that a received value must match structurally,
// where a string may hold placeholders for what the server generates:
//
//   ${STORAGE}      the library directory the server runs on
//   ${UUID}         any upper-case UUID
//   ${UUID:name}    the same, bound to `name` at its first match; later it matches only that UUID
//   ${UUID8:name}   the first eight characters of the UUID bound to `name`, lower-cased (the
//                   Markdown mirror's file name); `name` must be bound already
//   ${DATE}         any ISO 8601 date in whole seconds, UTC: "YYYY-MM-DDTHH:MM:SSZ"
//   ${DATE:name}    the same, binding as ${UUID:name} does
//   ${LINE}         any text of one or more characters without a line break (a description the
//                   server words as it likes)
//
// and an object whose only member is "${PRETTY}" matches a string that is the pretty form of a
// JSON value (exactly as JSONValue::prettyJSONString writes it) matching that member's value.
// Objects match when they have the same keys and their members match; arrays element by element;
// other values by JSONValue equality (an integer never matches a double). An unknown placeholder
// is a mistake of the transcript and never matches. One pattern serves one session: bindings
// last from one match to the next.
class TranscriptPattern {
public:
    explicit TranscriptPattern(std::string storage) : storage_(std::move(storage)) {}

    // Absent when `actual` matches `expected`, else where and how it differs. Bindings are kept
    // only from a successful match.
    std::optional<std::string> mismatch(const JSONValue& expected, const JSONValue& actual);

    // `value` with ${STORAGE} and every bound ${UUID:name}, ${UUID8:name} and ${DATE:name} in its
    // strings (keys included) replaced by their text, for a request; any other "${" stays.
    JSONValue substituted(const JSONValue& value) const;
    std::string substitutedText(std::string_view text) const;

private:
    using Bindings = std::map<std::string, std::string, std::less<>>;

    std::optional<std::string> mismatch(const JSONValue& expected, const JSONValue& actual,
                                        const std::string& path, Bindings& bindings) const;
    bool stringMatches(std::string_view expected, std::string_view actual, Bindings& bindings) const;

    std::string storage_;
    Bindings bindings_;
};

} // namespace morvane::testing
