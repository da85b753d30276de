#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/Clock.h"
#include "MorvaneCore/Platform/UUID.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// One folder of the sidebar: a plain value record stored in the library file's "folders" array.
struct ScriptFolder {
    using TimePoint = std::chrono::system_clock::time_point;

    // What a stored folder without "symbol" or "accentHex" reads as.
    static constexpr std::string_view defaultSymbol = "folder";
    static constexpr std::string_view defaultAccentHex = "#D97706";

    UUID id;
    std::string name;
    std::string symbol;    // SF Symbols name of the icon
    std::string accentHex; // "#" and six hexadecimal digits
    std::int64_t sortOrder;
    TimePoint createdAt;
    TimePoint updatedAt;

    // `updatedAt` defaults to `createdAt`.
    ScriptFolder(UUID id, std::string name, std::string symbol, std::string accentHex, std::int64_t sortOrder,
                 TimePoint createdAt, std::optional<TimePoint> updatedAt = std::nullopt) noexcept;

    // Only "id" and "name" are required; a missing or null "symbol", "accentHex" or "sortOrder"
    // takes its default, a missing "createdAt" the clock's current time and a missing
    // "updatedAt" the creation time. A present value of the wrong type or form fails. Throws
    // JSONDecodingError naming the offending key.
    static ScriptFolder fromJSON(const JSONValue& value, const Clock& clock = Clock::system());
    // All seven keys; id upper case; dates ISO 8601 in whole seconds.
    JSONValue toJSON() const;

    // The name compares by canonical equivalence, every other field exactly.
    friend bool operator==(const ScriptFolder& a, const ScriptFolder& b);
    // Agrees with ==: the name is hashed in its NFC form.
    std::size_t hash() const;
};

} // namespace morvane

template <> struct std::hash<morvane::ScriptFolder> {
    std::size_t operator()(const morvane::ScriptFolder& folder) const { return folder.hash(); }
};
