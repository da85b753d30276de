#pragma once

#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Workspace/ScriptStore.h"
#include "Support/TemporaryDirectory.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane::testing {

// A store on a fresh library directory, with a manual clock for its dates, a manual main queue
// for its delayed saves, and a second repository on the same directory standing for another
// process (the MCP server).
class ScriptStoreFixture : public ::testing::Test {
protected:
    using TimePoint = std::chrono::system_clock::time_point;

    static TimePoint start() { return *ISO8601::parse("2025-03-14T09:00:00Z"); }

    std::shared_ptr<ScriptStore> makeStore(bool seed = false) {
        return ScriptStore::create(storage, seed, queue, clock);
    }

    static UUID id(int number) {
        char text[37];
        std::snprintf(text, sizeof text, "%08d-0000-4000-8000-000000000000", number);
        return *UUID::fromString(text);
    }

    ScriptDocument script(int number, std::string title, std::string body = "Body.",
                          std::optional<UUID> folderID = std::nullopt) const {
        return ScriptDocument(id(number), std::move(title), std::move(body), folderID, false, start(),
                              start(), std::nullopt, 145);
    }

    static std::vector<std::string> titles(const std::vector<ScriptDocument>& scripts) {
        std::vector<std::string> result;
        for (const ScriptDocument& script : scripts) {
            result.push_back(script.title);
        }
        return result;
    }

    // Writes the library file as another process would.
    void writeLibrary(const PersistedLibrary& library) { other.save(library); }
    std::optional<PersistedLibrary> storedLibrary() const { return other.load(); }
    std::filesystem::path libraryFile() const { return storage / "library.json"; }

    void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
        FileSystem::createDirectories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Changes bytes of the library file in place, keeping its inode, size and modification time,
    // so that its fingerprint stays the same: only a reader that reads the file sees the change.
    void rewriteKeepingFingerprint(std::string_view from, std::string_view to) {
        ASSERT_EQ(from.size(), to.size());
        std::string contents = FileSystem::readFile(libraryFile());
        const auto at = contents.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        struct stat before {};
        ASSERT_EQ(::stat(libraryFile().c_str(), &before), 0);
        const int descriptor = ::open(libraryFile().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::pwrite(descriptor, to.data(), to.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(to.size()));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(descriptor, times), 0);
        ::close(descriptor);
    }

    // The library file's fingerprint: it changes with every write of the file.
    std::optional<std::string> fingerprint() const { return other.currentFileFingerprint(); }

    TemporaryDirectory directory;
    std::filesystem::path storage = directory.path() / "Library";
    ManualClock clock{start()};
    ManualMainQueue queue;
    ScriptLibraryRepository other{storage};
};

} // namespace morvane::testing
