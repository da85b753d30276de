#pragma once

#include "MorvaneCore/Models/MCPActivityEntry.h"
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "ReadToolsFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace morvane::testing {

namespace IPC = MorvaneIPCNotification;

// The read-tools fixture with what the changing tools need besides: the stored records, the
// journal, the posts, and a picture of every file of the library directory, to show that a
// failed change leaves everything as it was.
class WriteToolsFixture : public ReadToolsFixture {
protected:
    using Post = RecordingNotificationCenter::Post;

    // Every regular file of the directory but the lock files (which only their locks matter
    // for), by relative path, with its bytes.
    using DirectoryContents = std::map<std::string, std::string>;

    DirectoryContents contents() const {
        DirectoryContents files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
            if (!entry.is_regular_file() || entry.path().extension() == ".lock") {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace(std::filesystem::relative(entry.path(), directory.path()).string(),
                          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        return files;
    }

    // Calls `tool`, which must fail with `message` and leave every file of the library directory
    // (library, mirrors, journal) as it was, without posting anything.
    void expectRefused(std::string_view tool, std::string_view arguments, std::string_view message) {
        const DirectoryContents before = contents();
        const std::size_t postsBefore = center.posts().size();
        EXPECT_EQ(callError(tool, arguments), message);
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(center.posts().size(), postsBefore);
    }

    PersistedLibrary stored() const {
        std::optional<PersistedLibrary> library = handler.repository().load();
        EXPECT_TRUE(library.has_value());
        return library.value_or(PersistedLibrary{});
    }

    // The stored script with this id; fails the test when there is none.
    ScriptDocument storedScript(const UUID& scriptID) const {
        for (const ScriptDocument& script : stored().scripts) {
            if (script.id == scriptID) {
                return script;
            }
        }
        ADD_FAILURE() << "no stored script " << scriptID.uuidString();
        return script(0, "", "");
    }
    ScriptDocument storedScript(int number) const { return storedScript(id(number)); }

    std::vector<MCPActivityEntry> entries() const {
        return handler.activityStore().loadState().recentActivities;
    }

    // The newest journal entry; fails the test when there is none.
    MCPActivityEntry latestEntry() const {
        std::vector<MCPActivityEntry> all = entries();
        if (all.empty()) {
            ADD_FAILURE() << "the journal holds no entry";
            return MCPActivityEntry{};
        }
        return all.front();
    }

    static UUID uuid(const JSONValue& result, std::string_view key = "id") {
        const JSONValue* value = result.member(key);
        std::optional<UUID> parsed =
            value != nullptr && value->stringValue() ? UUID::fromString(*value->stringValue()) : std::nullopt;
        EXPECT_TRUE(parsed.has_value()) << key << " in " << result.serialized();
        return parsed.value_or(UUID());
    }

    // The names of the posts so far, oldest first.
    std::vector<std::string> postNames() const {
        std::vector<std::string> names;
        for (const RecordingNotificationCenter::Post& post : center.posts()) {
            names.push_back(post.name);
        }
        return names;
    }

    static std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

    std::string storagePath() const { return MorvaneIPCNotification::standardizedPath(directory.path()); }
};

} // namespace morvane::testing
