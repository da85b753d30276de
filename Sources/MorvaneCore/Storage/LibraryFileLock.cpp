#include "MorvaneCore/Storage/LibraryFileLock.h"

#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/detail/FileLock.h"

namespace morvane::LibraryFileLock::detail {

void withLock(const std::filesystem::path& lockFile, LockOperation operation,
              const std::function<void()>& work) {
    if (const auto parent = lockFile.parent_path(); !parent.empty()) {
        FileSystem::createDirectories(parent);
    }
    // Released when the work ends, also by a failure, which is then passed on.
    const FileLock::Held held = FileLock::acquire(
        lockFile, operation == LockOperation::exclusive ? FileLock::Mode::exclusive : FileLock::Mode::shared);
    work();
}

} // namespace morvane::LibraryFileLock::detail
