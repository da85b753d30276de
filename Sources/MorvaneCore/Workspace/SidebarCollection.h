#pragma once

#include "MorvaneCore/Platform/UUID.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace morvane {

// What the script list shows: the active scripts of one folder (by the scripts' folderID alone,
// whether or not a folder has that id), all active scripts, the pinned ones, or Recently Deleted.
// Equality and hashing by case and, for a folder, by its id. A value: copies may be used on any
// thread.
class SidebarCollection {
public:
    enum class Kind {
        folder,
        allScripts,
        pinned,
        recentlyDeleted,
    };

    static SidebarCollection folder(UUID folderID) noexcept {
        return SidebarCollection(Kind::folder, folderID);
    }
    static SidebarCollection allScripts() noexcept { return SidebarCollection(Kind::allScripts, UUID()); }
    static SidebarCollection pinned() noexcept { return SidebarCollection(Kind::pinned, UUID()); }
    static SidebarCollection recentlyDeleted() noexcept {
        return SidebarCollection(Kind::recentlyDeleted, UUID());
    }

    Kind kind() const noexcept { return kind_; }
    // The folder's id for the folder case; absent for the others.
    std::optional<UUID> folderID() const noexcept {
        return kind_ == Kind::folder ? std::optional<UUID>(folderID_) : std::nullopt;
    }

    friend bool operator==(const SidebarCollection&, const SidebarCollection&) = default;
    std::size_t hash() const noexcept {
        return std::hash<int>()(static_cast<int>(kind_)) * 31 +
               (kind_ == Kind::folder ? folderID_.hash() : 0);
    }

private:
    SidebarCollection(Kind kind, UUID folderID) noexcept : kind_(kind), folderID_(folderID) {}

    Kind kind_;
    UUID folderID_; // nil unless kind_ is folder
};

} // namespace morvane

template <> struct std::hash<morvane::SidebarCollection> {
    std::size_t operator()(const morvane::SidebarCollection& collection) const noexcept {
        return collection.hash();
    }
};
