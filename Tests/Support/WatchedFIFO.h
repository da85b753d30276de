#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace morvane::testing {

// A FIFO for tests whose code under test must not wait for a writer. Should a reader wait anyway,
// a watchdog opens the FIFO for writing after `patience`, which ends the wait, so that the test
// fails (see readerWaited) instead of hanging.
class WatchedFIFO {
public:
    explicit WatchedFIFO(std::filesystem::path path,
                         std::chrono::milliseconds patience = std::chrono::milliseconds(3000));
    ~WatchedFIFO();
    WatchedFIFO(const WatchedFIFO&) = delete;
    WatchedFIFO& operator=(const WatchedFIFO&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // Whether the watchdog had to end a reader's wait.
    bool readerWaited() const;

private:
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    bool readerWaited_ = false;
    std::thread watchdog_;
};

} // namespace morvane::testing
