#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Advisory locks on a lock file, shared between processes (flock). Readers take the shared lock,
// writers the exclusive one; every read-modify-write happens inside one exclusive lock.
//
// Every call opens the lock file anew, so two calls exclude each other whether they come from two
// processes or from one. A call must therefore never be nested inside the work of another call on
// the same lock file: the inner call would wait forever. There is no time limit. Any thread may
// lock; the work runs on the calling thread.
//
// The lock file's parent directory is created when missing; the lock file itself is created with
// mode 0600, never read, written or deleted.
//
// Failures: a directory that cannot be created passes on its FileError; a lock file that cannot
// be opened or locked fails with PosixError. A failure of the work is passed on unchanged, after
// the lock has been released.
namespace morvane::LibraryFileLock {

enum class LockOperation {
    exclusive,
    shared,
};

namespace detail {
// The common worker: takes the lock, runs `work`, always unlocks and closes.
void withLock(const std::filesystem::path& lockFile, LockOperation operation,
              const std::function<void()>& work);

// Carries the work's value (or its failure) out of the type-erased worker.
template <class Work>
auto runLocked(const std::filesystem::path& lockFile, LockOperation operation, Work&& work) {
    using Result = std::remove_cvref_t<std::invoke_result_t<Work&>>;
    if constexpr (std::is_void_v<Result>) {
        withLock(lockFile, operation, [&] { work(); });
    } else {
        std::optional<Result> result;
        withLock(lockFile, operation, [&] { result.emplace(work()); });
        return Result(std::move(*result));
    }
}
} // namespace detail

// Runs `work` (no arguments) under the exclusive lock and returns its value.
template <class Work> auto withExclusiveLock(const std::filesystem::path& lockFile, Work&& work) {
    return detail::runLocked(lockFile, LockOperation::exclusive, std::forward<Work>(work));
}

// Runs `work` (no arguments) under the shared lock and returns its value.
template <class Work> auto withSharedLock(const std::filesystem::path& lockFile, Work&& work) {
    return detail::runLocked(lockFile, LockOperation::shared, std::forward<Work>(work));
}

} // namespace morvane::LibraryFileLock
