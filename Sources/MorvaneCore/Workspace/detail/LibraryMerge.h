#pragma once

#include "MorvaneCore/Storage/PersistedLibrary.h"

#include <chrono>

// The three-way merge of a library that two writers changed from one base: the workspace store's
// copy and the file that another process (the MCP server) rewrote since the store last read it.
//
// Scripts and folders merge by id (the n-th record of an id with the n-th of the same id):
// - a record one side left as in the base takes the other side's version (changed, added or
//   removed);
// - a record both sides changed merges member by member: a member the store left as in the base
//   takes the file's value, any other the store's (so a title or body changed on both sides keeps
//   the store's); `updatedAt` is the later of the two;
// - a record removed on one side and changed on the other is kept, unless its tombstone in the
//   merged tombstones is newer than the kept record's `updatedAt`;
// - order: the file's records in the file's order; records only the store has go in front of them
//   (scripts) or after them (folders), in the store's order.
// Settings merge member by member the same way. Tombstone maps merge per id the same way, which
// unites them: an id both sides recorded keeps the later date.
// Finally a script filed in a folder that the base or the store held and the result does not is
// unfiled, its `updatedAt` set to `now`.
//
// Records compare with their own equality (texts by canonical equivalence). With a store that
// equals the base the result is the file. A pure function: any thread may call it.
namespace morvane::LibraryMerge {

PersistedLibrary merge(const PersistedLibrary& base, const PersistedLibrary& store,
                       const PersistedLibrary& file, std::chrono::system_clock::time_point now);

} // namespace morvane::LibraryMerge
