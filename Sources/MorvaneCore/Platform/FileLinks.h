#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Symbolic links and the identity of files. Every function may be called from any thread and
// process: the file system is the only state. Reading a link's destination and following the final
// links of a path are FileSystem's, since its writes follow links.
namespace morvane::FileLinks {

// Which file a path leads to: equal identities are the same file, whatever the paths.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path`, through symbolic links (`followLinks`) or of the final entry
// itself; absent when it cannot be examined.
std::optional<FileIdentity> identity(const std::filesystem::path& path, bool followLinks) noexcept;

// Something, even a symbolic link whose target is gone, is at `path`.
bool entryExists(const std::filesystem::path& path) noexcept;
// The final entry itself (links not followed) is a directory.
bool isDirectoryEntry(const std::filesystem::path& path) noexcept;
// A file that is no directory is at `path` (links followed) and this process may execute it.
bool isExecutableFile(const std::filesystem::path& path) noexcept;

// Makes a symbolic link at `at` that stores `destination`; fails with FileError, also when
// anything is already at `at`.
void createSymbolicLink(const std::filesystem::path& destination, const std::filesystem::path& at);

// Removes the entry at `path` when it is no directory (a file or a link; a link's target stays);
// fails with FileError, for a directory with EISDIR. A missing entry is not an error.
void removeNonDirectory(const std::filesystem::path& path);

// The absolute path of the file `path` leads to, every symbolic link along it resolved (also those
// of its folders); fails with FileError, ENOENT when nothing is there.
std::filesystem::path resolved(const std::filesystem::path& path);

} // namespace morvane::FileLinks
