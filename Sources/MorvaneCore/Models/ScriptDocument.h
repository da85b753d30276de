#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/UUID.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace morvane {

// One teleprompter script: a plain value record stored in the library file's "scripts" array
// and whole inside the journal's pre-edit snapshots.
struct ScriptDocument {
    using TimePoint = std::chrono::system_clock::time_point;

    UUID id;
    std::string title; // as typed; may be empty
    std::string body;
    std::optional<UUID> folderID; // absent: unfiled
    bool isPinned;
    TimePoint createdAt;
    TimePoint updatedAt;
    std::optional<TimePoint> deletedAt; // present while in Recently Deleted
    std::int64_t targetWPM;

    ScriptDocument(UUID id, std::string title, std::string body, std::optional<UUID> folderID, bool isPinned,
                   TimePoint createdAt, TimePoint updatedAt, std::optional<TimePoint> deletedAt,
                   std::int64_t targetWPM) noexcept;

    bool isTrashed() const noexcept { return deletedAt.has_value(); }

    // The trimmed title; else the first non-empty body line without its leading "#" marks, cut to
    // 80 characters; else "Untitled Script".
    std::string displayTitle() const;
    // The first two body lines that are neither empty nor headings, joined by a space and cut to
    // 140 characters; "No additional text" when there are none.
    std::string previewSnippet() const;

    // Strict: every key but "folderID" and "deletedAt" is required; a null reads as absent; other
    // keys are ignored. Throws JSONDecodingError naming the offending key. The rvalue overload
    // moves the title and body out of the value instead of copying them.
    static ScriptDocument fromJSON(const JSONValue& value);
    static ScriptDocument fromJSON(JSONValue&& value);
    // Absent optionals are left out (never null); ids upper case; dates ISO 8601 in whole seconds.
    JSONValue toJSON() const;

    // Title and body compare by canonical equivalence, every other field exactly.
    friend bool operator==(const ScriptDocument& a, const ScriptDocument& b);
    // Agrees with ==: title and body are hashed in their NFC form.
    std::size_t hash() const;
};

} // namespace morvane

template <> struct std::hash<morvane::ScriptDocument> {
    std::size_t operator()(const morvane::ScriptDocument& script) const { return script.hash(); }
};
