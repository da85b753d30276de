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

namespace morvane {

// A file-system operation that failed; what() names the path and the reason.
class FileError : public std::runtime_error {
public:
    FileError(int errorNumber, const std::string& context);

    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

namespace FileSystem {

struct FileAttributes {
    std::uint64_t fileNumber = 0; // inode number
    std::uint64_t size = 0;       // bytes
    std::chrono::system_clock::time_point modificationDate;
};

// Creates the directory and any missing parents; an existing directory is fine.
void createDirectories(const std::filesystem::path& directory);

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

// Removes a file; a missing file is not an error.
void removeFile(const std::filesystem::path& path);

} // namespace FileSystem
} // namespace morvane
