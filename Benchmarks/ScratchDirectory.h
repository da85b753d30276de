/*
 * Ties a temporary directory to the lifetime of an object, so that a benchmark can write files and
 * leave none behind when it ends or throws.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace morvane::benchmarks {

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it on destruction.
class ScratchDirectory {
public:
    ScratchDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvane-bench-XXXXXX";
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and
        // it holds the real path only after this call.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~ScratchDirectory() {
        // With an error code, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same directory a second time, while the other object still used it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace morvane::benchmarks
