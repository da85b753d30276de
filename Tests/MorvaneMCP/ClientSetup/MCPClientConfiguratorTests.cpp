/*
 * Checks how MCPClientConfigurator finds the morvane-mcp executable and keeps the stable link in
 * the home folder leading to it. The search passes over files that cannot be executed and prefers
 * the override to the installed application's copy. ensureStableHelperSymlink then makes or
 * repairs the link, and resolvedCommandPath gives the link's path, or the executable's own where
 * no link can be made. Cases put different things at the link path; link target, file identity and
 * content then show what was replaced and what was left alone.
 */
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/RunningProcess.h"
#include "MorvaneMCP/ClientSetup/FakeHome.h"

#include <functional>
#include <gtest/gtest.h>

namespace morvane {
namespace {

namespace fs = std::filesystem;

class MCPClientConfiguratorTests : public testing::FakeHome {
protected:
    // No "morvane-mcp" beside the running test: locating falls through to the places a test sets.
    void SetUp() override {
        const std::optional<fs::path> running = RunningProcess::executablePath();
        ASSERT_TRUE(running.has_value());
        ASSERT_FALSE(FileLinks::isExecutableFile(running->parent_path() / "morvane-mcp"))
            << "a morvane-mcp beside the test binary would be found first";
    }

    const fs::path server = root / "build/morvane-mcp";
};

TEST_F(MCPClientConfiguratorTests, TheStableLinkIsMadeToLeadToTheExecutable) {
    struct Case {
        const char* name;
        // `arrange` is called with home emptied and the executable in place, and sets up what lies
        // at the link path.
        std::function<void(const fs::path& server, const fs::path& link)> arrange;
    };
    // The last case already leads to the right file, but its stored text holds an extra `/./`.
    // read_symlink gives back that text, so the link has to be rewritten for the case to pass.
    const Case cases[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}},
        {"a link elsewhere",
         [this](const fs::path&, const fs::path& link) {
             fs::create_directories(link.parent_path());
             fs::create_symlink(executable(root / "old/morvane-mcp"), link);
         }},
        {"a link whose target is gone",
         [this](const fs::path&, const fs::path& link) {
             fs::create_directories(link.parent_path());
             fs::create_symlink(root / "gone/morvane-mcp", link);
         }},
        {"a stale copy",
         [](const fs::path&, const fs::path& link) { write(link, "#!/bin/sh\nexit 1\n", 0755); }},
        {"a link to the executable under another spelling",
         [](const fs::path& server, const fs::path& link) {
             fs::create_directories(link.parent_path());
             fs::create_symlink(server.parent_path() / "." / "morvane-mcp", link);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        executable(server);
        c.arrange(server, link);
        EXPECT_EQ(configurator(server).ensureStableHelperSymlink(), link);
        EXPECT_TRUE(isSymbolicLink(link));
        EXPECT_EQ(fs::read_symlink(link), server);
        // The executable keeps its text, which shows that nothing was written through a link that
        // led to it.
        EXPECT_EQ(read(server), "#!/bin/sh\nexit 0\n");
    }
}

TEST_F(MCPClientConfiguratorTests, ALinkAlreadyLeadingToTheExecutableIsLeftAsItIs) {
    executable(server);
    fs::create_directories(link.parent_path());
    fs::create_symlink(server, link);
    // Equal identities before and after show that the link was not removed and made again, which
    // its target alone could not tell.
    const auto before = FileLinks::identity(link, false);
    EXPECT_EQ(configurator(server).resolvedCommandPath(), link.string());
    EXPECT_EQ(FileLinks::identity(link, false), before);
}

// Here the override and the entry at the link path are the same file, by name, by hard link or
// through a link. Replacing that entry could remove the executable itself or leave a link that
// points at itself, so it has to stay as it is.
TEST_F(MCPClientConfiguratorTests, TheExecutableAtTheLinkPathIsNeverDestroyed) {
    struct Case {
        const char* name;
        std::function<fs::path()> arrange; // gives the override
    };
    const Case cases[] = {
        {"installed into ~/.local/bin itself", [this] { return executable(link); }},
        {"a hard link of the executable",
         [this] {
             executable(server);
             fs::create_directories(link.parent_path());
             fs::create_hard_link(server, link);
             return server;
         }},
        {"the override names the link, which leads elsewhere",
         [this] {
             executable(server);
             fs::create_directories(link.parent_path());
             fs::create_symlink(server, link);
             return link;
         }},
        {"the override names the link through a linked home folder",
         [this] {
             executable(server);
             fs::create_directories(link.parent_path());
             fs::create_symlink(server, link);
             const fs::path alias = root / "alias";
             if (!fs::is_symlink(alias)) {
                 fs::create_directory_symlink(home, alias);
             }
             // This spelling differs from `link` although both name one entry, so comparing the
             // path texts would not be enough.
             return alias / ".local/bin/morvane-mcp";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        // The build folder goes too, so a case finds just the files it makes itself.
        fs::remove_all(root / "build");
        const fs::path override = c.arrange();
        // Taken after `arrange`, because the first two cases put a plain file there and the others
        // a link, and either must stay what it was.
        const bool wasLink = isSymbolicLink(link);
        const auto before = FileLinks::identity(link, false);
        EXPECT_EQ(configurator(override).resolvedCommandPath(), link.string());
        EXPECT_EQ(FileLinks::identity(link, false), before);
        EXPECT_EQ(isSymbolicLink(link), wasLink);
        EXPECT_EQ(read(link), "#!/bin/sh\nexit 0\n");
        EXPECT_TRUE(configurator(override).isHelperBinaryAvailable());
    }
}

TEST_F(MCPClientConfiguratorTests, ARelativeOverrideIsLinkedByItsAbsolutePath) {
    executable(server);
    const fs::path previous = fs::current_path();
    // A relative override is resolved against the working directory. That directory belongs to the
    // whole process, so it is set back right after the call, before any check can fail.
    fs::current_path(root);
    const std::string command = configurator(fs::path("build/morvane-mcp")).resolvedCommandPath();
    fs::current_path(previous);
    EXPECT_EQ(command, link.string());
    // A relative target would be read from the link's own folder, as
    // `.local/bin/build/morvane-mcp`, and lead nowhere.
    EXPECT_EQ(fs::read_symlink(link), server);
    EXPECT_TRUE(FileLinks::isExecutableFile(link));
}

TEST_F(MCPClientConfiguratorTests, ADirectoryAtTheLinkPathIsKept) {
    executable(server);
    fs::create_directories(link / "inside");
    // With a folder in the way the link cannot be made, so the command names the executable
    // directly.
    EXPECT_EQ(configurator(server).resolvedCommandPath(), server.string());
    EXPECT_TRUE(fs::is_directory(link / "inside"));
}

TEST_F(MCPClientConfiguratorTests, WithoutAnExecutable) {
    // Nothing anywhere: the link's path, which leads nowhere, and no link is made.
    EXPECT_EQ(configurator().resolvedCommandPath(), link.string());
    EXPECT_FALSE(configurator().isHelperBinaryAvailable());
    EXPECT_FALSE(FileLinks::entryExists(link));

    // An override that cannot be executed is passed over, not reported.
    write(server, "not a program", 0644);
    EXPECT_EQ(configurator(server).locateBundledHelperBinary(), std::nullopt);

    // A link left from earlier that still leads to an executable serves.
    fs::create_directories(link.parent_path());
    fs::create_symlink(executable(root / "earlier/morvane-mcp"), link);
    // The unusable override from the step before is still in place; it must not displace a link
    // that works.
    EXPECT_EQ(configurator(server).ensureStableHelperSymlink(), link);
    EXPECT_EQ(fs::read_symlink(link), root / "earlier/morvane-mcp");
}

TEST_F(MCPClientConfiguratorTests, TheInstalledApplicationsCopyComesAfterTheOverride) {
    const fs::path installed = executable(applications / "Morvane.app/Contents/MacOS/morvane-mcp");
    EXPECT_EQ(configurator().locateBundledHelperBinary(), installed);
    executable(server);
    EXPECT_EQ(configurator(server).locateBundledHelperBinary(), server);
}

TEST_F(MCPClientConfiguratorTests, WhenTheLinkFolderCannotBeMadeTheExecutableIsNamed) {
    executable(server);
    // A plain file at `.local` keeps `.local/bin` from being made. The helper still counts as
    // available, since that depends on the executable and not on the link.
    write(home / ".local", "a file where a folder belongs");
    EXPECT_EQ(configurator(server).resolvedCommandPath(), server.string());
    EXPECT_TRUE(configurator(server).isHelperBinaryAvailable());
}

} // namespace
} // namespace morvane
