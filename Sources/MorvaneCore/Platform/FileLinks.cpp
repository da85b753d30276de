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

fs::path resolved(const fs::path& path) {
    char result[PATH_MAX];
    if (::realpath(path.c_str(), result) == nullptr) {
        throw FileError(errno, "resolve \"" + path.string() + "\"");
    }
    return fs::path(result);
}

} // namespace morvane::FileLinks
