/*
 * Tests the file operations against a real file system, in a temporary directory held by the
 * fixture. Failures come from real obstacles, such as a directory in the way, a FIFO or a
 * file-size limit, or from replacement operations that set errno and return -1 while a
 * ScopedOperations object is alive. Where an operation throws, expectFileError checks the error's
 * number and message. The atomic write tests also list the directory, because a leftover temporary
 * file shows up only there. The umask, resource limits and signal handlers belong to the whole
 * process, so they are put back after use.
 */
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/PosixError.h"
#include "Support/TemporaryDirectory.h"
#include "Support/WatchedFIFO.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane {
namespace {

namespace fs = std::filesystem;

class FileSystemTests : public ::testing::Test {
protected:
    fs::path path(const std::string& relative) const { return directory.path() / relative; }

    // Writes directly through a stream, so a test's starting state does not depend on the
    // operations under test. Taking the size from the view lets the contents hold NUL bytes.
    static void write(const fs::path& path, std::string_view contents) {
        std::ofstream out(path, std::ios::binary);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        ASSERT_TRUE(out.good()) << path;
    }

    std::vector<std::string> sortedListing(const fs::path& path) const {
        auto names = FileSystem::listDirectory(path);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs `operation`, expects a FileError with `errorNumber` whose message names `subject`.
    template <class Operation>
    static void expectFileError(Operation operation, int errorNumber, const fs::path& subject) {
        // An operation that returns normally is recorded as a failure, and an exception of another
        // type passes through and fails the test. The checks are non-fatal, so the test carries on
        // after a mismatch.
        try {
            operation();
            ADD_FAILURE() << "no FileError for " << subject;
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), errorNumber) << error.what();
            const std::string message = error.what();
            EXPECT_NE(message.find(subject.string()), std::string::npos) << message;
            EXPECT_NE(message.find(std::strerror(errorNumber)), std::string::npos) << message;
        }
    }

    testing::TemporaryDirectory directory;
};

TEST_F(FileSystemTests, CreatesDirectoriesWithTheirParents) {
    const fs::path deep = path("a/b/c");
    FileSystem::createDirectories(deep);
    EXPECT_TRUE(FileSystem::isDirectory(deep));
    FileSystem::createDirectories(deep);           // an existing directory is fine
    FileSystem::createDirectories(path("a/b/c/")); // so is a trailing slash
    EXPECT_EQ(sortedListing(path("a")), std::vector<std::string>{"b"});

    write(path("file"), "x");
    // The path named is file/sub, the first directory that cannot be made, and not the whole path
    // asked for.
    expectFileError([&] { FileSystem::createDirectories(path("file/sub/deeper")); }, ENOTDIR,
                    path("file/sub"));
    expectFileError([&] { FileSystem::createDirectories(path("file")); }, ENOTDIR, path("file"));
}

TEST_F(FileSystemTests, TellsWhatExistsAndWhatIsADirectory) {
    FileSystem::createDirectories(path("dir"));
    write(path("file"), "x");
    fs::create_symlink(path("dir"), path("link-to-dir"));
    fs::create_symlink(path("missing"), path("dangling"));
    using Presence = FileSystem::Presence;
    struct Case {
        const char* name;
        bool exists;
        bool isDirectory;
        Presence presence;
    };
    const Case cases[] = {
        {"dir", true, true, Presence::present},
        {"file", true, false, Presence::present},
        {"link-to-dir", true, true, Presence::present},
        {"dangling", false, false, Presence::missing},
        {"missing", false, false, Presence::missing},
        {"file/below", false, false, Presence::missing}, // ENOTDIR: nothing can be there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileSystem::exists(path(c.name)), c.exists);
        EXPECT_EQ(FileSystem::isDirectory(path(c.name)), c.isDirectory);
        EXPECT_EQ(FileSystem::presence(path(c.name)), c.presence);
    }

    // A stat that fails for another reason cannot tell: the file may well be there.
    class FailingStat final : public FileSystem::Operations {
    public:
        int error = 0;
        int stat(const char*, struct ::stat*) noexcept override {
            errno = error;
            return -1;
        }
    } failing;
    // Declared after the object it refers to, so it is destroyed first and never outlives it.
    FileSystem::ScopedOperations scoped(failing);
    for (const auto& [error, presence] :
         {std::pair{EACCES, Presence::unknown}, std::pair{EIO, Presence::unknown},
          std::pair{ENOENT, Presence::missing}}) {
        SCOPED_TRACE(std::strerror(error));
        failing.error = error;
        // The file really exists, so the answer can come only from the injected errno: ENOENT
        // means absence, EACCES and EIO leave it open. exists has no third answer and gives false
        // for all three.
        EXPECT_EQ(FileSystem::presence(path("file")), presence);
        EXPECT_FALSE(FileSystem::exists(path("file")));
    }
}

TEST_F(FileSystemTests, ReadsWholeFilesOfAnySize) {
    std::string large(300'000, '\0');
    // The values run from 0 to 250 and repeat after 251 bytes, a prime length. A block read twice
    // or at the wrong offset therefore shows: a shift of 4096 bytes, for example, moves the
    // pattern by 80 places.
    for (std::size_t k = 0; k < large.size(); ++k) {
        large[k] = static_cast<char>(k * 7 % 251); // NUL and high bytes included
    }
    const std::pair<const char*, std::string> samples[] = {
        {"empty", ""}, {"small", "héllo\n"}, {"large", large}};
    for (const auto& [name, contents] : samples) {
        SCOPED_TRACE(name);
        write(path(name), contents);
        EXPECT_EQ(FileSystem::readFile(path(name)), contents);
    }
    FileSystem::createDirectories(path("dir"));
    expectFileError([&] { FileSystem::readFile(path("missing")); }, ENOENT, path("missing"));
    expectFileError([&] { FileSystem::readFile(path("dir")); }, EISDIR, path("dir"));
    expectFileError([&] { FileSystem::readFile(path("small/x")); }, ENOTDIR, path("small/x"));
}

TEST_F(FileSystemTests, ReadingRefusesWhatIsNoRegularFileWithoutWaiting) {
    testing::WatchedFIFO fifo(path("fifo"));
    FileSystem::ReadBuffer buffer;
    // Opening a FIFO for reading normally blocks until a writer appears. Both overloads must
    // refuse it with EINVAL, and the watcher confirms that no reader was left waiting.
    expectFileError([&] { FileSystem::readFile(fifo.path()); }, EINVAL, fifo.path());
    expectFileError([&] { FileSystem::readFile(fifo.path(), buffer, 64); }, EINVAL, fifo.path());
    EXPECT_FALSE(fifo.readerWaited());
    // A device without an end is refused before anything is read.
    expectFileError([&] { FileSystem::readFile("/dev/zero"); }, EINVAL, "/dev/zero");
}

TEST_F(FileSystemTests, ListsEntryNamesWithoutDotEntries) {
    FileSystem::createDirectories(path("list/sub"));
    write(path("list/a.json"), "1");
    write(path("list/.hidden"), "2");
    fs::create_symlink("nowhere", path("list/link"));
    EXPECT_EQ(sortedListing(path("list")), (std::vector<std::string>{".hidden", "a.json", "link", "sub"}));
    EXPECT_TRUE(FileSystem::listDirectory(path("list/sub")).empty());
    expectFileError([&] { FileSystem::listDirectory(path("missing")); }, ENOENT, path("missing"));
    expectFileError([&] { FileSystem::listDirectory(path("list/a.json")); }, ENOTDIR, path("list/a.json"));
}

TEST_F(FileSystemTests, AttributesCarryFileNumberSizeAndNanosecondModificationDate) {
    write(path("file"), "twelve bytes");
    // The first element is the access time, left as it is by UTIME_OMIT; the second is the
    // modification time. Its nine-digit fraction would lose digits if the date were kept in whole
    // seconds or microseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("file").c_str(), times, 0), 0);
    struct stat status;
    ASSERT_EQ(::stat(path("file").c_str(), &status), 0);

    const auto attributes = FileSystem::attributes(path("file"));
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->fileNumber, status.st_ino);
    EXPECT_EQ(attributes->size, 12u);
    EXPECT_EQ(attributes->modificationDate,
              std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) +
                                                    std::chrono::nanoseconds(123'456'789)));

    // A link is examined itself, not its target.
    fs::create_symlink("file", path("link"));
    const auto link = FileSystem::attributes(path("link"));
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->size, 4u); // the length of "file"
    EXPECT_NE(link->fileNumber, attributes->fileNumber);

    EXPECT_FALSE(FileSystem::attributes(path("missing")).has_value());
    EXPECT_FALSE(FileSystem::attributes(path("file/below")).has_value());
}

TEST_F(FileSystemTests, AtomicWriteCreatesAndReplacesLeavingNothingElse) {
    // Fixes the mask so that the expected mode is known: 0666 with 022 cleared is 0644. It holds
    // for the whole process and is set back after the loop.
    const mode_t previousMask = ::umask(022);
    for (const auto durability : {FileSystem::Durability::durable, FileSystem::Durability::contentsOnly,
                                  FileSystem::Durability::fast}) {
        SCOPED_TRACE(static_cast<int>(durability));
        const fs::path target = path("library.json");
        // Gives each round the case of a target that does not exist yet; in the first round there
        // is nothing to remove, which removeFile accepts.
        FileSystem::removeFile(target);
        FileSystem::writeFileAtomically(target, "first", durability);
        EXPECT_EQ(FileSystem::readFile(target), "first");
        struct stat status;
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);

        // Readers holding the old file keep its content: the name gets a new file.
        const int oldReader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(oldReader, 0);
        const std::string second(1 << 20, 'z');
        FileSystem::writeFileAtomically(target, second, durability);
        EXPECT_EQ(FileSystem::readFile(target), second);
        char buffer[8] = {};
        // The old file is still open under its descriptor although its name now leads to a new
        // one. Five bytes is all of "first", and the zeroed buffer supplies the end of the string.
        // Writing into the old file instead would have given eight bytes of z.
        EXPECT_EQ(::read(oldReader, buffer, sizeof buffer), 5);
        EXPECT_STREQ(buffer, "first");
        ::close(oldReader);

        FileSystem::writeFileAtomically(target, "", durability);
        EXPECT_EQ(FileSystem::readFile(target), "");
        EXPECT_EQ(sortedListing(directory.path()), std::vector<std::string>{"library.json"});
    }
    ::umask(previousMask);
}

TEST_F(FileSystemTests, AtomicWriteFailuresThrowAndLeaveNoTemporaryFile) {
    write(path("plain"), "x");
    // The error must name the target the caller asked for, not the temporary file that could not
    // be made beside it.
    expectFileError([&] { FileSystem::writeFileAtomically(path("plain/library.json"), "data"); }, ENOTDIR,
                    path("plain/library.json"));
    expectFileError([&] { FileSystem::writeFileAtomically(path("missing/library.json"), "data"); }, ENOENT,
                    path("missing/library.json"));

    // The temporary file is written, then the rename fails: a directory is in the way.
    FileSystem::createDirectories(path("target/inside"));
    expectFileError([&] { FileSystem::writeFileAtomically(path("target"), "data"); }, EISDIR, path("target"));
    EXPECT_EQ(sortedListing(directory.path()), (std::vector<std::string>{"plain", "target"}));
    EXPECT_EQ(sortedListing(path("target")), std::vector<std::string>{"inside"});
}

TEST_F(FileSystemTests, AtomicWriteFailingMidwayKeepsTheOldContent) {
    // A file-size limit makes the kernel cut the write short and then refuse it (EFBIG).
    write(path("library.json"), "old content");
    rlimit previous;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets the
    // write return EFBIG, so the failure can be seen as an exception.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered: an unprivileged process may raise it again up to the hard
    // limit, which the restoring call needs. Of the 10,000 bytes at most 4096 fit.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    expectFileError([&] { FileSystem::writeFileAtomically(path("library.json"), std::string(10'000, 'n')); },
                    EFBIG, path("library.json"));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(FileSystem::readFile(path("library.json")), "old content");
    EXPECT_EQ(sortedListing(directory.path()), std::vector<std::string>{"library.json"});
}

// Fails every call of one kind through the replaceable file operations, passing the rest on.
class FailingCall final : public FileSystem::Operations {
public:
    enum class Call { setPermissions, write, rename };
    explicit FailingCall(Call call) noexcept : call_(call) {}

    int fchmod(int descriptor, unsigned mode) noexcept override {
        return call_ == Call::setPermissions ? fail(EPERM) : FileSystem::Operations::fchmod(descriptor, mode);
    }
    long write(int descriptor, const void* bytes, std::size_t count) noexcept override {
        return call_ == Call::write ? fail(ENOSPC) : FileSystem::Operations::write(descriptor, bytes, count);
    }
    int rename(const char* from, const char* to) noexcept override {
        return call_ == Call::rename ? fail(EXDEV) : FileSystem::Operations::rename(from, to);
    }

private:
    // Keeps the contract of the system calls being replaced: the reason goes into errno and the
    // result is -1, so callers take their ordinary error path.
    static int fail(int error) noexcept {
        errno = error;
        return -1;
    }
    Call call_;
};

// Rewriting a file in place and copying over one take the atomic write's path: a failure at any of
// its calls, the permission step included, leaves the old file whole with its mode and no temporary.
TEST_F(FileSystemTests, RewritingAndCopyingFailingAtAnyCallKeepTheOldFile) {
    using Call = FailingCall::Call;
    struct Case {
        const char* name;
        Call call;
        int errorNumber;
    };
    const Case cases[] = {
        {"setting the permissions", Call::setPermissions, EPERM},
        {"writing", Call::write, ENOSPC},
        {"renaming", Call::rename, EXDEV},
    };
    const auto mode = [](const fs::path& file) {
        struct stat status {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0);
        return status.st_mode & 07777;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path("files"));
        FileSystem::createDirectories(path("files"));
        write(path("files/config.json"), "old config");
        // A mode of 0600 differs from the 0644 a new file gets under the usual mask, so a replaced
        // file would show by its mode as well as by its contents.
        ASSERT_EQ(::chmod(path("files/config.json").c_str(), 0600), 0);
        write(path("files/source"), "source bytes");
        {
            // The block ends before the checks below, so that the file is read and the directory
            // listed with the real operations. The scope object is destroyed before the one it
            // refers to.
            FailingCall failing(c.call);
            FileSystem::ScopedOperations scoped(failing);
            expectFileError(
                [&] { FileSystem::rewriteFileAtomically(path("files/config.json"), "new config"); },
                c.errorNumber, path("files/config.json"));
            expectFileError([&] { FileSystem::copyFile(path("files/source"), path("files/config.json")); },
                            c.errorNumber, path("files/config.json"));
        }
        EXPECT_EQ(FileSystem::readFile(path("files/config.json")), "old config");
        EXPECT_EQ(mode(path("files/config.json")), 0600u);
        EXPECT_EQ(sortedListing(path("files")), (std::vector<std::string>{"config.json", "source"}));
    }
}

TEST_F(FileSystemTests, TemporaryFileNamesNameTheirTarget) {
    struct Case {
        std::string name;
        std::optional<std::string> target;
    };
    const std::string longName(230, 'n');
    // A temporary name is a dot, the target's name, .tmp- and exactly 16 lower-case hex digits.
    // The suffix is judged from the end: .a.tmp-b.tmp-0123456789abcdef gives a.tmp-b, because only
    // the last 21 characters belong to it.
    const std::vector<Case> cases = {
        {".library.json.tmp-0123456789abcdef", "library.json"},
        {".Intro-3f2a9c1b.md.tmp-ffffffffffffffff", "Intro-3f2a9c1b.md"},
        {"." + longName.substr(0, 200) + ".tmp-0000000000000000", longName.substr(0, 200)},
        {".a.tmp-b.tmp-0123456789abcdef", "a.tmp-b"},
        {"library.json.tmp-0123456789abcdef", std::nullopt},  // not hidden
        {".library.json.tmp-0123456789ABCDEF", std::nullopt}, // upper-case digits are never written
        {".library.json.tmp-0123456789abcde", std::nullopt},  // 15 digits
        {".library.json.tmp-0123456789abcdefa", std::nullopt},
        {".library.json.tmp-012345678_abcdef", std::nullopt},
        {".library.json-0123456789abcdef", std::nullopt},
        {"..tmp-0123456789abcdef", std::nullopt}, // no target name
        {".library.json", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = FileSystem::temporaryFileTarget(c.name);
        EXPECT_EQ(target ? std::optional<std::string>(*target) : std::nullopt, c.target);
    }
}

// A writer killed between creating its temporary file and the rename (here by the file-size
// limit's signal in a child) leaves the temporary behind; the next writer's clean-up removes it and
// only it.
TEST_F(FileSystemTests, LeftoverTemporaryFilesOfAKilledWriterAreRemoved) {
    write(path("library.json"), "old content");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs in a copy of the test process, so it must leave through the signal or _exit.
    // Returning would run the rest of the tests a second time and destroy the fixture's objects
    // there too.
    if (child == 0) {
        rlimit limited{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limited);
        // An ignored signal stays ignored across fork, and then the write would fail with EFBIG
        // and clean up after itself. The default action kills the child with its temporary file
        // still in place.
        std::signal(SIGXFSZ, SIG_DFL);
        try {
            FileSystem::writeFileAtomically(path("library.json"), std::string(10'000, 'n'));
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that reached _exit has no leftover to offer, so the test stops here and does not go
    // on to the clean-up.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was meant to die mid-write";
    std::vector<std::string> names = sortedListing(directory.path());
    ASSERT_EQ(names.size(), 2u);
    // A dot sorts before a letter, so the temporary file comes first and library.json second.
    ASSERT_EQ(FileSystem::temporaryFileTarget(names[0]), std::optional<std::string_view>("library.json"));
    const std::string leftover = names[0];

    // Neighbours that only look alike, and another file's leftover, stay.
    const std::vector<std::string> kept = {".library.json.tmp-notmine", ".library.jsonx.tmp-0123456789abcdef",
                                           ".mcp-activity.json.tmp-0123456789abcdef", "library.json",
                                           "library.json.tmp-0123456789abcdef"};
    // library.json must keep its old content for the check at the end, so it is skipped. The list
    // is in sorted order because it is compared whole with the sorted directory.
    for (const std::string& name : kept) {
        if (name != "library.json") {
            write(path(name), "other");
        }
    }
    // Shows that the clean-up takes each matching leftover and not just the first:
    // 00000000000000ff is 16 hex digits, so this name belongs to library.json.
    write(path(".library.json.tmp-00000000000000ff"), "second leftover");
    FileSystem::removeLeftoverTemporaryFiles(path("library.json"));
    EXPECT_EQ(sortedListing(directory.path()), kept);
    EXPECT_EQ(FileSystem::readFile(path("library.json")), "old content");
    EXPECT_FALSE(FileSystem::exists(path(leftover)));

    FileSystem::removeLeftoverTemporaryFiles(path("missing/library.json")); // no directory: nothing to do
}

TEST_F(FileSystemTests, RemovesFilesAndToleratesMissingOnes) {
    write(path("file"), "x");
    FileSystem::removeFile(path("file"));
    EXPECT_FALSE(FileSystem::exists(path("file")));
    FileSystem::removeFile(path("file")); // already gone: fine
    FileSystem::createDirectories(path("dir"));
    expectFileError([&] { FileSystem::removeFile(path("dir")); }, EISDIR, path("dir"));
    write(path("plain"), "x");
    expectFileError([&] { FileSystem::removeFile(path("plain/x")); }, ENOTDIR, path("plain/x"));
}

// Both types share one message form: the attempted action, a colon with a space, and the system's
// text for the number. expectFileError relies on it when it looks for the path and the strerror
// text.
TEST(PosixErrorTests, MessageIsTheAttemptAndTheReason) {
    const PosixError posix(ENOENT, "open \"/nowhere\"");
    EXPECT_EQ(posix.errorNumber(), ENOENT);
    EXPECT_EQ(std::string(posix.what()), std::string("open \"/nowhere\": ") + std::strerror(ENOENT));
    const FileError file(EACCES, "write \"/x\"");
    EXPECT_EQ(file.errorNumber(), EACCES);
    EXPECT_EQ(std::string(file.what()), std::string("write \"/x\": ") + std::strerror(EACCES));
}

} // namespace
} // namespace morvane
