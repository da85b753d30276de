#include "MorvaneCore/Platform/FileSystem.h"

#include "MorvaneCore/Platform/PosixError.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvane {

FileError::FileError(int errorNumber, const std::string& context)
    : std::runtime_error(context + ": " + PosixError::description(errorNumber)), errorNumber_(errorNumber) {}

namespace FileSystem {

int Operations::stat(const char* path, struct ::stat* status) noexcept {
    return ::stat(path, status);
}
int Operations::open(const char* path, int flags, unsigned mode) noexcept {
    return ::open(path, flags, static_cast<mode_t>(mode));
}
long Operations::write(int descriptor, const void* bytes, std::size_t count) noexcept {
    return ::write(descriptor, bytes, count);
}
int Operations::fchmod(int descriptor, unsigned mode) noexcept {
    return ::fchmod(descriptor, static_cast<mode_t>(mode));
}
int Operations::fsync(int descriptor) noexcept {
    return ::fsync(descriptor);
}
int Operations::close(int descriptor) noexcept {
    return ::close(descriptor);
}
int Operations::rename(const char* from, const char* to) noexcept {
    return ::rename(from, to);
}
int Operations::unlink(const char* path) noexcept {
    return ::unlink(path);
}

namespace {

Operations systemOperations;
Operations* currentOperations = &systemOperations;

} // namespace

Operations& Operations::current() noexcept {
    return *currentOperations;
}

ScopedOperations::ScopedOperations(Operations& replacement) noexcept : previous_(currentOperations) {
    currentOperations = &replacement;
}

ScopedOperations::~ScopedOperations() {
    currentOperations = previous_;
}

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int errorNumber, const char* operation, const fs::path& path) {
    throw FileError(errorNumber, std::string(operation) + " \"" + path.string() + "\"");
}

// Owns a descriptor; closing errors are checked explicitly where they matter.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            Operations::current().close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    // Closes now and reports the result: on some file systems a deferred write
    // error surfaces here.
    int close() noexcept {
        const int result = Operations::current().close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) noexcept {
    int fd;
    do {
        fd = Operations::current().open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int syncRetrying(int fd) noexcept {
    int result;
    do {
        result = Operations::current().fsync(fd);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Writes everything, looping over short writes; returns 0 or an errno value.
int writeAll(int fd, std::string_view contents) noexcept {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const long written = Operations::current().write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

constexpr std::size_t temporaryTargetNameBytes = 200;
constexpr std::string_view temporaryInfix = ".tmp-";
constexpr std::size_t temporaryRandomDigits = 16;

// A hidden sibling of the target, unique by 64 random bits; the name prefix
// lets the next writer find one left behind by a crash. The kept part of the
// target's name leaves room within NAME_MAX.
fs::path temporarySibling(const fs::path& path) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet (early boot) or interrupted: O_EXCL still guarantees
        // uniqueness, the caller retries with a new name on a collision.
        random ^= static_cast<std::uint64_t>(::getpid()) << 32 ^
                  static_cast<std::uint64_t>(fs::file_time_type::clock::now().time_since_epoch().count());
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = ".";
    name += path.filename().string().substr(0, temporaryTargetNameBytes);
    name += temporaryInfix;
    for (int shift = 60; shift >= 0; shift -= 4) {
        name.push_back(digits[(random >> shift) & 0xF]);
    }
    return path.parent_path() / name;
}

} // namespace

void createDirectories(const fs::path& directory) {
    if (directory.empty()) {
        return;
    }
    if (::mkdir(directory.c_str(), 0777) == 0) {
        return;
    }
    int error = errno;
    if (error == ENOENT) {
        const fs::path parent = directory.parent_path();
        if (!parent.empty() && parent != directory) {
            createDirectories(parent);
            if (::mkdir(directory.c_str(), 0777) == 0) {
                return;
            }
            error = errno;
        }
    }
    if (error == EEXIST) {
        if (isDirectory(directory)) {
            return; // already there, or made by a concurrent caller
        }
        error = ENOTDIR;
    }
    fail(error, "create directory", directory);
}

void createDirectory(const fs::path& directory, unsigned mode) {
    if (::mkdir(directory.c_str(), static_cast<mode_t>(mode)) != 0) {
        fail(errno, "create directory", directory);
    }
}

void setPermissions(const fs::path& path, unsigned mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        fail(errno, "set the permissions of", path);
    }
}

Presence presence(const fs::path& path) noexcept {
    struct stat status;
    if (Operations::current().stat(path.c_str(), &status) == 0) {
        return Presence::present;
    }
    return errno == ENOENT || errno == ENOTDIR ? Presence::missing : Presence::unknown;
}

bool exists(const fs::path& path) noexcept {
    return presence(path) == Presence::present;
}

bool isDirectory(const fs::path& path) noexcept {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

// Opens a file for reading: a descriptor, or fails. Non-blocking, so that a FIFO put in the file's
// place cannot stall the caller (and every process waiting on a lock it holds); reading then
// refuses it as no regular file.
int openForReading(const fs::path& path) {
    const int fd = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        fail(errno, "open", path);
    }
    return fd;
}

// The size of an opened file, a hint only, as the file may grow or shrink while it is read; fails
// when it is no regular file (a directory, a FIFO, a device such as /dev/zero) or cannot be
// examined.
std::size_t sizeForReading(int fd, const fs::path& path) {
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        fail(errno, "examine", path);
    }
    if (!S_ISREG(status.st_mode)) {
        fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, "read", path);
    }
    return status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

// One read(2) into `count` bytes at `into`, retried on EINTR; 0 at the end of the file.
std::size_t readSome(int fd, char* into, std::size_t count, const fs::path& path) {
    for (;;) {
        const ssize_t got = ::read(fd, into, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            fail(errno, "read", path);
        }
    }
}

// The rest of an opened regular file, read with a size hint from sizeForReading.
std::string readOpened(const Descriptor& file, std::size_t sizeHint, const fs::path& path) {
    std::string contents;
    // One byte more than the size, so that the read that finds the end needs no growth.
    contents.resize(sizeHint > 0 ? sizeHint + 1 : 4096);
    std::size_t used = 0;
    for (;;) {
        if (used == contents.size()) {
            contents.resize(contents.size() * 2);
        }
        const std::size_t got = readSome(file.get(), contents.data() + used, contents.size() - used, path);
        if (got == 0) {
            break;
        }
        used += got;
    }
    contents.resize(used);
    return contents;
}

} // namespace

std::string readFile(const fs::path& path) {
    Descriptor file(openForReading(path));
    const std::size_t sizeHint = sizeForReading(file.get(), path);
    return readOpened(file, sizeHint, path);
}

std::size_t readFile(const fs::path& path, ReadBuffer& buffer, std::size_t padding) {
    Descriptor file(openForReading(path));
    const std::size_t sizeHint = sizeForReading(file.get(), path);
    auto reserve = [&](std::size_t needed, std::size_t used) {
        if (needed > buffer.capacity) {
            std::unique_ptr<char[]> bytes(new char[needed]);
            if (used > 0) {
                std::memcpy(bytes.get(), buffer.bytes.get(), used);
            }
            buffer.bytes = std::move(bytes);
            buffer.capacity = needed;
        }
    };
    reserve((sizeHint > 0 ? sizeHint + 1 : 4096) + padding, 0);
    std::size_t used = 0;
    for (;;) {
        if (used + padding == buffer.capacity) {
            reserve(2 * buffer.capacity, used);
        }
        const std::size_t got =
            readSome(file.get(), buffer.bytes.get() + used, buffer.capacity - padding - used, path);
        if (got == 0) {
            return used;
        }
        used += got;
    }
}

std::vector<std::string> listDirectory(const fs::path& directory) {
    const int fd = openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        fail(errno, "list directory", directory);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd), ::closedir);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        fail(error, "list directory", directory);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        // readdir shares state only within one stream, and this stream is ours alone (readdir_r,
        // its reentrant form, is deprecated in its favour).
        const dirent* entry = ::readdir(stream.get()); // NOLINT(concurrency-mt-unsafe)
        if (entry == nullptr) {
            if (errno != 0) {
                fail(errno, "list directory", directory);
            }
            return names;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            names.emplace_back(name);
        }
    }
}

std::optional<FileAttributes> attributes(const fs::path& path) noexcept {
    struct statx status;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_SIZE | STATX_MTIME, &status) ==
        0) {
        FileAttributes result;
        result.fileNumber = status.stx_ino;
        result.size = status.stx_size;
        result.modificationDate = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.stx_mtime.tv_sec) +
                std::chrono::nanoseconds(status.stx_mtime.tv_nsec)));
        return result;
    }
    if (errno != ENOSYS) {
        return std::nullopt;
    }
    // Kernels before 4.11 have no statx; lstat carries the same fields.
    struct stat legacy;
    if (::lstat(path.c_str(), &legacy) != 0) {
        return std::nullopt;
    }
    FileAttributes result;
    result.fileNumber = legacy.st_ino;
    result.size = static_cast<std::uint64_t>(legacy.st_size);
    result.modificationDate =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(legacy.st_mtim.tv_sec) + std::chrono::nanoseconds(legacy.st_mtim.tv_nsec)));
    return result;
}

namespace {

// writeFileAtomically with the new file's permission bits set to `exactMode` when given (whatever
// the umask), else 0644 before the umask.
void replaceAtomically(const fs::path& path, std::string_view contents, Durability durability,
                       std::optional<mode_t> exactMode) {
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporarySibling(path);
        fd = openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        fail(errno, "create temporary file for", path);
    }
    Descriptor file(fd);
    const auto abandon = [&](int error, const char* operation) {
        if (file.get() >= 0) {
            file.close();
        }
        Operations::current().unlink(temporary.c_str());
        fail(error, operation, path);
    };
    if (exactMode && Operations::current().fchmod(file.get(), *exactMode) != 0) {
        abandon(errno, "set permissions of");
    }

    if (const int error = writeAll(file.get(), contents); error != 0) {
        abandon(error, "write");
    }
    if (durability != Durability::fast && syncRetrying(file.get()) != 0) {
        abandon(errno, "sync");
    }
    if (file.close() != 0) {
        abandon(errno, "close");
    }
    if (Operations::current().rename(temporary.c_str(), path.c_str()) != 0) {
        abandon(errno, "replace");
    }
    if (durability != Durability::durable) {
        return;
    }
    // Makes the rename itself durable. The new content is already in place when
    // this fails, but a power cut could still bring the old one back, so the
    // caller hears of it.
    Descriptor parent(openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY));
    if (parent.get() < 0) {
        fail(errno, "open directory of", path);
    }
    if (syncRetrying(parent.get()) != 0) {
        fail(errno, "sync directory of", path);
    }
}

} // namespace

std::optional<std::string> linkDestination(const fs::path& path) noexcept {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::nullopt;
        }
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

fs::path followingFinalLinks(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const std::optional<std::string> destination = linkDestination(current);
        if (!destination) {
            return current;
        }
        const fs::path next(*destination);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw FileError(ELOOP, "follow symbolic links of \"" + path.string() + "\"");
}

void writeFileAtomically(const fs::path& path, std::string_view contents, Durability durability) {
    replaceAtomically(path, contents, durability, std::nullopt);
}

void rewriteFileAtomically(const fs::path& path, std::string_view contents, Durability durability) {
    const fs::path target = followingFinalLinks(path);
    std::optional<mode_t> mode;
    struct stat status;
    if (::stat(target.c_str(), &status) == 0) {
        mode = status.st_mode & 07777;
    }
    replaceAtomically(target, contents, durability, mode);
}

void copyFile(const fs::path& from, const fs::path& to, Durability durability) {
    Descriptor file(openForReading(from));
    const std::size_t sizeHint = sizeForReading(file.get(), from);
    struct stat status;
    if (::fstat(file.get(), &status) != 0) {
        fail(errno, "examine", from);
    }
    const std::string contents = readOpened(file, sizeHint, from);
    replaceAtomically(to, contents, durability, status.st_mode & 07777);
}

std::optional<std::string_view> temporaryFileTarget(std::string_view name) noexcept {
    const std::size_t suffix = temporaryInfix.size() + temporaryRandomDigits;
    if (name.size() < 2 + suffix || name.front() != '.') {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(name.size() - temporaryRandomDigits);
    for (const char digit : digits) {
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) {
            return std::nullopt;
        }
    }
    if (name.substr(name.size() - suffix, temporaryInfix.size()) != temporaryInfix) {
        return std::nullopt;
    }
    return name.substr(1, name.size() - 1 - suffix);
}

void removeLeftoverTemporaryFiles(const fs::path& path) noexcept {
    try {
        const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        const std::string target = path.filename().string().substr(0, temporaryTargetNameBytes);
        for (const std::string& name : listDirectory(directory)) {
            if (temporaryFileTarget(name) == std::string_view(target)) {
                ::unlink((directory / name).c_str());
            }
        }
    } catch (...) {
        // No directory yet, or it cannot be listed: nothing to clean now.
    }
}

bool fileHoldsExactly(const fs::path& path, std::string_view bytes, std::string& scratch) noexcept {
    // Non-blocking: a FIFO at the path must not stall the caller, which may hold a lock.
    const int descriptor = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) {
        return false;
    }
    Descriptor file(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != bytes.size()) {
        return false;
    }
    // One byte more than expected, so that a file that grew meanwhile is noticed.
    scratch.resize(bytes.size() + 1);
    std::size_t filled = 0;
    while (filled < scratch.size()) {
        const ssize_t got = ::read(descriptor, scratch.data() + filled, scratch.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled == bytes.size() && std::string_view(scratch.data(), filled) == bytes;
}

bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL) {
        // The file system cannot rename without replacing; a hard link fails just as atomically when
        // the target exists.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    if (errno == EEXIST) {
        return false;
    }
    fail(errno, "move", from);
}

void moveFile(const fs::path& from, const fs::path& to, Durability durability) {
    if (Operations::current().rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    if (errno != EXDEV) {
        throw FileError(errno, "move \"" + from.string() + "\" to \"" + to.string() + "\"");
    }
    copyFile(from, to, durability);
}

void removeFile(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        fail(errno, "remove", path);
    }
}

void removeAll(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        fail(error.value(), "remove", path);
    }
}

} // namespace FileSystem
} // namespace morvane
