#pragma once

#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane::benchmarks {

// What a benchmark chooses of one generated script; the rest of the library is the same for all.
struct GeneratedScript {
    std::string title;
    std::string body;
    std::chrono::seconds updatedAfterCreation{0};
    std::int64_t targetWPM = 145;
};

// A library of 20 folders and `scriptCount` scripts made by `makeScript(index)`, all created at
// one moment: every third script unfiled (the others spread over the folders), every 50th in
// Recently Deleted, every 11th pinned.
template <class MakeScript> PersistedLibrary generatedLibrary(int scriptCount, MakeScript&& makeScript) {
    const auto created = *ISO8601::parse("2025-03-14T09:26:53Z");
    PersistedLibrary library;
    std::vector<UUID> folders;
    for (int index = 0; index < 20; ++index) {
        folders.push_back(UUID::random());
        library.folders.emplace_back(folders.back(), "Folder " + std::to_string(index), "folder", "#D97706",
                                     index, created);
    }
    for (int index = 0; index < scriptCount; ++index) {
        std::optional<UUID> folder;
        if (index % 3 != 0) {
            folder = folders[static_cast<std::size_t>(index) % folders.size()];
        }
        std::optional<std::chrono::system_clock::time_point> deleted;
        if (index % 50 == 0) {
            deleted = created;
        }
        GeneratedScript script = makeScript(index);
        library.scripts.emplace_back(UUID::random(), std::move(script.title), std::move(script.body), folder,
                                     index % 11 == 0, created, created + script.updatedAfterCreation, deleted,
                                     script.targetWPM);
    }
    return library;
}

} // namespace morvane::benchmarks
