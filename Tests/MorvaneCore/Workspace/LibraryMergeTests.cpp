/*
 * Checks a three-way merge of script libraries against tables of small cases. Rows of plain
 * numbers and strings expand into real records, numbers becoming ids or seconds after t0. For each
 * case expectMerge builds the base, the store's side, the file's side and the wanted result with
 * that same expansion, merges the first three at the fixed mergeTime and compares the whole
 * libraries, so order, dates and tombstones count too.
 */
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Workspace/detail/LibraryMerge.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

const TimePoint t0 = *ISO8601::parse("2025-03-14T09:00:00Z");
// Later than every date in the tables, so a record stamped by the merge itself can be told from
// one that kept a side's date.
const TimePoint mergeTime = t0 + 1000s;

// Equal numbers give equal ids, which is how rows of different sides mean the same record: 7
// becomes 00000007-0000-4000-8000-000000000000. The buffer fits the 36 characters and the
// terminator for up to eight digits.
UUID id(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "%08d-0000-4000-8000-000000000000", number);
    return *UUID::fromString(text);
}

// A script in a row of the table; times are seconds after t0.
struct Doc {
    // Rows are filled by position, so the member order here is part of every table: {1, "T",
    // "Typed", {}, false, 8} is script 1, unfiled, unpinned, updated at 8. Members left off the
    // end keep their defaults.
    int n;
    std::string title = "Title";
    std::string body = "Body";
    // The folder need not be listed in the same Lib, which lets a case refer to one that is
    // missing.
    std::optional<int> folder = std::nullopt;
    bool pinned = false;
    int updated = 0;
    std::optional<int> deleted = std::nullopt;
    std::int64_t wpm = 145;

    ScriptDocument record() const {
        return ScriptDocument(
            id(n), title, body, folder ? std::optional<UUID>(id(*folder)) : std::nullopt, pinned, t0,
            t0 + std::chrono::seconds(updated),
            deleted ? std::optional<TimePoint>(t0 + std::chrono::seconds(*deleted)) : std::nullopt, wpm);
    }
};

struct Dir {
    int n;
    std::string name = "Folder";
    std::string symbol = "folder";
    std::int64_t sortOrder = 0;
    int updated = 0;

    ScriptFolder record() const {
        return ScriptFolder(id(n), name, symbol, "#D97706", sortOrder, t0,
                            t0 + std::chrono::seconds(updated));
    }
};

struct Lib {
    std::vector<Doc> scripts;
    std::vector<Dir> folders = {};
    // Maps a record's number to its deletion time in seconds after t0.
    std::map<int, int> scriptTombstones = {};
    std::map<int, int> folderTombstones = {};
    std::optional<double> fontSize = std::nullopt;
    std::optional<double> classicWPM = std::nullopt;

    PersistedLibrary library() const {
        PersistedLibrary library;
        for (const Doc& doc : scripts) {
            library.scripts.push_back(doc.record());
        }
        for (const Dir& dir : folders) {
            library.folders.push_back(dir.record());
        }
        for (const auto& [n, at] : scriptTombstones) {
            library.deletedScriptTombstones[id(n)] = t0 + std::chrono::seconds(at);
        }
        for (const auto& [n, at] : folderTombstones) {
            library.deletedFolderTombstones[id(n)] = t0 + std::chrono::seconds(at);
        }
        library.settings.preferredLocaleIdentifier = "en_US";
        // A setting that a row leaves out gets the same value in all four libraries, so the merge
        // sees it as unchanged from the base.
        library.settings.fontSize = fontSize.value_or(22);
        library.settings.classicWPM = classicWPM.value_or(145);
        return library;
    }
};

struct Case {
    const char* name;
    Lib base;
    Lib store;
    Lib file;
    Lib result;
};

void expectMerge(const Case& c) {
    SCOPED_TRACE(c.name);
    const PersistedLibrary merged =
        LibraryMerge::merge(c.base.library(), c.store.library(), c.file.library(), mergeTime);
    const PersistedLibrary expected = c.result.library();
    // The indented JSON shows which member differs when a case fails; the comparison below then
    // tests the library's own equality.
    EXPECT_EQ(merged.toJSON().serialized(JSONWriteStyle::pretty),
              expected.toJSON().serialized(JSONWriteStyle::pretty));
    EXPECT_TRUE(merged == expected);
}

// Whichever side still equals the base gives way, for additions and removals as well as edits. In
// the last row the store's decomposed title must not count as an edit, or its spelling would win
// over the file's composed one and the JSON would differ.
TEST(LibraryMergeTests, ARecordOneSideLeftAsInTheBaseTakesTheOtherSidesVersion) {
    const Case cases[] = {
        {"the file changed it",
         {{{1}, {2}}},
         {{{1}, {2}}},
         {{{1, "AI title", "AI body", 7, true, 5}, {2}}, {{7}}},
         {{{1, "AI title", "AI body", 7, true, 5}, {2}}, {{7}}}},
        {"the file added one", {{{1}}}, {{{1}}}, {{{3, "New"}, {1}}}, {{{3, "New"}, {1}}}},
        {"the file removed one", {{{1}, {2}}}, {{{1}, {2}}}, {{{2}}}, {{{2}}}},
        {"the store changed it",
         {{{1}, {2}}},
         {{{1}, {2, "Typed", "Typed body", {}, false, 9, {}, 200}}},
         {{{1}, {2}}},
         {{{1}, {2, "Typed", "Typed body", {}, false, 9, {}, 200}}}},
        {"the store added one", {{{1}}}, {{{4, "Mine"}, {1}}}, {{{1}}}, {{{4, "Mine"}, {1}}}},
        {"the store removed one", {{{1}, {2}}}, {{{1}}}, {{{1}, {2}}}, {{{1}}}},
        {"both removed it", {{{1}, {2}}}, {{{1}}}, {{{1}}}, {{{1}}}},
        {"a folder the file renamed, one the store added",
         {{}, {{1}}},
         {{}, {{1}, {2, "Mine"}}},
         {{}, {{1, "Renamed", "folder", 0, 4}}},
         {{}, {{1, "Renamed", "folder", 0, 4}, {2, "Mine"}}}},
        {"a title the store holds in another normal form counts as unchanged",
         {{{1, "Caf\u00e9"}}},
         {{{1, "Cafe\u0301"}}},
         {{{1, "Caf\u00e9", "AI body", {}, false, 3}}},
         {{{1, "Caf\u00e9", "AI body", {}, false, 3}}}},
    };
    for (const Case& c : cases) {
        expectMerge(c);
    }
}

// With both sides changed, each member is compared with the base on its own, and the store's value
// wins where both differ; updatedAt takes the later date. In the first row the body comes from the
// store, the folder and pin from the file, and the date is the later of 8 and 5. Without a base
// record the store's members all stay, but the date still becomes 9, the later of 2 and 9.
TEST(LibraryMergeTests, ARecordBothSidesChangedMergesMemberByMember) {
    const Case cases[] = {
        {"store typed the body, file pinned and moved it",
         {{{1, "T", "Old"}}},
         {{{1, "T", "Typed", {}, false, 8}}},
         {{{1, "T", "Old", 7, true, 5}}},
         {{{1, "T", "Typed", 7, true, 8}}}},
        {"the later updatedAt wins even when it is the file's",
         {{{1, "T", "Old"}}},
         {{{1, "T", "Typed", {}, false, 3}}},
         {{{1, "AI title", "Old", {}, false, 6}}},
         {{{1, "AI title", "Typed", {}, false, 6}}}},
        {"a title and a body changed on both sides keep the store's",
         {{{1, "T", "Old"}}},
         {{{1, "Mine", "My body", {}, false, 4}}},
         {{{1, "Theirs", "Their body", {}, false, 6, {}, 180}}},
         {{{1, "Mine", "My body", {}, false, 6, {}, 180}}}},
        {"the file trashed it while the store changed its pace",
         {{{1}}},
         {{{1, "Title", "Body", {}, false, 2, {}, 160}}},
         {{{1, "Title", "Body", {}, false, 0, 5}}},
         {{{1, "Title", "Body", {}, false, 2, 5, 160}}}},
        {"both added the same id without a base record: the store's members, the later date",
         {{}},
         {{{1, "Mine", "Mine", {}, false, 2}}},
         {{{1, "Theirs", "Theirs", 7, true, 9}}},
         {{{1, "Mine", "Mine", {}, false, 9}}}},
        {"a folder renamed by the store, given a symbol by the file",
         {{}, {{1, "Old"}}},
         {{}, {{1, "Mine", "folder", 0, 3}}},
         {{}, {{1, "Old", "star", 0, 5}}},
         {{}, {{1, "Mine", "star", 0, 5}}}},
    };
    for (const Case& c : cases) {
        expectMerge(c);
    }
}

// A tombstone removes an edited record only when it is strictly later than the edit: against an
// edit at 6, one at 4 or 6 keeps the script and one at 9 drops it. The tombstone stays in the
// result either way. A plain removal without a tombstone loses to the other side's edit.
TEST(LibraryMergeTests, ARecordRemovedOnOneSideAndChangedOnTheOtherIsKeptUnlessANewerTombstoneSaysOtherwise) {
    const Case cases[] = {
        {"store deleted it for good before the file's edit",
         {{{1}, {2}}},
         {{{2}}, {}, {{1, 4}}},
         {{{1, "AI edit", "Body", {}, false, 6}, {2}}},
         {{{1, "AI edit", "Body", {}, false, 6}, {2}}, {}, {{1, 4}}}},
        {"store deleted it for good after the file's edit",
         {{{1}, {2}}},
         {{{2}}, {}, {{1, 9}}},
         {{{1, "AI edit", "Body", {}, false, 6}, {2}}},
         {{{2}}, {}, {{1, 9}}}},
        {"a tombstone of the same second as the edit does not remove it",
         {{{1}}},
         {{}, {}, {{1, 6}}},
         {{{1, "AI edit", "Body", {}, false, 6}}},
         {{{1, "AI edit", "Body", {}, false, 6}}, {}, {{1, 6}}}},
        {"the file removed it while the store typed",
         {{{1}, {2}}},
         {{{1, "T", "Typed", {}, false, 5}, {2}}},
         {{{2}}},
         {{{1, "T", "Typed", {}, false, 5}, {2}}}},
        {"another store deleted it for good after this store's edit",
         {{{1}, {2}}},
         {{{1, "T", "Typed", {}, false, 5}, {2}}},
         {{{2}}, {}, {{1, 8}}},
         {{{2}}, {}, {{1, 8}}}},
        {"a folder the store deleted, the file renamed earlier",
         {{}, {{1}}},
         {{}, {}, {}, {{1, 7}}},
         {{}, {{1, "Renamed", "folder", 0, 3}}},
         {{}, {}, {}, {{1, 7}}}},
    };
    for (const Case& c : cases) {
        expectMerge(c);
    }
}

// Script 3 has tombstones at 1, 4 and 9 in base, store and file, and the result keeps 9. Uniting
// is not blind, though: folder 4's tombstone is gone from the store and unchanged in the file, so
// the removal wins.
TEST(LibraryMergeTests, SettingsMergeMemberByMemberAndTombstonesUnite) {
    const Case cases[] = {
        {"each side changed another setting",
         {{}},
         {{}, {}, {}, {}, 30},
         {{}, {}, {}, {}, {}, 180},
         {{}, {}, {}, {}, 30, 180}},
        {"both changed one setting: the store's",
         {{}},
         {{}, {}, {}, {}, 30},
         {{}, {}, {}, {}, 36, 180},
         {{}, {}, {}, {}, 30, 180}},
        {"tombstones of either side, the later date for an id both recorded",
         {{}, {}, {{3, 1}}},
         {{}, {}, {{3, 4}, {5, 2}}},
         {{}, {}, {{3, 9}, {6, 7}}, {{8, 1}}},
         {{}, {}, {{3, 9}, {5, 2}, {6, 7}}, {{8, 1}}}},
        {"a tombstone one side dropped and the other kept as in the base is dropped",
         {{}, {}, {}, {{4, 1}}},
         {{}, {}, {}, {}},
         {{}, {}, {}, {{4, 1}}},
         {{}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        expectMerge(c);
    }
}

// The file's order 9, 3, 1, 2 replaces the store's order for shared scripts, and the store's
// additions 5 and 4 go in front in their own order. The store's added folders 6 and 7 go last
// instead.
TEST(LibraryMergeTests, OrderFollowsTheFileWithTheStoresOwnScriptsInFrontAndFoldersAfter) {
    expectMerge({"order",
                 {{{1}, {2}, {3}}, {{1}, {2}}},
                 {{{5, "Newest"}, {4, "New"}, {1}, {2}, {3}}, {{1}, {2}, {6, "Mine A"}, {7, "Mine B"}}},
                 {{{9, "AI"}, {3}, {1}, {2}}, {{2}, {8, "AI folder"}, {1}}},
                 {{{5, "Newest"}, {4, "New"}, {9, "AI"}, {3}, {1}, {2}},
                  {{2}, {8, "AI folder"}, {1}, {6, "Mine A"}, {7, "Mine B"}}}});
}

// Unfiling by the merge counts as an edit and stamps mergeTime, as for script 2, while script 1,
// already unfiled by the store, keeps its date of 2. Folder 99 was in no side's list, so the merge
// did not drop it and the reference stays.
TEST(LibraryMergeTests, ScriptsOfAFolderThatTheResultDropsAreUnfiled) {
    // The merge time in the unit of Doc::updated, here 1000.
    const int now = static_cast<int>((mergeTime - t0) / 1s);
    const Case cases[] = {
        {"the file filed a new script in a folder the store deleted",
         {{{1, "T", "B", 7}}, {{7}}},
         {{{1, "T", "B", {}, false, 2}}, {}, {}, {{7, 2}}},
         {{{2, "AI", "B", 7, false, 3}, {1, "T", "B", 7}}, {{7}}},
         {{{2, "AI", "B", {}, false, now}, {1, "T", "B", {}, false, 2}}, {}, {}, {{7, 2}}}},
        {"the store filed a new script in a folder the file deleted",
         {{}, {{7}}},
         {{{3, "Mine", "B", 7, false, 4}}, {{7}}},
         {{}, {}},
         {{{3, "Mine", "B", {}, false, now}}, {}}},
        {"a folder id that no side ever held stays",
         {{{1, "T", "B", 99}}},
         {{{1, "T", "B", 99}}},
         {{{1, "T", "B", 99, true, 1}}},
         {{{1, "T", "B", 99, true, 1}}}},
    };
    for (const Case& c : cases) {
        expectMerge(c);
    }
}

// An id alone does not identify a record here. The first record with id 1 is merged with the first
// of the other sides and the second with the second, so each edit lands on its own record.
TEST(LibraryMergeTests, RecordsSharingAnIdPairByTheirPlaceAmongThatIdsRecords) {
    expectMerge({"duplicates",
                 {{{1, "First"}, {1, "Second"}}},
                 {{{1, "First"}, {1, "Second typed", "Body", {}, false, 4}}},
                 {{{1, "First by AI", "Body", {}, false, 3}, {1, "Second"}}},
                 {{{1, "First by AI", "Body", {}, false, 3}, {1, "Second typed", "Body", {}, false, 4}}}});
}

} // namespace
} // namespace morvane
