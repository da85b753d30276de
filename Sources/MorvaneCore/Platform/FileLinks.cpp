/*
 * Answers questions about the entry at a path and makes, removes or follows symbolic links through
 * direct system calls. The queries turn a failed call into false or an absent value, while the
 * operations that change or resolve something throw FileError. linkDestination doubles as the link
 * test for followingFinalLinks, and isDirectoryEntry guards removeNonDirectory.
 */
#include "MorvaneCore/Platform/FileLinks.h"

#include "MorvaneCore/Platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::FileLinks {

namespace fs = std::filesystem;

std::optional<FileIdentity> identity(const fs::path& path, bool followLinks) noexcept {
    struct stat status;
    const int result = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) {
        return std::nullopt;
    }
    // Inode numbers repeat across file systems, so only the pair with the device tells files
    // apart.
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool entryExists(const fs::path& path) noexcept {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

bool isDirectoryEntry(const fs::path& path) noexcept {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isExecutableFile(const fs::path& path) noexcept {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return false;
    }
    // Effective ids, as execve checks them.
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::optional<std::string> linkDestination(const fs::path& path) noexcept {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::nullopt;
        }
        // readlink cuts a long destination short without an error and adds no terminator, so only
        // a result shorter than the buffer is known to be whole; 256 bytes in 256 means another
        // try with 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        if (buffer.size() > PATH_MAX * 4) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void createSymbolicLink(const fs::path& destination, const fs::path& at) {
    if (::symlink(destination.c_str(), at.c_str()) != 0) {
        throw FileError(errno, "create symbolic link \"" + at.string() + "\"");
    }
}

void removeNonDirectory(const fs::path& path) {
    if (isDirectoryEntry(path)) {
        throw FileError(EISDIR, "remove \"" + path.string() + "\"");
    }
    FileSystem::removeFile(path);
}

fs::path followingFinalLinks(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const std::optional<std::string> destination = linkDestination(current);
        if (!destination) {
            return current;
        }
        const fs::path next(*destination);
        // A link a/b storing ../c leads to a/../c; the dots stay, since a may itself be a link and
        // the system must resolve them.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw FileError(ELOOP, "follow symbolic links of \"" + path.string() + "\"");
}

} // namespace morvane::FileLinks
