/*
 * Creates the FIFO, then runs a thread that probes it after each `patience` interval until
 * destruction, with mutex_ guarding both flags.
 */
#include "Support/WatchedFIFO.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::testing {

WatchedFIFO::WatchedFIFO(std::filesystem::path path, std::chrono::milliseconds patience)
    : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo " << path_;
    }
    watchdog_ = std::thread([this, patience] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (stopped_.wait_for(lock, patience, [this] { return stopping_; })) {
                return;
            }
            // A non-blocking open for writing succeeds only while a reader has the FIFO open.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                // wait_for has reacquired the mutex by now, so this write is guarded.
                readerWaited_ = true;
                ::close(fd);
            }
        }
    });
}

WatchedFIFO::~WatchedFIFO() {
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // watchdog's check and its sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // Joined with the mutex released, because the watchdog must retake it to leave wait_for.
    watchdog_.join();
}

bool WatchedFIFO::readerWaited() const {
    std::lock_guard lock(mutex_);
    return readerWaited_;
}

} // namespace morvane::testing
