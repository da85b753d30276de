/*
 * Merges two versions of a library, the store's and the file's, against the base they are compared
 * with. Tombstones are settled first because the record merge consults the merged ones; folders,
 * scripts and settings follow, and a last pass clears folder references the result no longer
 * satisfies. Records are paired across the three lists by id and occurrence. A side equal to the
 * base yields to the other; where both changed a record, its members are chosen one by one, with
 * the store preferred and the later updatedAt kept.
 */
#include "MorvaneCore/Workspace/detail/LibraryMerge.h"

#include "MorvaneCore/Models/detail/RecordHashing.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace morvane::LibraryMerge {

namespace {

using TimePoint = std::chrono::system_clock::time_point;
using Tombstones = PersistedLibrary::Tombstones;

// The n-th record of an id in its list.
struct RecordKey {
    UUID id;
    // Counts from 0, so that records sharing an id pair up by position across the lists instead of
    // collapsing into one.
    std::size_t occurrence;
    friend bool operator==(const RecordKey&, const RecordKey&) = default;
};
struct RecordKeyHash {
    std::size_t operator()(const RecordKey& key) const noexcept {
        std::size_t seed = key.id.hash();
        RecordHashing::combine(seed, key.occurrence);
        return seed;
    }
};

// Every record of a list by its key, with the keys in list order.
template <class Record> class KeyedList {
public:
    // Keeps pointers into `records`: the vector must outlive this list and must not be resized
    // while the list is in use.
    explicit KeyedList(const std::vector<Record>& records) {
        std::unordered_map<UUID, std::size_t> seen;
        seen.reserve(records.size());
        byKey_.reserve(records.size());
        keys_.reserve(records.size());
        for (const Record& record : records) {
            // The post-increment yields 0 for an id not seen before: the ids A, B, A give the keys
            // (A, 0), (B, 0), (A, 1).
            RecordKey key{record.id, seen[record.id]++};
            byKey_.emplace(key, &record);
            keys_.push_back(key);
        }
    }
    const Record* find(const RecordKey& key) const {
        const auto found = byKey_.find(key);
        return found == byKey_.end() ? nullptr : found->second;
    }
    const std::vector<RecordKey>& keys() const noexcept { return keys_; }

private:
    std::unordered_map<RecordKey, const Record*, RecordKeyHash> byKey_;
    std::vector<RecordKey> keys_;
};

// Whether one side left a value as the base held it; absent on both counts as left alone.
template <class Value> bool leftAsInBase(const Value* side, const Value* base) {
    // With a pointer missing, the two are equal only when both are null; a value present on one
    // side alone counts as added or removed, which is a change.
    if (side == nullptr || base == nullptr) {
        return side == base;
    }
    return *side == *base;
}

// A member of a record both sides changed: the file's when the store left it as in the base.
template <class Value> const Value& pickMember(const Value* base, const Value& store, const Value& file) {
    // Base 120, store 120, file 140 gives 140; base 120, store 130, file 140 gives 130. Without a
    // base the store's value stands.
    return base != nullptr && store == *base ? file : store;
}

// The same choice for text, with textEqual in place of ==. A text is taken whole: when both sides
// edited a body, the store's body stands and the edits are not combined.
const std::string& pickText(const std::string* base, const std::string& store, const std::string& file) {
    return base != nullptr && RecordHashing::textEqual(store, *base) ? file : store;
}

// Carries an absent base over to the single member as null, which is how the pick functions learn
// that there is nothing to compare with.
template <class Record, class Member> const Member* memberOf(const Record* record, Member Record::*member) {
    return record == nullptr ? nullptr : &(record->*member);
}

// Members are settled independently, so a title changed in the file and a body changed in the
// store both survive. updatedAt takes the later date instead, so the result is never dated before
// either side.
ScriptDocument mergeMembers(const ScriptDocument* base, const ScriptDocument& store,
                            const ScriptDocument& file) {
    using S = ScriptDocument;
    return ScriptDocument(store.id, pickText(memberOf(base, &S::title), store.title, file.title),
                          pickText(memberOf(base, &S::body), store.body, file.body),
                          pickMember(memberOf(base, &S::folderID), store.folderID, file.folderID),
                          pickMember(memberOf(base, &S::isPinned), store.isPinned, file.isPinned),
                          pickMember(memberOf(base, &S::createdAt), store.createdAt, file.createdAt),
                          std::max(store.updatedAt, file.updatedAt),
                          pickMember(memberOf(base, &S::deletedAt), store.deletedAt, file.deletedAt),
                          pickMember(memberOf(base, &S::targetWPM), store.targetWPM, file.targetWPM));
}

// Builds a new folder from the members passed here; one that is not passed is not carried over
// when both sides changed the folder.
ScriptFolder mergeMembers(const ScriptFolder* base, const ScriptFolder& store, const ScriptFolder& file) {
    using F = ScriptFolder;
    return ScriptFolder(store.id, pickText(memberOf(base, &F::name), store.name, file.name),
                        pickMember(memberOf(base, &F::symbol), store.symbol, file.symbol),
                        pickMember(memberOf(base, &F::accentHex), store.accentHex, file.accentHex),
                        pickMember(memberOf(base, &F::sortOrder), store.sortOrder, file.sortOrder),
                        pickMember(memberOf(base, &F::createdAt), store.createdAt, file.createdAt),
                        std::max(store.updatedAt, file.updatedAt));
}

// The merged version of one record, absent when the result drops it.
template <class Record>
std::optional<Record> mergeRecord(const Record* base, const Record* store, const Record* file,
                                  const Tombstones& tombstones) {
    // Also true when base and store both lack the record: it is new in the file and is taken as it
    // is. If the base had it and the file does not, the file's removal is taken over.
    if (leftAsInBase(store, base)) {
        return file == nullptr ? std::nullopt : std::optional<Record>(*file);
    }
    // Here the store has added, edited or removed the record and the file has not touched it, so
    // the store's state stands, including its absence.
    if (leftAsInBase(file, base)) {
        return store == nullptr ? std::nullopt : std::optional<Record>(*store);
    }
    // The base is null when both sides hold a record it lacks, even an identical one; the store's
    // members then stand.
    if (store != nullptr && file != nullptr) {
        return mergeMembers(base, *store, *file);
    }
    if (store == nullptr && file == nullptr) {
        return std::nullopt; // removed on both sides
    }
    // Removed on one side, changed on the other: a deletion recorded after the change wins.
    const Record& kept = store != nullptr ? *store : *file;
    // Strictly later: a deletion at 10:00:05 drops a record last updated at 10:00:04, while equal
    // times or no tombstone keep it.
    if (const auto tombstone = tombstones.find(kept.id);
        tombstone != tombstones.end() && tombstone->second > kept.updatedAt) {
        return std::nullopt;
    }
    return kept;
}

// Where the records missing from the file's list go: merge() puts such scripts in front and such
// folders at the back.
enum class StoreOnlyPlace { front, back };

// The first pass follows the file's list, so records on both sides take the file's order. The
// second adds what the store alone holds. A record found only in the base was removed on both
// sides and is not visited.
template <class Record>
std::vector<Record> mergeRecords(const std::vector<Record>& base, const std::vector<Record>& store,
                                 const std::vector<Record>& file, const Tombstones& tombstones,
                                 StoreOnlyPlace place) {
    const KeyedList<Record> baseKeys(base);
    const KeyedList<Record> storeKeys(store);
    const KeyedList<Record> fileKeys(file);

    std::vector<Record> fromFile;
    fromFile.reserve(file.size());
    for (std::size_t index = 0; index < file.size(); ++index) {
        const RecordKey& key = fileKeys.keys()[index];
        if (auto merged = mergeRecord(baseKeys.find(key), storeKeys.find(key), &file[index], tombstones)) {
            fromFile.push_back(std::move(*merged));
        }
    }
    std::vector<Record> storeOnly;
    for (std::size_t index = 0; index < store.size(); ++index) {
        const RecordKey& key = storeKeys.keys()[index];
        // The first pass has already settled this key; merging it again would duplicate the record
        // or bring back a dropped one.
        if (fileKeys.find(key) != nullptr) {
            continue;
        }
        // The file has no such record: it is dropped if the store left it as in the base, kept if
        // the base lacks it, and otherwise decided by the tombstone. The cast is needed because
        // Record cannot be deduced from a bare nullptr.
        if (auto merged = mergeRecord(baseKeys.find(key), &store[index], static_cast<const Record*>(nullptr),
                                      tombstones)) {
            storeOnly.push_back(std::move(*merged));
        }
    }
    std::vector<Record>& first = place == StoreOnlyPlace::front ? storeOnly : fromFile;
    std::vector<Record>& second = place == StoreOnlyPlace::front ? fromFile : storeOnly;
    first.reserve(first.size() + second.size());
    std::move(second.begin(), second.end(), std::back_inserter(first));
    // `first` is a reference, so without std::move the return would copy the vector.
    return std::move(first);
}

// Compares each id with the base as for records, so an entry that one side dropped disappears when
// the other left it alone.
Tombstones mergeTombstones(const Tombstones& base, const Tombstones& store, const Tombstones& file) {
    const auto entry = [](const Tombstones& map, const UUID& id) -> const TimePoint* {
        const auto found = map.find(id);
        return found == map.end() ? nullptr : &found->second;
    };
    Tombstones result;
    const auto mergeID = [&](const UUID& id) {
        const TimePoint* inBase = entry(base, id);
        const TimePoint* inStore = entry(store, id);
        const TimePoint* inFile = entry(file, id);
        const TimePoint* merged = nullptr;
        if (leftAsInBase(inStore, inBase)) {
            merged = inFile;
        } else if (leftAsInBase(inFile, inBase)) {
            merged = inStore;
        } else if (inStore != nullptr && inFile != nullptr) {
            // Both sides hold a date that differs from the base's: the later one stands.
            merged = *inStore < *inFile ? inFile : inStore;
        } else {
            // Dropped on one side and changed on the other: the remaining date stays. When both
            // sides dropped it, this gives null and no entry is written.
            merged = inStore != nullptr ? inStore : inFile;
        }
        if (merged != nullptr) {
            result.emplace(id, *merged);
        }
    };
    for (const auto& [id, date] : store) {
        mergeID(id);
    }
    for (const auto& [id, date] : file) {
        // Ids in both maps were settled in the first loop. Ids only in the base are visited by
        // neither loop and stay out of the result.
        if (!store.contains(id)) {
            mergeID(id);
        }
    }
    return result;
}

// Member by member over the settings' stored form, so that every setting takes part.
PrompterSettings mergeSettings(const PrompterSettings& base, const PrompterSettings& store,
                               const PrompterSettings& file) {
    // With one side unchanged as a whole, the other is returned directly, without the trip through
    // JSON.
    if (store == base) {
        return file;
    }
    if (file == base) {
        return store;
    }
    const JSONValue baseJSON = base.toJSON();
    const JSONValue storeJSON = store.toJSON();
    const JSONValue fileJSON = file.toJSON();
    JSONValue::Object merged;
    const auto mergeKey = [&](const std::string& key) {
        const JSONValue* inBase = baseJSON.member(key);
        const JSONValue* inStore = storeJSON.member(key);
        const JSONValue* inFile = fileJSON.member(key);
        // A key missing from the store but present in the base counts as a change, so it stays out
        // of the merged object whatever the file holds.
        const JSONValue* chosen = leftAsInBase(inStore, inBase) ? inFile : inStore;
        if (chosen != nullptr) {
            merged.insert_or_assign(key, *chosen);
        }
    };
    for (const auto& [key, value] : *storeJSON.objectValue()) {
        mergeKey(key);
    }
    for (const auto& [key, value] : *fileJSON.objectValue()) {
        if (storeJSON.member(key) == nullptr) {
            mergeKey(key);
        }
    }
    return PrompterSettings::fromJSON(JSONValue(std::move(merged)));
}

// Unfiles the scripts whose folder the base or the store held and the result does not.
void unfileScriptsOfRemovedFolders(PersistedLibrary& result, const PersistedLibrary& base,
                                   const PersistedLibrary& store, TimePoint now) {
    // A reference to a folder that neither base nor store held is left alone, even if the result
    // lacks that folder.
    std::unordered_set<UUID> held;
    for (const auto* folders : {&base.folders, &store.folders}) {
        for (const ScriptFolder& folder : *folders) {
            held.insert(folder.id);
        }
    }
    std::unordered_set<UUID> kept;
    for (const ScriptFolder& folder : result.folders) {
        kept.insert(folder.id);
    }
    for (ScriptDocument& script : result.scripts) {
        if (script.folderID && held.contains(*script.folderID) && !kept.contains(*script.folderID)) {
            script.folderID.reset();
            // Unfiling counts as an edit of the script, so its date moves to the time of the
            // merge.
            script.updatedAt = now;
        }
    }
}

} // namespace

PersistedLibrary merge(const PersistedLibrary& base, const PersistedLibrary& store,
                       const PersistedLibrary& file, TimePoint now) {
    PersistedLibrary result;
    result.deletedScriptTombstones = mergeTombstones(
        base.deletedScriptTombstones, store.deletedScriptTombstones, file.deletedScriptTombstones);
    result.deletedFolderTombstones = mergeTombstones(
        base.deletedFolderTombstones, store.deletedFolderTombstones, file.deletedFolderTombstones);
    // Takes the merged tombstones, so that a deletion recorded on either side can decide a
    // conflict.
    result.folders = mergeRecords(base.folders, store.folders, file.folders, result.deletedFolderTombstones,
                                  StoreOnlyPlace::back);
    result.scripts = mergeRecords(base.scripts, store.scripts, file.scripts, result.deletedScriptTombstones,
                                  StoreOnlyPlace::front);
    result.settings = mergeSettings(base.settings, store.settings, file.settings);
    // Needs the final folders and scripts: a script the store edited may survive while its folder
    // goes with the file's removal.
    unfileScriptsOfRemovedFolders(result, base, store, now);
    return result;
}

} // namespace morvane::LibraryMerge
