/*
 * Checks how file operations treat symbolic links, and how a leading tilde is expanded into a home
 * directory. The link tests build small trees of files and links in the fixture's temporary
 * directory, run an operation, then look at both the link and its target, since the two can change
 * independently. Rewriting goes through a link to its final target, while copying and removing act
 * on the link's own entry. The tilde test uses no fixture and depends on the account database of
 * the machine it runs on.
 */
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/UserAccounts.h"
#include "Support/TemporaryDirectory.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace morvane {
namespace {

namespace fs = std::filesystem;

class FileLinksTests : public ::testing::Test {
protected:
    fs::path path(const std::string& relative) const { return directory.path() / relative; }

    // Sets the mode with chmod once the file exists, because the mode a stream creates a file with
    // depends on the umask. The assertion returns from this helper alone; the calling test runs
    // on.
    static void write(const fs::path& file, std::string_view contents, mode_t mode) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }

    // Uses stat, which follows links, so for a link this gives the target's mode. The mask drops
    // the file type bits and keeps the permission, set-id and sticky bits.
    static mode_t permissions(const fs::path& file) {
        struct stat status {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0);
        return status.st_mode & 07777;
    }

    testing::TemporaryDirectory directory;
};

TEST_F(FileLinksTests, RewritingFollowsAChainOfRelativeLinksAndKeepsTheMode) {
    write(path("real/config.json"), "old", 0640);
    fs::create_directories(path("a"));
    fs::create_symlink("../real/config.json", path("a/second"));
    fs::create_symlink("a/second", path("first"));

    // Each relative target is resolved against the directory of the link that holds it: first
    // gives a/second, whose ../real/config.json is then joined to a. The result keeps the ..
    // because path equality compares components and does not normalise.
    EXPECT_EQ(FileSystem::followingFinalLinks(path("first")), path("a/../real/config.json"));
    FileSystem::rewriteFileAtomically(path("first"), "new");
    EXPECT_TRUE(fs::is_symlink(path("first")));
    EXPECT_TRUE(fs::is_symlink(path("a/second")));
    EXPECT_EQ(FileSystem::readFile(path("real/config.json")), "new");
    EXPECT_EQ(permissions(path("real/config.json")), 0640u);

    // A link whose target is gone: the target is created.
    fs::create_symlink("missing.json", path("dangling"));
    FileSystem::rewriteFileAtomically(path("dangling"), "made");
    EXPECT_EQ(FileSystem::readFile(path("missing.json")), "made");
}

TEST_F(FileLinksTests, ALoopOfLinksFails) {
    fs::create_symlink("two", path("one"));
    fs::create_symlink("one", path("two"));
    try {
        FileSystem::followingFinalLinks(path("one"));
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ELOOP);
    }
}

TEST_F(FileLinksTests, CopyingKeepsTheModeAndReplacesTheLinkNotItsTarget) {
    write(path("secret"), "key", 0600);
    write(path("elsewhere"), "untouched", 0644);
    fs::create_symlink(path("elsewhere"), path("copy"));
    FileSystem::copyFile(path("secret"), path("copy"));
    EXPECT_FALSE(fs::is_symlink(path("copy")));
    EXPECT_EQ(FileSystem::readFile(path("copy")), "key");
    EXPECT_EQ(permissions(path("copy")), 0600u);
    EXPECT_EQ(FileSystem::readFile(path("elsewhere")), "untouched");
}

TEST_F(FileLinksTests, EntriesAndExecutables) {
    write(path("tool"), "#!/bin/sh\n", 0755);
    write(path("text"), "x", 0644);
    fs::create_directories(path("folder"));
    fs::create_symlink(path("tool"), path("to-tool"));
    fs::create_symlink(path("gone"), path("to-gone"));

    EXPECT_TRUE(FileLinks::isExecutableFile(path("tool")));
    EXPECT_TRUE(FileLinks::isExecutableFile(path("to-tool")));
    EXPECT_FALSE(FileLinks::isExecutableFile(path("text")));
    EXPECT_FALSE(FileLinks::isExecutableFile(path("folder")));
    // The link is there although its target is not: entryExists looks at the name itself, exists
    // at what it leads to.
    EXPECT_TRUE(FileLinks::entryExists(path("to-gone")));
    EXPECT_FALSE(FileSystem::exists(path("to-gone")));
    EXPECT_EQ(FileSystem::linkDestination(path("to-gone")), path("gone").string());
    EXPECT_EQ(FileSystem::linkDestination(path("tool")), std::nullopt);

    try {
        FileLinks::removeNonDirectory(path("folder"));
        ADD_FAILURE() << "a folder was removed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
    }
    EXPECT_TRUE(fs::is_directory(path("folder")));
    FileLinks::removeNonDirectory(path("to-tool"));
    EXPECT_FALSE(FileLinks::entryExists(path("to-tool")));
    EXPECT_TRUE(fs::exists(path("tool")));
    EXPECT_NO_THROW(FileLinks::removeNonDirectory(path("never-was")));
}

TEST(UserAccountsTests, ExpandsALeadingTildeFromTheAccountDatabase) {
    // Checks the machine first: the ~bin cases below rest on this home directory.
    ASSERT_EQ(UserAccounts::homeDirectory("bin"), "/bin")
        << "the account \"bin\" is expected to live in /bin";
    const std::optional<std::string> home = UserAccounts::currentUserHomeDirectory();
    ASSERT_TRUE(home.has_value());
    // A home of / would otherwise give //x/y for ~/x/y; with the slash dropped the expected result
    // is /x/y.
    const std::string homeSlash = *home == "/" ? "" : *home;
    const std::pair<std::string, std::string> cases[] = {
        {"~", *home},
        {"~/x/y", homeSlash + "/x/y"},
        {"~bin", "/bin"},
        {"~bin/sh", "/bin/sh"},
        {"~no-such-account-morvane/sh", "~no-such-account-morvane/sh"},
        {"/a/~b", "/a/~b"},
        {"x~", "x~"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(UserAccounts::expandingTilde(path), expected);
    }
}

} // namespace
} // namespace morvane
