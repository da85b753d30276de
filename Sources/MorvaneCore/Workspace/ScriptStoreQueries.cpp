/*
 * Answers questions about the script list by selecting pointers to the matching scripts, sorting
 * and filtering those pointers, and copying the documents only at the end. The pointers lead into
 * the store's own vector, so they are good only while it is unchanged and must not leave these
 * methods. The public methods read through scripts_.get(), which registers the reader even when
 * the answer turns out empty.
 */
#include "MorvaneCore/Text/LocalizedComparison.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneCore/Workspace/ScriptStore.h"

#include <algorithm>

namespace morvane {

namespace {

using ScriptList = std::vector<const ScriptDocument*>;

// `keep` is a plain function pointer, so only lambdas without captures fit; that is why the folder
// case in baseList, which needs an id, has its own loop.
ScriptList selectScripts(const std::vector<ScriptDocument>& scripts, bool (*keep)(const ScriptDocument&)) {
    ScriptList selected;
    selected.reserve(scripts.size());
    // The loop variable must stay a reference: the address of a by-value copy would dangle after
    // each pass.
    for (const ScriptDocument& script : scripts) {
        if (keep(script)) {
            selected.push_back(&script);
        }
    }
    return selected;
}

ScriptList active(const std::vector<ScriptDocument>& scripts) {
    return selectScripts(scripts, [](const ScriptDocument& script) { return !script.deletedAt; });
}

ScriptList pinned(const std::vector<ScriptDocument>& scripts) {
    ScriptList list = selectScripts(
        scripts, [](const ScriptDocument& script) { return !script.deletedAt && script.isPinned; });
    // The strict comparison leaves equal times in list order: updates at 10, 30, 30 give the two
    // 30s as they stood, then 10.
    std::stable_sort(list.begin(), list.end(), [](const ScriptDocument* a, const ScriptDocument* b) {
        return a->updatedAt > b->updatedAt;
    });
    return list;
}

ScriptList trashed(const std::vector<ScriptDocument>& scripts) {
    ScriptList list =
        selectScripts(scripts, [](const ScriptDocument& script) { return script.deletedAt.has_value(); });
    std::stable_sort(list.begin(), list.end(), [](const ScriptDocument* a, const ScriptDocument* b) {
        return a->deletedAt.value_or(a->updatedAt) > b->deletedAt.value_or(b->updatedAt);
    });
    return list;
}

ScriptList baseList(const std::vector<ScriptDocument>& scripts, const SidebarCollection& collection) {
    switch (collection.kind()) {
    case SidebarCollection::Kind::folder: {
        // Relies on a collection of kind folder carrying an id; dereferencing an empty optional is
        // undefined.
        const UUID folderID = *collection.folderID();
        ScriptList list;
        for (const ScriptDocument& script : scripts) {
            if (!script.deletedAt && script.folderID == folderID) {
                list.push_back(&script);
            }
        }
        return list;
    }
    case SidebarCollection::Kind::allScripts:
        return active(scripts);
    case SidebarCollection::Kind::pinned:
        return pinned(scripts);
    case SidebarCollection::Kind::recentlyDeleted:
        return trashed(scripts);
    }
    // Each case above returns, so this is reached only by a kind value outside the enumerators
    // listed.
    return {};
}

std::vector<ScriptDocument> copies(const ScriptList& list) {
    std::vector<ScriptDocument> result;
    result.reserve(list.size());
    for (const ScriptDocument* script : list) {
        result.push_back(*script);
    }
    return result;
}

} // namespace

std::vector<ScriptDocument> ScriptStore::activeScripts() const {
    return copies(active(scripts_.get()));
}

std::vector<ScriptDocument> ScriptStore::pinnedScripts() const {
    return copies(pinned(scripts_.get()));
}

std::vector<ScriptDocument> ScriptStore::trashedScripts() const {
    return copies(trashed(scripts_.get()));
}

std::vector<ScriptDocument> ScriptStore::scripts(const SidebarCollection& collection,
                                                 std::string_view query) const {
    ScriptList list = baseList(scripts_.get(), collection);
    // A query of nothing but spaces trims to empty and so filters nothing. `needle` views the
    // caller's text and is not kept past the call.
    const std::string_view needle = Unicode::trimmed(query);
    if (!needle.empty()) {
        std::erase_if(list, [&](const ScriptDocument* script) {
            // Title and body are searched separately, so a match cannot run from the end of one
            // into the other.
            return !Unicode::localizedCaseInsensitiveContains(script->title, needle) &&
                   !Unicode::localizedCaseInsensitiveContains(script->body, needle);
        });
    }
    const bool pinnedFirst = collection.kind() != SidebarCollection::Kind::recentlyDeleted;
    // This sort replaces the order baseList gave, which survives only between equal keys. In
    // Recently Deleted, A deleted at 50 and updated at 10 comes after B deleted at 40 and updated
    // at 20, while trashedScripts lists A first.
    std::stable_sort(list.begin(), list.end(), [&](const ScriptDocument* a, const ScriptDocument* b) {
        // The pin decides before the time: a pinned script updated at 5 precedes an unpinned one
        // updated at 9.
        if (pinnedFirst && a->isPinned != b->isPinned) {
            return a->isPinned;
        }
        return a->updatedAt > b->updatedAt;
    });
    return copies(list);
}

std::int64_t ScriptStore::count(const SidebarCollection& collection) const {
    // Counts pointers, so no document is copied.
    return static_cast<std::int64_t>(baseList(scripts_.get(), collection).size());
}

std::optional<ScriptDocument> ScriptStore::script(std::optional<UUID> id) const {
    // Read before the id is checked, so that a caller with no id is registered as a reader too.
    const std::vector<ScriptDocument>& all = scripts_.get();
    if (!id) {
        return std::nullopt;
    }
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const ScriptDocument& script) { return script.id == *id; });
    return found == all.end() ? std::nullopt : std::optional<ScriptDocument>(*found);
}

std::optional<std::filesystem::path> ScriptStore::mirroredMarkdownURL(UUID id) const {
    const std::vector<ScriptDocument>& all = scripts_.get();
    // Id and deletion state are tested together, so a trashed record does not hide an active one
    // with the same id further down the list.
    const auto found = std::find_if(all.begin(), all.end(), [&](const ScriptDocument& script) {
        return script.id == id && !script.deletedAt;
    });
    return found == all.end() ? std::nullopt
                              : std::optional<std::filesystem::path>(repository_.mirrorFileURL(*found));
}

} // namespace morvane
