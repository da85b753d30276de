#include "MorvaneCore/Models/ScriptDocument.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/detail/RecordHashing.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace morvane {

namespace {

constexpr std::string_view untitledScript = "Untitled Script";
constexpr std::string_view noAdditionalText = "No additional text";
constexpr std::size_t displayTitleLength = 80;
constexpr std::size_t previewSnippetLength = 140;

// Calls `visit(line)` for every body line, in order, until it returns false. The body is cut at
// U+000A..U+000D, U+0085, U+2028 and U+2029; empty pieces are dropped (so CR LF, or any run of
// breaks, ends one line only) and each piece is trimmed of tabs and space separators, which may
// leave it empty. Every break is a control character that stands alone as a grapheme cluster,
// so cutting at code points is cutting at characters.
template <typename Visit> void forEachBodyLine(std::string_view body, Visit visit) {
    const std::size_t size = body.size();
    std::size_t start = 0;
    std::size_t index = 0;
    while (index <= size) {
        std::size_t breakLength = 0;
        if (index == size) {
            breakLength = 1; // the end of the body ends the last piece
        } else {
            const auto byte = static_cast<unsigned char>(body[index]);
            if (byte >= 0x0A && byte <= 0x0D) {
                breakLength = 1;
            } else if (byte == 0xC2 && index + 1 < size &&
                       static_cast<unsigned char>(body[index + 1]) == 0x85) {
                breakLength = 2; // U+0085
            } else if (byte == 0xE2 && index + 2 < size &&
                       static_cast<unsigned char>(body[index + 1]) == 0x80 &&
                       (static_cast<unsigned char>(body[index + 2]) == 0xA8 ||
                        static_cast<unsigned char>(body[index + 2]) == 0xA9)) {
                breakLength = 3; // U+2028, U+2029
            }
        }
        if (breakLength == 0) {
            ++index;
            continue;
        }
        if (index > start && !visit(Unicode::trimmedSpacesAndTabs(body.substr(start, index - start)))) {
            return;
        }
        index += breakLength;
        start = index;
    }
}

// The first `count` characters of `text`; text of at most `count` bytes has at most `count`
// characters and is returned whole without counting.
std::string characterPrefix(std::string_view text, std::size_t count) {
    if (text.size() <= count) {
        return std::string(text);
    }
    return std::string(Unicode::characterPrefix(text, count));
}

// Moves a required string member out of an object that the caller owns.
std::string takeRequiredString(JSONValue::Object& object, std::string_view key) {
    JSONDecoding::requiredString(object, key); // names the key when missing or not a string
    return std::move(*object.find(key)->second.stringValue());
}

std::string copyRequiredString(const JSONValue::Object& object, std::string_view key) {
    return JSONDecoding::requiredString(object, key);
}

// Reads the members in declaration order, so the first faulty key in that order is reported.
template <typename Object, typename ReadString>
ScriptDocument decodeScript(Object& object, ReadString readString) {
    UUID id = JSONDecoding::requiredUUID(object, "id");
    std::string title = readString(object, "title");
    std::string body = readString(object, "body");
    std::optional<UUID> folderID = JSONDecoding::optionalUUID(object, "folderID");
    bool isPinned = JSONDecoding::requiredBool(object, "isPinned");
    auto createdAt = JSONDecoding::requiredDate(object, "createdAt");
    auto updatedAt = JSONDecoding::requiredDate(object, "updatedAt");
    auto deletedAt = JSONDecoding::optionalDate(object, "deletedAt");
    std::int64_t targetWPM = JSONDecoding::requiredInteger(object, "targetWPM");
    return ScriptDocument(id, std::move(title), std::move(body), folderID, isPinned, createdAt, updatedAt,
                          deletedAt, targetWPM);
}

[[noreturn]] void failNotAnObject() {
    throw JSONDecodingError("Expected a script object");
}

} // namespace

ScriptDocument::ScriptDocument(UUID id, std::string title, std::string body, std::optional<UUID> folderID,
                               bool isPinned, TimePoint createdAt, TimePoint updatedAt,
                               std::optional<TimePoint> deletedAt, std::int64_t targetWPM) noexcept
    : id(id), title(std::move(title)), body(std::move(body)), folderID(folderID), isPinned(isPinned),
      createdAt(createdAt), updatedAt(updatedAt), deletedAt(deletedAt), targetWPM(targetWPM) {}

std::string ScriptDocument::displayTitle() const {
    std::string_view trimmedTitle = Unicode::trimmed(title);
    if (!trimmedTitle.empty()) {
        return std::string(trimmedTitle);
    }
    std::string_view firstLine;
    forEachBodyLine(body, [&](std::string_view line) {
        firstLine = line;
        return line.empty();
    });
    // A heading's leading "#" marks go, with the white space after them ("^#+\s*"); the line is
    // already trimmed at its end, so trimming both ends trims just the start.
    std::size_t marks = firstLine.find_first_not_of('#');
    if (marks != 0) {
        firstLine = Unicode::trimmedSpacesAndTabs(firstLine.substr(std::min(marks, firstLine.size())));
    }
    if (firstLine.empty()) {
        return std::string(untitledScript);
    }
    return characterPrefix(firstLine, displayTitleLength);
}

std::string ScriptDocument::previewSnippet() const {
    std::string joined;
    int taken = 0;
    forEachBodyLine(body, [&](std::string_view line) {
        if (line.empty() || line.front() == '#') {
            return true;
        }
        if (taken > 0) {
            joined += ' ';
        }
        joined.append(line);
        return ++taken < 2;
    });
    if (joined.empty()) {
        return std::string(noAdditionalText);
    }
    return characterPrefix(joined, previewSnippetLength);
}

ScriptDocument ScriptDocument::fromJSON(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) {
        failNotAnObject();
    }
    return decodeScript(*object, copyRequiredString);
}

ScriptDocument ScriptDocument::fromJSON(JSONValue&& value) {
    JSONValue::Object* object = value.objectValue();
    if (!object) {
        failNotAnObject();
    }
    return decodeScript(*object, takeRequiredString);
}

JSONValue ScriptDocument::toJSON() const {
    // Inserted in ascending key order, so every insertion lands at the end without a search.
    JSONValue::Object object;
    auto put = [&object](std::string_view key, JSONValue&& member) {
        object.emplace_hint(object.end(), key, std::move(member));
    };
    put("body", body);
    put("createdAt", ISO8601::format(createdAt));
    if (deletedAt) {
        put("deletedAt", ISO8601::format(*deletedAt));
    }
    if (folderID) {
        put("folderID", folderID->uuidString());
    }
    put("id", id.uuidString());
    put("isPinned", isPinned);
    put("targetWPM", static_cast<long long>(targetWPM));
    put("title", title);
    put("updatedAt", ISO8601::format(updatedAt));
    return JSONValue(std::move(object));
}

bool operator==(const ScriptDocument& a, const ScriptDocument& b) {
    return a.id == b.id && a.folderID == b.folderID && a.isPinned == b.isPinned &&
           a.createdAt == b.createdAt && a.updatedAt == b.updatedAt && a.deletedAt == b.deletedAt &&
           a.targetWPM == b.targetWPM && RecordHashing::textEqual(a.title, b.title) &&
           RecordHashing::textEqual(a.body, b.body);
}

std::size_t ScriptDocument::hash() const {
    std::size_t seed = id.hash();
    RecordHashing::combine(seed, RecordHashing::textHash(title));
    RecordHashing::combine(seed, RecordHashing::textHash(body));
    RecordHashing::combine(seed, folderID ? folderID->hash() : 0);
    RecordHashing::combine(seed, isPinned ? 1 : 0);
    RecordHashing::combine(seed, RecordHashing::timeHash(createdAt));
    RecordHashing::combine(seed, RecordHashing::timeHash(updatedAt));
    RecordHashing::combine(seed, deletedAt ? RecordHashing::timeHash(*deletedAt) : 0);
    RecordHashing::combine(seed, static_cast<std::size_t>(targetWPM));
    return seed;
}

} // namespace morvane
