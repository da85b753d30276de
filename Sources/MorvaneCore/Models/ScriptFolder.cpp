/*
 * Converts folder records between JSON and values, and defines when two of them are equal. Reading
 * checks that the value is an object, decodes its members one by one and passes them to the
 * constructor, which fills in a missing update time. Writing emits every field, including those
 * that were defaulted on reading. Equality and hashing treat the name by its normalised text and
 * must be changed together.
 */
#include "MorvaneCore/Models/ScriptFolder.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/detail/RecordHashing.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <utility>

namespace morvane {

namespace {

// The key goes along to the decoder so that a failure can name it. The fallback is copied only
// when there is no member to read.
std::string optionalString(const JSONValue::Object& object, std::string_view key, std::string_view fallback) {
    const JSONValue* member = JSONDecoding::optionalMember(object, key);
    return member ? JSONDecoding::string(*member, key) : std::string(fallback);
}

// Reads the members in declaration order, so the first faulty key in that order is reported.
ScriptFolder decodeFolder(const JSONValue::Object& object, const Clock& clock) {
    UUID id = JSONDecoding::requiredUUID(object, "id");
    std::string name = JSONDecoding::requiredString(object, "name");
    std::string symbol = optionalString(object, "symbol", ScriptFolder::defaultSymbol);
    std::string accentHex = optionalString(object, "accentHex", ScriptFolder::defaultAccentHex);
    std::int64_t sortOrder = JSONDecoding::optionalInteger(object, "sortOrder").value_or(0);
    std::optional<ScriptFolder::TimePoint> createdAt = JSONDecoding::optionalDate(object, "createdAt");
    std::optional<ScriptFolder::TimePoint> updatedAt = JSONDecoding::optionalDate(object, "updatedAt");
    // The clock is read only when "createdAt" is absent. An absent "updatedAt" is passed on as it
    // is, so the constructor sets it to that same creation time, not to a second clock reading.
    return ScriptFolder(id, std::move(name), std::move(symbol), std::move(accentHex), sortOrder,
                        createdAt ? *createdAt : clock.now(), updatedAt);
}

[[noreturn]] void failNotAnObject() {
    throw JSONDecodingError("Expected a folder object");
}

} // namespace

ScriptFolder::ScriptFolder(UUID id, std::string name, std::string symbol, std::string accentHex,
                           std::int64_t sortOrder, TimePoint createdAt,
                           std::optional<TimePoint> updatedAt) noexcept
    : id(id), name(std::move(name)), symbol(std::move(symbol)), accentHex(std::move(accentHex)),
      sortOrder(sortOrder), createdAt(createdAt), updatedAt(updatedAt.value_or(createdAt)) {}

ScriptFolder ScriptFolder::fromJSON(const JSONValue& value, const Clock& clock) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) {
        failNotAnObject();
    }
    return decodeFolder(*object, clock);
}

JSONValue ScriptFolder::toJSON() const {
    // Inserted in ascending key order, so every insertion lands at the end without a search.
    JSONValue::Object object;
    auto put = [&object](std::string_view key, JSONValue&& member) {
        object.emplace_hint(object.end(), key, std::move(member));
    };
    // A new key must go in at its sorted place here, or the hint at the end is wrong for it.
    put("accentHex", accentHex);
    // Fractions of a second are not written, so a folder created between two whole seconds may
    // compare unequal to its reread copy.
    put("createdAt", ISO8601::format(createdAt));
    put("id", id.uuidString());
    put("name", name);
    put("sortOrder", static_cast<long long>(sortOrder));
    put("symbol", symbol);
    put("updatedAt", ISO8601::format(updatedAt));
    return JSONValue(std::move(object));
}

bool operator==(const ScriptFolder& a, const ScriptFolder& b) {
    // The name comes last because it alone may need normalising. "é" as one code point equals "e"
    // plus a combining accent in the name, but not in the symbol.
    return a.id == b.id && a.symbol == b.symbol && a.accentHex == b.accentHex && a.sortOrder == b.sortOrder &&
           a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           RecordHashing::textEqual(a.name, b.name);
}

std::size_t ScriptFolder::hash() const {
    std::size_t seed = id.hash();
    // Hashing the raw bytes of the name instead would give equal folders different hashes and
    // break lookups in unordered containers.
    RecordHashing::combine(seed, RecordHashing::textHash(name));
    RecordHashing::combine(seed, std::hash<std::string>{}(symbol));
    RecordHashing::combine(seed, std::hash<std::string>{}(accentHex));
    RecordHashing::combine(seed, static_cast<std::size_t>(sortOrder));
    RecordHashing::combine(seed, RecordHashing::timeHash(createdAt));
    RecordHashing::combine(seed, RecordHashing::timeHash(updatedAt));
    return seed;
}

} // namespace morvane
