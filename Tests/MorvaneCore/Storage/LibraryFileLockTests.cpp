/*
 * Checks LibraryFileLock from outside by competing for the same lock file with raw flock calls.
 * Contention comes from three places: a second descriptor in the same process, a second thread,
 * and a forked child that reports through a pipe once it holds the lock. The tests then judge by
 * elapsed time, by flags set inside the work, and by probing whether an exclusive lock is free.
 * Cases that measure waiting need the holder to be in place first, so each of them starts its
 * request after that signal.
 */
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/PosixError.h"
#include "MorvaneCore/Storage/LibraryFileLock.h"
#include "Support/TemporaryDirectory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether another descriptor could take the exclusive lock right now.
bool exclusiveLockIsFree(const std::filesystem::path& lockFile) {
    // There is no O_CREAT, so the lock file must already exist. A file that cannot be opened fails
    // the test and is reported as not free.
    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        ADD_FAILURE() << "cannot open " << lockFile;
        return false;
    }
    // A flock lock belongs to the open file description, so this fresh open competes even with a
    // lock held by the same process. LOCK_NB gives an answer at once instead of blocking, and the
    // close below drops the lock if the probe got it.
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return free;
}

// A child process that holds a lock on `lockFile` for `holdFor`, then exits. The constructor
// returns once the child holds the lock.
class LockHoldingChild {
public:
    LockHoldingChild(const std::filesystem::path& lockFile, int operation,
                     std::chrono::milliseconds holdFor) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        // A failed fork leaves pid_ at -1 and takes the parent's path, where the read finds the
        // pipe closed and the constructor throws.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // Without LOCK_NB in `operation` this blocks until the lock is granted. The child
            // leaves through _exit so that it runs none of the exit handlers or buffered output it
            // inherited from the test process.
            if (descriptor < 0 || ::flock(descriptor, operation) != 0) {
                ::_exit(2);
            }
            const char ready = 'L';
            if (::write(fds[1], &ready, 1) != 1) {
                ::_exit(3);
            }
            // The hold time counts from after the ready byte, so the parent sees nearly all of it.
            std::this_thread::sleep_for(holdFor);
            ::_exit(0); // exiting releases the lock
        }
        ::close(fds[1]);
        char ready = 0;
        // The parent has closed its own write end by now. If the child dies before writing, this
        // read returns 0 instead of waiting forever.
        const bool locked = ::read(fds[0], &ready, 1) == 1;
        ::close(fds[0]);
        if (!locked) {
            throw std::runtime_error("the child did not take the lock");
        }
    }
    ~LockHoldingChild() { wait(); }

    // Can be called repeatedly: the first call reaps the child and later ones, including the
    // destructor's, return the stored status. The result is 0 after a full hold, 2 or 3 if the
    // child failed early, and -1 if a signal ended it.
    int wait() {
        if (pid_ <= 0) {
            return status_;
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

class LibraryFileLockTests : public ::testing::Test {
protected:
    testing::TemporaryDirectory directory;
    // Must stay below `directory`, because members are initialized in declaration order and this
    // one uses its path.
    std::filesystem::path lockFile = directory.path() / "library.lock";
};

TEST_F(LibraryFileLockTests, CreatesMissingDirectoriesAndAPrivateLockFileThatStays) {
    const auto nested = directory.path() / "a" / "b" / "library.lock";
    const int value = LibraryFileLock::withExclusiveLock(nested, [&] {
        EXPECT_FALSE(exclusiveLockIsFree(nested)) << "the work must run while the lock is held";
        return 42;
    });
    EXPECT_EQ(value, 42);

    struct stat status {};
    ASSERT_EQ(::stat(nested.c_str(), &status), 0) << "the lock file stays after the call";
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly 0600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_TRUE(exclusiveLockIsFree(nested)) << "the lock is released after the call";
}

TEST_F(LibraryFileLockTests, SharedLockIsHeldDuringTheWorkAndAllowsOtherSharedHolders) {
    LibraryFileLock::withSharedLock(lockFile, [&] {
        EXPECT_FALSE(exclusiveLockIsFree(lockFile));
        const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(::flock(descriptor, LOCK_SH | LOCK_NB), 0) << "shared holders coexist";
        ::close(descriptor);
    });
    EXPECT_TRUE(exclusiveLockIsFree(lockFile));
}

TEST_F(LibraryFileLockTests, SharedRequestWaitsForAnotherProcessesExclusiveLock) {
    const auto hold = 400ms;
    // Taken before the child exists, so the measured span contains the whole hold: at least 400
    // ms, with 20 ms of slack in the check.
    const auto start = Clock::now();
    LockHoldingChild child(lockFile, LOCK_EX, hold);
    bool ran = false;
    LibraryFileLock::withSharedLock(lockFile, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_GE(Clock::now() - start, hold - 20ms) << "the shared request must wait for the exclusive holder";
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(LibraryFileLockTests, SharedRequestDoesNotWaitForAnotherProcessesSharedLock) {
    LockHoldingChild child(lockFile, LOCK_SH, 1200ms);
    // Taken after the child holds its lock. Waiting for it would last about 1200 ms, well over the
    // 800 ms limit.
    const auto start = Clock::now();
    LibraryFileLock::withSharedLock(lockFile, [] {});
    EXPECT_LT(Clock::now() - start, 800ms);
}

TEST_F(LibraryFileLockTests, CallsInOneProcessExcludeEachOther) {
    std::atomic<bool> holderInside{false};
    std::atomic<bool> holderDone{false};
    std::atomic<bool> sawHolderDone{false};
    std::thread holder([&] {
        LibraryFileLock::withExclusiveLock(lockFile, [&] {
            holderInside = true;
            std::this_thread::sleep_for(200ms);
            holderDone = true;
        });
    });
    // Spins until the holder is inside its work, so the shared request below starts while the
    // exclusive lock is held.
    while (!holderInside) {
        std::this_thread::yield();
    }
    // The flag reads true only if this work started after the holder's 200 ms sleep had ended.
    LibraryFileLock::withSharedLock(lockFile, [&] { sawHolderDone = holderDone.load(); });
    holder.join();
    EXPECT_TRUE(sawHolderDone) << "the second call ran while the first one held the exclusive lock";
}

TEST_F(LibraryFileLockTests, FailingWorkPassesItsErrorOnAndReleasesTheLock) {
    struct WorkFailure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    try {
        LibraryFileLock::withExclusiveLock(lockFile, []() -> int { throw WorkFailure("work failed"); });
        FAIL() << "expected the work's failure";
    } catch (const WorkFailure& failure) {
        EXPECT_STREQ(failure.what(), "work failed");
    }
    EXPECT_TRUE(exclusiveLockIsFree(lockFile));
    const auto start = Clock::now();
    LibraryFileLock::withExclusiveLock(lockFile, [] {});
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(LibraryFileLockTests, CarriesMoveOnlyResults) {
    // A unique_ptr cannot be copied, so this compiles only if the result is moved all the way out.
    auto result =
        LibraryFileLock::withExclusiveLock(lockFile, [] { return std::make_unique<std::string>("moved"); });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, "moved");
}

TEST_F(LibraryFileLockTests, FailuresBeforeTheWorkKeepTheWorkFromRunning) {
    const auto regularFile = directory.path() / "plain";
    std::ofstream(regularFile) << "x";
    const auto lockDirectory = directory.path() / "dir.lock";
    std::filesystem::create_directory(lockDirectory);

    bool ran = false;
    // The parent is a regular file: the directory cannot be created.
    EXPECT_THROW(LibraryFileLock::withExclusiveLock(regularFile / "library.lock", [&] { ran = true; }),
                 FileError);
    EXPECT_FALSE(ran);

    // The lock file is a directory: it cannot be opened for writing.
    try {
        LibraryFileLock::withSharedLock(lockDirectory, [&] { ran = true; });
        FAIL() << "expected a PosixError";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
        EXPECT_NE(std::string(error.what()).find(lockDirectory.string()), std::string::npos) << error.what();
    }
    EXPECT_FALSE(ran);
}

// An installed handler is needed: an ignored signal would not interrupt flock, and the default
// action of SIGALRM ends the process.
extern "C" void ignoreAlarm(int) {}

TEST_F(LibraryFileLockTests, SignalsWhileWaitingDoNotFailTheCall) {
    LockHoldingChild child(lockFile, LOCK_EX, 300ms);

    struct sigaction action {};
    action.sa_handler = ignoreAlarm;
    action.sa_flags = 0; // no SA_RESTART: flock returns EINTR on every signal
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    // First alarm after 20 ms, then every 20 ms: about 15 interruptions during the 300 ms hold.
    itimerval every20ms{{0, 20'000}, {0, 20'000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every20ms, nullptr), 0);

    bool ran = false;
    std::string failure;
    // Catching here lets the timer and the handler be restored before the outcome is checked.
    try {
        LibraryFileLock::withExclusiveLock(lockFile, [&] { ran = true; });
    } catch (const std::exception& error) {
        failure = error.what();
    }

    // A zero interval disarms the timer. This comes before the old handler returns, or a late
    // alarm could reach it.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(failure, "");
}

} // namespace
} // namespace morvane
