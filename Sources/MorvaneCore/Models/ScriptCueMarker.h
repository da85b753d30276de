#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/UUID.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace morvane {

// One section heading of a script, as the parser found it.
struct ScriptCueMarker {
    UUID id;                          // fresh random id, made when the heading is parsed
    std::string title;                // heading text without the "#" marks
    std::int64_t level = 1;           // number of leading "#", 1 to 6
    std::int64_t characterOffset = 0; // UTF-16 offset of the start of the heading's line
    std::int64_t wordIndex = 0;       // spoken words before the heading
    std::int64_t lineNumber = 1;      // counted from 1

    // One object with all six keys; the id in canonical upper-case form.
    JSONValue toJSON() const;
    // All six keys required; throws JSONDecodingError naming the offending key.
    static ScriptCueMarker fromJSON(const JSONValue& value);

    // Over all fields; the title compares by canonical equivalence.
    friend bool operator==(const ScriptCueMarker& a, const ScriptCueMarker& b);
    std::size_t hash() const;
};

} // namespace morvane

template <> struct std::hash<morvane::ScriptCueMarker> {
    std::size_t operator()(const morvane::ScriptCueMarker& marker) const { return marker.hash(); }
};
