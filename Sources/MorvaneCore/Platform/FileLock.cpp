#include "MorvaneCore/Platform/detail/FileLock.h"

#include "MorvaneCore/Platform/PosixError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvane::FileLock {

namespace {

// The error number a failed call left, or `fallback` when it left none.
int errorNumberOr(int fallback) noexcept {
    const int number = errno;
    return number > 0 ? number : fallback;
}

} // namespace

Held::~Held() {
    if (descriptor_ >= 0) {
        // Closing would drop the lock as well; the explicit unlock releases it even if another
        // descriptor for the same open file description were ever to exist.
        ::flock(descriptor_, LOCK_UN);
        ::close(descriptor_);
    }
}

Held acquire(const std::filesystem::path& lockFile, Mode mode) {
    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw PosixError(errorNumberOr(EACCES), "Cannot open lock file " + lockFile.string());
    }
    Held held(descriptor);
    const int operation = mode == Mode::exclusive ? LOCK_EX : LOCK_SH;
    int result;
    do {
        result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        throw PosixError(errorNumberOr(EIO), "Cannot lock " + lockFile.string());
    }
    return held;
}

} // namespace morvane::FileLock
