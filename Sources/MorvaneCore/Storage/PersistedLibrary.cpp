#include "MorvaneCore/Storage/PersistedLibrary.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/JSON/JSONFile.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <optional>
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

ScriptFolder decodeFolder(JSONValue&& element, const Clock& clock) {
    return ScriptFolder::fromJSON(element, clock); // copies: folders are few and small
}

ScriptDocument decodeScript(JSONValue&& element, const Clock&) {
    return ScriptDocument::fromJSON(std::move(element));
}

// The records of one list, decoded element by element; decoding stops at the first failure,
// which names the element.
template <class Record> struct DecodedList {
    using Decode = Record (*)(JSONValue&&, const Clock&);

    std::vector<Record> records;
    std::optional<std::string> failure;

    // Each element is released as soon as it is decoded, while its memory is still in the cache.
    void add(std::string_view key, std::size_t index, JSONValue& element, Decode decode, const Clock& clock) {
        if (failure) {
            return;
        }
        try {
            records.push_back(decode(std::move(element), clock));
            element = JSONValue();
        } catch (const JSONDecodingError& error) {
            failure = std::string(key) + "[" + std::to_string(index) + "]: " + error.what();
        }
    }
};

// The list under `key`: empty when missing or null; a failure names the element. `decoded`, when
// given, holds the list already decoded while the document was read.
template <class Record>
std::vector<Record> decodeList(JSONValue* member, std::string_view key, DecodedList<Record>* decoded,
                               typename DecodedList<Record>::Decode decode, const Clock& clock) {
    if (member == nullptr) {
        return {};
    }
    JSONValue::Array* elements = member->arrayValue();
    if (elements == nullptr) {
        throw JSONDecodingError("Key \"" + std::string(key) + "\": expected an array");
    }
    DecodedList<Record> local;
    if (decoded == nullptr) {
        local.records.reserve(elements->size());
        for (std::size_t index = 0; index < elements->size() && !local.failure; ++index) {
            local.add(key, index, (*elements)[index], decode, clock);
        }
        decoded = &local;
    }
    if (decoded->failure) {
        throw JSONDecodingError(*decoded->failure);
    }
    return std::move(decoded->records);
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

// Decodes the folders and scripts while the library file is read, so that the whole document
// never exists as JSON at once. Only the lists of the last occurrence of each key are kept, as
// the document keeps only that occurrence's value.
class PersistedLibrary::ListsReadAhead final : public JSONValue::RootArrayElementSink {
public:
    explicit ListsReadAhead(const Clock& clock) noexcept : clock_(clock) {}

    void rootMember(std::string_view key) override {
        if (key == foldersKey) {
            folders = {};
        } else if (key == scriptsKey) {
            scripts = {};
        }
    }
    void arrayElement(std::string_view key, std::size_t index, JSONValue& element) override {
        if (key == foldersKey) {
            folders.add(key, index, element, decodeFolder, clock_);
        } else if (key == scriptsKey) {
            scripts.add(key, index, element, decodeScript, clock_);
        }
    }

    DecodedList<ScriptFolder> folders;
    DecodedList<ScriptDocument> scripts;

private:
    const Clock& clock_;
};

PersistedLibrary PersistedLibrary::fromJSON(const JSONValue& value, const Clock& clock) {
    JSONValue copy = value;
    return fromJSON(std::move(copy), clock);
}

PersistedLibrary PersistedLibrary::fromJSON(JSONValue&& value, const Clock& clock) {
    return decode(std::move(value), clock, nullptr);
}

PersistedLibrary PersistedLibrary::readFile(const std::filesystem::path& path, const Clock& clock) {
    ListsReadAhead lists(clock);
    JSONValue value = JSONFile::read(path, lists);
    return decode(std::move(value), clock, &lists);
}

PersistedLibrary PersistedLibrary::decode(JSONValue&& value, const Clock& clock, ListsReadAhead* lists) {
    JSONValue::Object* object = value.objectValue();
    if (object == nullptr) {
        throw JSONDecodingError("The library is not a JSON object");
    }
    PersistedLibrary library;
    library.folders = decodeList<ScriptFolder>(mutableMember(*object, foldersKey), foldersKey,
                                               lists ? &lists->folders : nullptr, decodeFolder, clock);
    library.scripts = decodeList<ScriptDocument>(mutableMember(*object, scriptsKey), scriptsKey,
                                                 lists ? &lists->scripts : nullptr, decodeScript, clock);
    if (JSONValue* settings = mutableMember(*object, settingsKey)) {
        try {
            library.settings = PrompterSettings::fromJSON(*settings);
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

namespace {

// The library's JSON form; with `listsInPlace` false the folder and script arrays hold one null
// per record, for a writer that encodes the records itself.
JSONValue encodeLibrary(const PersistedLibrary& library, bool listsInPlace) {
    JSONValue::Array folderValues;
    folderValues.reserve(library.folders.size());
    JSONValue::Array scriptValues;
    scriptValues.reserve(library.scripts.size());
    if (listsInPlace) {
        for (const auto& folder : library.folders) {
            folderValues.push_back(folder.toJSON());
        }
        for (const auto& script : library.scripts) {
            scriptValues.push_back(script.toJSON());
        }
    } else {
        folderValues.resize(library.folders.size());
        scriptValues.resize(library.scripts.size());
    }
    JSONValue::Object object;
    object.emplace(foldersKey, std::move(folderValues));
    object.emplace(scriptsKey, std::move(scriptValues));
    object.emplace(settingsKey, library.settings.toJSON());
    object.emplace(scriptTombstonesKey, encodeTombstones(library.deletedScriptTombstones));
    object.emplace(folderTombstonesKey, encodeTombstones(library.deletedFolderTombstones));
    return JSONValue(std::move(object));
}

// Encodes each folder and script only when the writer reaches it, so that the library never
// exists as JSON as a whole.
class LibraryListSource final : public JSONValue::RootArrayElementSource {
public:
    explicit LibraryListSource(const PersistedLibrary& library) noexcept : library_(library) {}

    JSONValue element(std::string_view key, std::size_t index, const JSONValue& stored) const override {
        if (key == foldersKey) {
            return library_.folders[index].toJSON();
        }
        if (key == scriptsKey) {
            return library_.scripts[index].toJSON();
        }
        return stored;
    }

private:
    const PersistedLibrary& library_;
};

} // namespace

JSONValue PersistedLibrary::toJSON() const {
    return encodeLibrary(*this, true);
}

void PersistedLibrary::writeFile(const std::filesystem::path& path, FileSystem::Durability durability) const {
    JSONFile::write(encodeLibrary(*this, false), path, JSONWriteStyle::pretty, durability,
                    LibraryListSource(*this));
}

} // namespace morvane
