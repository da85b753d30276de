#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace morvane {

// A file-system operation that failed; what() names the path and the reason.
class FileError : public std::runtime_error {
public:
    FileError(int errorNumber, const std::string& context);

    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

// Every function here may be called from any thread; the file system itself is the only state, and
// several processes share it (writers of one file serialise through that file's lock).
namespace FileSystem {

// The system calls by which files are written, and the stat by which exists and presence look,
// behind an interface that a test can replace to fail any chosen call (each returns what the
// system call returns and sets errno as it does).
class Operations {
public:
    virtual ~Operations() = default;
    virtual int stat(const char* path, struct ::stat* status) noexcept;
    virtual int open(const char* path, int flags, unsigned mode) noexcept;
    virtual long write(int descriptor, const void* bytes, std::size_t count) noexcept;
    virtual int fchmod(int descriptor, unsigned mode) noexcept;
    virtual int fsync(int descriptor) noexcept;
    virtual int close(int descriptor) noexcept;
    virtual int rename(const char* from, const char* to) noexcept;
    virtual int unlink(const char* path) noexcept;

    // The operations in use: the system's, unless a ScopedOperations has replaced them.
    static Operations& current() noexcept;
};

// Replaces the operations for its lifetime (tests). Not thread-safe: make and drop one only while
// no other thread works on files.
class ScopedOperations {
public:
    explicit ScopedOperations(Operations& replacement) noexcept;
    ~ScopedOperations();
    ScopedOperations(const ScopedOperations&) = delete;
    ScopedOperations& operator=(const ScopedOperations&) = delete;

private:
    Operations* previous_;
};

struct FileAttributes {
    std::uint64_t fileNumber = 0; // inode number
    std::uint64_t size = 0;       // bytes
    std::chrono::system_clock::time_point modificationDate;
};

// Creates the directory and any missing parents; an existing directory is fine.
void createDirectories(const std::filesystem::path& directory);

// Creates the one directory `directory` with permission bits `mode` (before the umask); its parent
// must exist. Fails with FileError, EEXIST when anything is already there.
void createDirectory(const std::filesystem::path& directory, unsigned mode);

// Sets the permission bits of the file at `path` (links followed); fails with FileError.
void setPermissions(const std::filesystem::path& path, unsigned mode);

// Whether anything is at `path` (links followed). `missing` only when the system says there is
// nothing there (ENOENT, ENOTDIR); `unknown` when it cannot tell (no permission, an I/O error).
enum class Presence { present, missing, unknown };
Presence presence(const std::filesystem::path& path) noexcept;

// presence(path) == Presence::present.
bool exists(const std::filesystem::path& path) noexcept;
bool isDirectory(const std::filesystem::path& path) noexcept;

// The whole content of a regular file.
std::string readFile(const std::filesystem::path& path);

// Storage for readFile that the caller keeps and reuses: it grows without being zero-filled.
struct ReadBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
};

// Reads the whole content of a regular file into `buffer` (grown as needed) and returns its length;
// at least `padding` addressable bytes of unspecified value follow it, for readers that look past
// the end of their input. Fails as readFile does.
std::size_t readFile(const std::filesystem::path& path, ReadBuffer& buffer, std::size_t padding);

// The names (not paths) of the entries of a directory, "." and ".." excluded, in no set order.
std::vector<std::string> listDirectory(const std::filesystem::path& directory);

// Attributes of the file itself (links not followed); absent when it cannot be examined.
std::optional<FileAttributes> attributes(const std::filesystem::path& path) noexcept;

// The destination stored in the symbolic link at `path`, as written; absent when `path` is no
// symbolic link or cannot be read.
std::optional<std::string> linkDestination(const std::filesystem::path& path) noexcept;

// The path that a write to `path` lands on: while the final entry is a symbolic link, its
// destination (taken relative to the link's folder when relative). A path that is no link comes
// back unchanged. Gives up after 40 links (a loop), failing with FileError ELOOP.
std::filesystem::path followingFinalLinks(const std::filesystem::path& path);

enum class Durability {
    durable,      // fsync the file before the rename and the directory after it
    contentsOnly, // fsync the file, not the directory: a crash may bring back the old file, whole
    fast,         // derived data: skip both syncs
};

// Replaces the file atomically: writes a temporary file in the same directory, renames it over
// the target. Readers see either the old or the new content, never a half-written file. The
// temporary file is removed when anything fails. New files get mode 0644 (before the umask).
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         Durability durability = Durability::durable);

// Replaces the file's content as writeFileAtomically does, as an edit of the file that is there:
// a symbolic link at `path` is followed (through any chain of links) and the file it leads to is
// replaced, the link staying a link; the new file keeps the permission bits of the file it
// replaces, so a file readable by its owner only stays so. A path with no file behind it gets a
// new file as writeFileAtomically makes one.
void rewriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                           Durability durability = Durability::durable);

// Copies the content and permission bits of the regular file at `from` (links followed) to `to`,
// replacing whatever file is at `to` atomically (a link at `to` itself is replaced, not followed).
// Fails as readFile and writeFileAtomically do.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
              Durability durability = Durability::durable);

// The name of the file whose temporary file `name` is, when `name` has the form writeFileAtomically
// gives temporary files (".<name>.tmp-" and 16 lower-case hex digits); absent otherwise. A target
// name longer than 200 bytes is cut there in its temporary's name.
std::optional<std::string_view> temporaryFileTarget(std::string_view name) noexcept;

// Removes the temporary files of `path` that writers killed between creating them and the rename
// left behind. Only safe while the caller holds the lock that every writer of `path` holds while it
// writes, so that no other writer can be mid-write. Never fails: a leftover that cannot be removed
// stays for the next writer.
void removeLeftoverTemporaryFiles(const std::filesystem::path& path) noexcept;

// Whether the regular file at `path` holds exactly `bytes`; false when it cannot be read or is no
// regular file. Never waits on a FIFO put in the file's place. `scratch` is reused between calls.
bool fileHoldsExactly(const std::filesystem::path& path, std::string_view bytes,
                      std::string& scratch) noexcept;

// Renames `from` to `to` unless `to` exists: false then, and nothing changes. Fails (FileError)
// otherwise. Where the file system cannot rename without replacing, a hard link does the same.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves the file at `from` to `to` by a rename, replacing whatever file is at `to`. When `to` lies
// on another file system, copies it there as copyFile does instead (`from` then stays).
void moveFile(const std::filesystem::path& from, const std::filesystem::path& to,
              Durability durability = Durability::durable);

// Removes a file; a missing file is not an error.
void removeFile(const std::filesystem::path& path);

// Removes whatever is at `path`: a file, a link (never what it leads to) or a directory with
// everything in it. Nothing there is not an error; fails with FileError.
void removeAll(const std::filesystem::path& path);

} // namespace FileSystem
} // namespace morvane
