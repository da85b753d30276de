/*
 * Exports the server as an `.mcpb` archive and inspects the result by unpacking it with the
 * system's `unzip` and running the binary inside. The fixture points `TMPDIR` at a folder of its
 * own, so whatever an export stages, and fails to remove, can be listed afterwards. Successful
 * exports are judged by `expectBundle`; the refusal and failure tests check the error, and that
 * the staging area is empty again. Some tests call `MCPBundleExport::exportBundle` directly, which
 * lets them replace the zip program or the executable.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/PosixError.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneMCP/ClientSetup/FakeHome.h"
#include "MorvaneMCP/ClientSetup/MCPConfiguratorError.h"
#include "MorvaneMCP/ClientSetup/detail/MCPBundleExport.h"
#include "Support/TextLines.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Generous on purpose: it bounds a child that hangs and should not decide the outcome on a slow
// machine.
constexpr auto patience = 30s;

// Runs a program to its end; its standard output.
std::string output(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    ChildProcess child = ChildProcess::spawn(program, arguments);
    // With its input closed, a program that asks a question reads end of file instead of waiting
    // for an answer.
    child.closeStdin();
    // Output is read before the exit is awaited, because a child that fills its pipe cannot exit
    // until someone empties it.
    std::string text = child.readAllStdout(patience);
    const std::optional<ChildProcess::Exit> exit = child.waitForExit(patience);
    // A timeout, seen as an empty `exit`, fails like a nonzero status. The failure is not fatal:
    // the text read so far is still returned and the caller's own checks go on.
    EXPECT_TRUE(exit && exit->status == 0) << program << " failed: " << child.readAllStderr(patience);
    return text;
}

using testing::lines;

// Compared with the parsed manifest, so layout and escaping play no part here; `expectBundle`
// checks those on the raw text. `${__dirname}` is expected literally, unexpanded. The version has
// to agree with what the packaged binary prints for `--version`.
const JSONValue expectedManifest = JSONValue::object({
    {"manifest_version", "0.2"},
    {"name", "morvane"},
    {"display_name", "Morvane Teleprompter"},
    {"version", "1.2.0"},
    {"description",
     "Create, edit, search, organize, and time teleprompter scripts directly inside your local "
     "Morvane library."},
    {"author", JSONValue::object({{"name", "Morvane"}})},
    {"server",
     JSONValue::object({{"type", "binary"},
                        {"entry_point", "server/morvane-mcp"},
                        {"mcp_config", JSONValue::object({{"command", "${__dirname}/server/morvane-mcp"},
                                                          {"args", JSONValue::Array{}}})}})},
    {"compatibility", JSONValue::object({{"platforms", JSONValue::array({"linux"})}})},
});

// Each test gets a fresh staging folder below `root`. The environment is shared by the whole
// process, so the destructor has to put `TMPDIR` back for the tests that follow.
class MCPBundleExportTests : public testing::FakeHome {
protected:
    MCPBundleExportTests() {
        std::filesystem::create_directories(staging);
        const char* previous = std::getenv("TMPDIR");
        // The value is copied because the pointer from `getenv` may no longer be valid once
        // `setenv` changes the variable. An empty optional records that it was not set, so that
        // the destructor unsets it instead of leaving it empty.
        previousTMPDIR = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("TMPDIR", staging.c_str(), 1);
    }
    ~MCPBundleExportTests() override {
        if (previousTMPDIR) {
            ::setenv("TMPDIR", previousTMPDIR->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Staging folders left in the temporary directory.
    std::vector<std::string> leftovers() const { return FileSystem::listDirectory(staging); }

    // Unpacks the archive with unzip and checks what a client finds in it.
    void expectBundle(const Path& archive) {
        // `-Z1` prints just the entry names, one per line, in archive order. The exact list also
        // rules out stray files and paths that lead through the staging folder.
        EXPECT_EQ(lines(output("/usr/bin/unzip", {"-Z1", archive.string()})),
                  (std::vector<std::string>{"manifest.json", "server/", "server/morvane-mcp"}));
        const Path unpacked = root / "unpacked";
        // A test may check several archives in turn, and files from the previous one would be in
        // the way of this extraction.
        std::filesystem::remove_all(unpacked);
        output("/usr/bin/unzip", {"-q", archive.string(), "-d", unpacked.string()});

        const std::string manifest = read(unpacked / "manifest.json");
        EXPECT_EQ(JSONValue::parse(manifest), expectedManifest);
        // Parsing turns `\/` into `/`, so the escaped spelling can only be seen in the raw text.
        EXPECT_NE(manifest.find(R"("server\/morvane-mcp")"), std::string::npos) << "slashes escaped";
        EXPECT_NE(manifest.find("\n  "), std::string::npos) << "pretty-printed";
        EXPECT_NE(manifest.back(), '\n');

        const Path server = unpacked / "server/morvane-mcp";
        // The executable may have been found through a symbolic link. Packing the link itself
        // would give the client a path into somebody else's file system.
        EXPECT_FALSE(isSymbolicLink(server));
        EXPECT_EQ(permissions(server), 0755u);
        // Running the unpacked copy shows that its content and its execute permission both
        // survived the archive.
        EXPECT_EQ(output(server, {"--version"}), "morvane-mcp 1.2.0\n");
    }

    const Path staging = root / "tmp";
    std::optional<std::string> previousTMPDIR;
};

TEST_F(MCPBundleExportTests, ExportsTheServerAndItsManifestWhereverTheDestinationIs) {
    const MCPClientConfigurator configurator = this->configurator(Path(MORVANE_MCP_BINARY));
    write(root / "out/Morvane.mcpb", "an earlier archive");
    struct Case {
        const char* name;
        Path destination;
    };
    // The name without an extension matters because zip adds `.zip` to such an archive name. The
    // export has to end up at exactly the path asked for, which the check for `bundle.zip` after
    // the loop confirms.
    const Case cases[] = {
        {"with an extension, replacing a file", root / "out/Morvane.mcpb"},
        {"without an extension", root / "out/bundle"},
        {"in folders that do not exist yet", root / "new/deeper/Teleprompter.mcpb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(configurator.exportClaudeMCPBundle(c.destination), c.destination);
        expectBundle(c.destination);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    EXPECT_FALSE(std::filesystem::exists(root / "out/bundle.zip"));
}

TEST_F(MCPBundleExportTests, WithoutAnExecutableTheStableLinkTargetIsPackaged) {
    // The executable that the link leads to, not readable by others: the copy is 0755 all the same.
    const Path target = root / "elsewhere/morvane-mcp";
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(MORVANE_MCP_BINARY, target);
    ASSERT_EQ(::chmod(target.c_str(), 0700), 0);
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);

    const Path destination = root / "Morvane.mcpb";
    // No override is given here, so the stable link is what leads to an executable.
    EXPECT_EQ(configurator().exportClaudeMCPBundle(destination), destination);
    expectBundle(destination);
    // The link is used as found, not remade.
    EXPECT_TRUE(isSymbolicLink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
}

TEST_F(MCPBundleExportTests, NoExecutableAndNoWorkingLinkIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // Each case adds to the one before.
    const Case cases[] = {
        {"nothing anywhere", [] {}},
        {"an override that cannot be executed", [this] { write(root / "plain", "not a program"); }},
        {"and a stable link to that file",
         [this] {
             std::filesystem::create_directories(link.parent_path());
             std::filesystem::create_symlink(root / "plain", link);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        try {
            configurator(root / "plain").exportClaudeMCPBundle(root / "Morvane.mcpb");
            ADD_FAILURE() << "exported";
        } catch (const MCPConfiguratorError& error) {
            EXPECT_STREQ(error.what(), "Could not locate the bundled morvane-mcp executable.");
        }
        // The refusal has to come before anything is written, at the destination or in the staging
        // folder.
        EXPECT_FALSE(std::filesystem::exists(root / "Morvane.mcpb"));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(MCPBundleExportTests, ZipRunsInTheStagingFolderWithItsFiveArguments) {
    // A stand-in for zip that reports where and how it ran, then fails.
    const Path report = root / "zip-report";
    // The script writes one line for its working directory, two for the modes of that directory
    // and of the server copy, and one for each argument. With five arguments that makes the eight
    // lines expected below.
    write(root / "fake-zip",
          "#!/bin/sh\n{ pwd; stat -c %a . server/morvane-mcp; printf '%s\\n' \"$@\"; } > '" +
              report.string() + "'\nexit 12\n",
          0755);
    const Path destination = root / "out/Morvane.mcpb";
    write(destination, "an earlier archive");

    try {
        MCPBundleExport::exportBundle(MORVANE_MCP_BINARY, destination, root / "fake-zip");
        ADD_FAILURE() << "exported";
    } catch (const MCPConfiguratorError& error) {
        EXPECT_STREQ(error.what(), "Failed to package Morvane.mcpb archive (zip exited 12).");
    }
    const std::vector<std::string> reported = lines(read(report));
    // Fatal, because the indexing that follows would run past the end of a shorter report.
    ASSERT_EQ(reported.size(), 8u) << read(report);
    const std::string folder = reported[0];
    // The folder name ends in a UUID in upper case, 8-4-4-4-12 hexadecimal digits.
    EXPECT_TRUE(std::regex_match(
        folder, std::regex(staging.string() + "/morvane-mcpb-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
        << folder;
    // The staging folder is open to its owner alone, while the server copy already has mode 755
    // when zip runs, since zip records the modes it finds.
    EXPECT_EQ(reported[1], "700");
    EXPECT_EQ(reported[2], "755");
    // The archive path is absolute but the inputs are relative, so the entries are named from the
    // staging folder down, as `expectBundle` requires.
    EXPECT_EQ(std::vector<std::string>(reported.begin() + 3, reported.end()),
              (std::vector<std::string>{"-r", "-q", folder + "/Morvane.mcpb", "manifest.json", "server"}));
    // The earlier archive was removed before zip ran; the staging folder is gone.
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(MCPBundleExportTests, EveryFailureLeavesNoStagingFolder) {
    write(root / "a-file", "in the way");
    struct Case {
        const char* name;
        Path executable;
        Path destination;
        Path zip;
        int expectedError;
    };
    // Each case spoils one argument and keeps the other two usable, so the export stops at a
    // different step each time. `a-file` is a regular file, and making a folder below it fails
    // with `ENOTDIR`.
    const Case cases[] = {
        {"the executable cannot be read", root / "missing", root / "Morvane.mcpb", "/usr/bin/zip", ENOENT},
        {"the destination's folder cannot be made", MORVANE_MCP_BINARY, root / "a-file/sub/Morvane.mcpb",
         "/usr/bin/zip", ENOTDIR},
        {"zip cannot be started", MORVANE_MCP_BINARY, root / "Morvane.mcpb", root / "no-zip", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MCPBundleExport::exportBundle(c.executable, c.destination, c.zip);
            ADD_FAILURE() << "exported";
        } catch (const FileError& error) {
            // File operations and process start report through different exception types. Both
            // carry the system's error number, so that is what the cases compare.
            EXPECT_EQ(error.errorNumber(), c.expectedError) << error.what();
        } catch (const PosixError& error) {
            EXPECT_EQ(error.errorNumber(), c.expectedError) << error.what();
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(MCPBundleExportTests, ARelativeTemporaryDirectoryIsTakenFromTheCurrentOne) {
    // zip runs inside the staging folder: a staging path relative to our own current directory
    // would name another place there.
    const Path relative = std::filesystem::relative(staging, std::filesystem::current_path());
    ASSERT_TRUE(relative.is_relative()) << relative;
    ::setenv("TMPDIR", relative.c_str(), 1);

    const Path destination = root / "Morvane.mcpb";
    // No zip program is passed, so the default one runs, with its working directory in the staging
    // folder.
    EXPECT_EQ(MCPBundleExport::exportBundle(MORVANE_MCP_BINARY, destination), destination);
    expectBundle(destination);
    // Listed through the absolute `staging` path, which names the same folder as the relative
    // `TMPDIR`.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(MCPBundleExportTests, TheArchiveIsCopiedToADestinationOnAnotherFileSystem) {
    // Stage on a tmpfs, deliver to the test's own directory.
    struct stat shared {};
    struct stat ours {};
    // A rename cannot cross file systems, which is what forces a copy. If both paths are on the
    // same device, a rename would succeed and the test would show nothing, so it is skipped.
    if (::stat("/dev/shm", &shared) != 0 || ::stat(root.c_str(), &ours) != 0 ||
        shared.st_dev == ours.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // This folder lies outside `root`, so the fixture's own directory does not cover it. The
    // destructor removes it even when an export throws, and the random name keeps parallel runs
    // apart.
    struct RemovedAtEnd {
        Path path;
        ~RemovedAtEnd() { std::filesystem::remove_all(path); }
    } tmpfsStaging{Path("/dev/shm") / ("MCPBundleExportTests-" + UUID::random().uuidString())};
    std::filesystem::create_directories(tmpfsStaging.path);
    ::setenv("TMPDIR", tmpfsStaging.path.c_str(), 1);

    const Path destination = root / "Morvane.mcpb";
    EXPECT_EQ(MCPBundleExport::exportBundle(MORVANE_MCP_BINARY, destination), destination);
    expectBundle(destination);
    // `leftovers()` looks in `staging`, which this test does not use, so the tmpfs folder is
    // listed directly.
    EXPECT_EQ(FileSystem::listDirectory(tmpfsStaging.path), std::vector<std::string>{});
}

} // namespace
} // namespace morvane
