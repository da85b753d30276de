#include "MorvaneCore/Storage/PersistedLibrary.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <string>
#include <string_view>
#include <utility>

namespace morvane {

namespace {

constexpr std::string_view foldersKey = "folders";
constexpr std::string_view scriptsKey = "scripts";
constexpr std::string_view settingsKey = "settings";
constexpr std::string_view scriptTombstonesKey = "deletedScriptTombstones";
constexpr std::string_view folderTombstonesKey = "deletedFolderTombstones";

// The member under `key` for decoding in place; nullptr when missing or null.
JSONValue* mutableMember(JSONValue::Object& object, std::string_view key) noexcept {
    auto found = object.find(key);
    return found == object.end() || found->second.isNull() ? nullptr : &found->second;
}

// Decodes each element of the array under `key`; a failure names the element.
template <class Record, class Decode>
std::vector<Record> decodeList(JSONValue* member, std::string_view key, Decode&& decode) {
    std::vector<Record> records;
    if (member == nullptr) {
        return records;
    }
    JSONValue::Array* elements = member->arrayValue();
    if (elements == nullptr) {
        throw JSONDecodingError("Key \"" + std::string(key) + "\": expected an array");
    }
    records.reserve(elements->size());
    for (std::size_t index = 0; index < elements->size(); ++index) {
        try {
            // Each element is released as soon as it is decoded, while its memory is still in
            // the cache, rather than in a second walk over the whole document.
            JSONValue element = std::move((*elements)[index]);
            records.push_back(decode(std::move(element)));
        } catch (const JSONDecodingError& error) {
            throw JSONDecodingError(std::string(key) + "[" + std::to_string(index) + "]: " + error.what());
        }
    }
    return records;
}

PersistedLibrary::Tombstones decodeTombstones(const JSONValue* member, std::string_view key) {
    PersistedLibrary::Tombstones tombstones;
    if (member == nullptr) {
        return tombstones;
    }
    const JSONValue::Array& elements = JSONDecoding::array(*member, key);
    if (elements.size() % 2 != 0) {
        throw JSONDecodingError("Key \"" + std::string(key) +
                                "\": expected alternating ids and dates, found an odd number of elements");
    }
    for (std::size_t index = 0; index < elements.size(); index += 2) {
        tombstones.insert_or_assign(JSONDecoding::uuid(elements[index], key),
                                    JSONDecoding::date(elements[index + 1], key));
    }
    return tombstones;
}

JSONValue encodeTombstones(const PersistedLibrary::Tombstones& tombstones) {
    JSONValue::Array elements;
    elements.reserve(tombstones.size() * 2);
    for (const auto& [id, date] : tombstones) {
        elements.emplace_back(id.uuidString());
        elements.emplace_back(ISO8601::format(date));
    }
    return elements;
}

} // namespace

PersistedLibrary PersistedLibrary::fromJSON(const JSONValue& value, const Clock& clock) {
    JSONValue copy = value;
    return fromJSON(std::move(copy), clock);
}

PersistedLibrary PersistedLibrary::fromJSON(JSONValue&& value, const Clock& clock) {
    JSONValue::Object* object = value.objectValue();
    if (object == nullptr) {
        throw JSONDecodingError("The library is not a JSON object");
    }
    PersistedLibrary library;
    library.folders =
        decodeList<ScriptFolder>(mutableMember(*object, foldersKey), foldersKey, [&](JSONValue&& element) {
            return ScriptFolder::fromJSON(std::move(element), clock);
        });
    library.scripts =
        decodeList<ScriptDocument>(mutableMember(*object, scriptsKey), scriptsKey, [](JSONValue&& element) {
            return ScriptDocument::fromJSON(std::move(element));
        });
    if (JSONValue* settings = mutableMember(*object, settingsKey)) {
        try {
            library.settings = PrompterSettings::fromJSON(std::move(*settings));
        } catch (const JSONDecodingError& error) {
            throw JSONDecodingError(std::string(settingsKey) + ": " + error.what());
        }
    }
    library.deletedScriptTombstones =
        decodeTombstones(mutableMember(*object, scriptTombstonesKey), scriptTombstonesKey);
    library.deletedFolderTombstones =
        decodeTombstones(mutableMember(*object, folderTombstonesKey), folderTombstonesKey);
    return library;
}

JSONValue PersistedLibrary::toJSON() const {
    JSONValue::Array folderValues;
    folderValues.reserve(folders.size());
    for (const auto& folder : folders) {
        folderValues.push_back(folder.toJSON());
    }
    JSONValue::Array scriptValues;
    scriptValues.reserve(scripts.size());
    for (const auto& script : scripts) {
        scriptValues.push_back(script.toJSON());
    }
    JSONValue::Object object;
    object.emplace(foldersKey, std::move(folderValues));
    object.emplace(scriptsKey, std::move(scriptValues));
    object.emplace(settingsKey, settings.toJSON());
    object.emplace(scriptTombstonesKey, encodeTombstones(deletedScriptTombstones));
    object.emplace(folderTombstonesKey, encodeTombstones(deletedFolderTombstones));
    return object;
}

} // namespace morvane
