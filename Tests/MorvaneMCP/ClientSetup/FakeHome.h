#pragma once

#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneMCP/ClientSetup/MCPClientConfigurator.h"
#include "Support/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <variant>

namespace morvane {

// Failure messages name the state and its text.
inline void PrintTo(const AIProviderConfigState& state, std::ostream* out) {
    std::visit(
        [out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AIProviderConfigState::Configured>) {
                *out << "configured(" << value.commandOrURL << ")";
            } else if constexpr (std::is_same_v<T, AIProviderConfigState::NeedsUpdate>) {
                *out << "needsUpdate(" << value.existingCommand << ")";
            } else if constexpr (std::is_same_v<T, AIProviderConfigState::NotConfigured>) {
                *out << "notConfigured";
            } else {
                *out << "manualOnly";
            }
        },
        state.value);
}

namespace testing {

// A home folder and an applications folder of the test's own, and helpers for what a test puts in
// them. Every path a configurator built here touches lies below `root`.
class FakeHome : public ::testing::Test {
protected:
    using Path = std::filesystem::path;

    FakeHome() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(applications);
    }

    // A configurator on this home, with `override` as its bundled binary.
    MCPClientConfigurator configurator(std::optional<Path> override = std::nullopt) const {
        return MCPClientConfigurator(home, applications, std::move(override));
    }

    static void write(const Path& path, std::string_view contents, mode_t mode = 0644) {
        std::filesystem::create_directories(path.parent_path());
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
            ASSERT_TRUE(out.good()) << path;
        }
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }

    // A shell script that exits 0: an executable file for the configurator to find.
    static Path executable(const Path& path) {
        write(path, "#!/bin/sh\nexit 0\n", 0755);
        return path;
    }

    static std::string read(const Path& path) { return FileSystem::readFile(path); }

    static mode_t permissions(const Path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    static bool isSymbolicLink(const Path& path) { return std::filesystem::is_symlink(path); }

    TemporaryDirectory directory;
    const Path root = directory.path();
    const Path home = root / "home";
    const Path applications = root / "applications";
    const Path link = home / ".local/bin/morvane-mcp";
};

} // namespace testing
} // namespace morvane
