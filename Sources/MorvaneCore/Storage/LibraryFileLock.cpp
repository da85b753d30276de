#include "MorvaneCore/Storage/LibraryFileLock.h"

#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/PosixError.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvane::LibraryFileLock::detail {

namespace {

// The error number a failed call left, or `fallback` when it left none.
int errorNumberOr(int fallback) noexcept {
    const int number = errno;
    return number > 0 ? number : fallback;
}

} // namespace

void withLock(const std::filesystem::path& lockFile, LockOperation operation,
              const std::function<void()>& work) {
    if (const auto parent = lockFile.parent_path(); !parent.empty()) {
        FileSystem::createDirectories(parent);
    }

    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        const int errorNumber = errorNumberOr(EACCES);
        throw PosixError(errorNumber, "Cannot open lock file " + lockFile.string());
    }

    const int lockOperation = operation == LockOperation::exclusive ? LOCK_EX : LOCK_SH;
    int result;
    do {
        result = ::flock(descriptor, lockOperation);
    } while (result != 0 && errno == EINTR);

    std::exception_ptr failure;
    if (result != 0) {
        const int errorNumber = errorNumberOr(EIO);
        failure = std::make_exception_ptr(PosixError(errorNumber, "Cannot lock " + lockFile.string()));
    } else {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // Closing would drop the lock as well; the explicit unlock releases it even if another
    // descriptor for the same open file description were ever to exist.
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);

    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace morvane::LibraryFileLock::detail
