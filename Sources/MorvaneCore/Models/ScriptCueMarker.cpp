/*
 * Converts heading markers to and from JSON and defines their equality and hash. Both of the
 * latter treat the title through RecordHashing, so markers that compare equal also hash equal.
 */
#include "MorvaneCore/Models/ScriptCueMarker.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/detail/RecordHashing.h"

#include <functional>

namespace morvane {

JSONValue ScriptCueMarker::toJSON() const {
    return JSONValue::object({
        {"id", id.uuidString()},
        {"title", title},
        {"level", level},
        {"characterOffset", characterOffset},
        {"wordIndex", wordIndex},
        {"lineNumber", lineNumber},
    });
}

ScriptCueMarker ScriptCueMarker::fromJSON(const JSONValue& value) {
    const JSONValue::Object& object = JSONDecoding::object(value, "ScriptCueMarker");
    // The values fill the struct by position, so they must follow its declaration order. Braces
    // also evaluate them left to right: if both "title" and "level" are bad, the error names
    // "title".
    return ScriptCueMarker{
        JSONDecoding::requiredUUID(object, "id"),
        JSONDecoding::requiredString(object, "title"),
        JSONDecoding::requiredInteger(object, "level"),
        JSONDecoding::requiredInteger(object, "characterOffset"),
        JSONDecoding::requiredInteger(object, "wordIndex"),
        JSONDecoding::requiredInteger(object, "lineNumber"),
    };
}

// The title comes last, so its possible Unicode comparison runs only when all the other fields
// match.
bool operator==(const ScriptCueMarker& a, const ScriptCueMarker& b) {
    return a.id == b.id && a.level == b.level && a.characterOffset == b.characterOffset &&
           a.wordIndex == b.wordIndex && a.lineNumber == b.lineNumber &&
           RecordHashing::textEqual(a.title, b.title);
}

std::size_t ScriptCueMarker::hash() const {
    std::size_t seed = id.hash();
    // Hashing the raw bytes of the title instead would give different hashes to equal markers
    // whose titles are composed differently.
    RecordHashing::combine(seed, RecordHashing::textHash(title));
    RecordHashing::combine(seed, std::hash<std::int64_t>{}(level));
    RecordHashing::combine(seed, std::hash<std::int64_t>{}(characterOffset));
    RecordHashing::combine(seed, std::hash<std::int64_t>{}(wordIndex));
    RecordHashing::combine(seed, std::hash<std::int64_t>{}(lineNumber));
    return seed;
}

} // namespace morvane
