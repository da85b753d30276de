#pragma once

#include <filesystem>

// Advisory whole-file locks (flock) on a lock file. Every lock opens the file anew, so two locks
// exclude each other whether they are taken by two processes or by two threads of one; a thread
// must never take a second lock on a file it holds, or it waits forever. Any thread may lock.
namespace morvane::FileLock {

enum class Mode {
    shared,
    exclusive,
};

// A lock held until destruction (unlocked and closed then).
class Held {
public:
    Held(Held&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    ~Held();

private:
    friend Held acquire(const std::filesystem::path& lockFile, Mode mode);
    explicit Held(int descriptor) noexcept : descriptor_(descriptor) {}

    int descriptor_;
};

// Opens `lockFile` (created with mode 0600 when missing; never read or written) and waits for the
// lock, without a time limit. Fails with PosixError "Cannot open lock file <path>" or "Cannot lock
// <path>". The parent directory must exist.
Held acquire(const std::filesystem::path& lockFile, Mode mode);

} // namespace morvane::FileLock
