/*
 * Runs a child program with its standard streams on pipes and exchanges data with it under
 * timeouts. spawn makes the pipes, starts the program and gives our three ends, set non-blocking,
 * to a ChildProcess. Writing, reading and waiting for the exit all go through collectOutput, which
 * polls the pipes and drains them into stdout_ and stderr_, so output gathers there whichever call
 * is waiting. A descriptor of -1 means closed, and exit_ is set once the child has been reaped,
 * after which its pid must not be used.
 */
#include "Support/ChildProcess.h"

#include "MorvaneCore/Platform/PosixError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace morvane::testing {

namespace {

// Resetting the caller's variable makes a second call harmless; otherwise it could close a
// descriptor that had meanwhile got the same number.
void closeFD(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int remainingMilliseconds(ChildProcess::Clock::time_point deadline) noexcept {
    // Rounding up turns 0.3 ms into 1 ms. Rounded down it would be 0, and callers would spin
    // through the last millisecond before the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now()).count();
    // A deadline already past gives 0, so poll only looks and returns. The cap keeps a very long
    // timeout within an int.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// A pipe whose two ends close on exec; the child gets its end through dup2, which clears that.
std::pair<int, int> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw PosixError(errno, "pipe2");
    }
    return {ends[0], ends[1]};
}

// Reads what is available from `fd` into `collected`; closes `fd` at end of output.
void drain(int& fd, std::string& collected) {
    char block[65536];
    for (;;) {
        ssize_t count = ::read(fd, block, sizeof block);
        if (count > 0) {
            collected.append(block, static_cast<std::size_t>(count));
            // A short read means the pipe is empty for now. Only a completely filled block is
            // worth another read.
            if (static_cast<std::size_t>(count) < sizeof block) {
                return;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // This relies on the O_NONBLOCK set in spawn; on a blocking pipe, the read after a full
        // block could hang.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        closeFD(fd); // end of output, or an error that ends it
        return;
    }
}

} // namespace

ChildProcess ChildProcess::spawn(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments, const Options& options) {
    const std::optional<std::vector<std::string>>& environment = options.environment;
    std::signal(SIGPIPE, SIG_IGN);

    auto [stdinRead, stdinWrite] = makePipe();
    auto [stdoutRead, stdoutWrite] = makePipe();
    auto [stderrRead, stderrWrite] = makePipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only these copies reach the program. The original pipe ends close on exec, so the child
    // holds no write end of its own input, which would keep it from ever seeing end of input.
    posix_spawn_file_actions_adddup2(&actions, stdinRead, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdoutWrite, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrWrite, STDERR_FILENO);
    std::string workingDirectory =
        options.workingDirectory ? options.workingDirectory->string() : std::string();
    // The change of directory happens before the program is executed, so a relative program path
    // is resolved from the new directory.
    if (options.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }

    // The child starts with default signal dispositions, whatever the test process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the signal set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string programPath = program.string();
    std::vector<char*> argv;
    argv.push_back(programPath.data());
    // argv needs pointers to writable characters. The copies are complete before any pointer is
    // taken, so none is left dangling by a growing vector.
    std::vector<std::string> argumentCopies = arguments;
    for (std::string& argument : argumentCopies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> environmentCopies;
    std::vector<char*> envp;
    // An environment that is present but empty gives a list with just the null pointer, so the
    // child starts with no variables; an absent one passes ours on.
    if (environment) {
        environmentCopies = *environment;
        for (std::string& entry : environmentCopies) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so result is what goes into the exception, not
    // errno.
    int result = ::posix_spawn(&pid, programPath.c_str(), &actions, &attributes, argv.data(),
                               environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(stdinRead);
    ::close(stdoutWrite);
    ::close(stderrWrite);
    // The child's ends are closed on our side by now, whether or not the start worked. A write end
    // kept open here would stop our reads from ever reaching end of output.
    if (result != 0) {
        ::close(stdinWrite);
        ::close(stdoutRead);
        ::close(stderrRead);
        throw PosixError(result, "posix_spawn " + programPath);
    }
    // The flag belongs to our ends alone; the child's ends stay blocking, as ordinary programs
    // expect.
    for (int fd : {stdinWrite, stdoutRead, stderrRead}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return ChildProcess(pid, stdinWrite, stdoutRead, stderrRead);
}

ChildProcess::ChildProcess(pid_t pid, int stdinFD, int stdoutFD, int stderrFD) noexcept
    : pid_(pid), stdinFD_(stdinFD), stdoutFD_(stdoutFD), stderrFD_(stderrFD) {}

// The source is left with -1 for its pid and descriptors, so its destructor closes and kills
// nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdinFD_(std::exchange(other.stdinFD_, -1)),
      stdoutFD_(std::exchange(other.stdoutFD_, -1)), stderrFD_(std::exchange(other.stderrFD_, -1)),
      stdout_(std::move(other.stdout_)), stderr_(std::move(other.stderr_)), exit_(std::move(other.exit_)) {}

ChildProcess::~ChildProcess() {
    closeStdin();
    closeOutputs();
    // Once exit_ is set the child has been reaped and its pid may belong to another process, so it
    // must not be signalled.
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::closeStdin() noexcept {
    closeFD(stdinFD_);
}

void ChildProcess::closeStdout() noexcept {
    closeFD(stdoutFD_);
    // Text collected but not yet returned is thrown away too, so a later readLine finds nothing.
    stdout_.clear();
}

void ChildProcess::closeOutputs() noexcept {
    closeFD(stdoutFD_);
    closeFD(stderrFD_);
}

// A true result means "look again", not that text arrived: an interrupted poll or a writable stdin
// gives true as well.
bool ChildProcess::collectOutput(Clock::time_point deadline, bool waitForStdinWritable) {
    pollfd entries[3];
    nfds_t count = 0;
    // Closed pipes are left out of the array, so positions shift: with stdout closed, stderr sits
    // at index 0.
    int stdoutIndex = -1;
    int stderrIndex = -1;
    if (stdoutFD_ >= 0) {
        stdoutIndex = static_cast<int>(count);
        entries[count++] = {stdoutFD_, POLLIN, 0};
    }
    if (stderrFD_ >= 0) {
        stderrIndex = static_cast<int>(count);
        entries[count++] = {stderrFD_, POLLIN, 0};
    }
    if (waitForStdinWritable && stdinFD_ >= 0) {
        entries[count++] = {stdinFD_, POLLOUT, 0};
    }
    if (count == 0) {
        return false;
    }
    int ready = ::poll(entries, count, remainingMilliseconds(deadline));
    if (ready < 0) {
        if (errno == EINTR) {
            return true;
        }
        throw PosixError(errno, "poll");
    }
    if (ready == 0) {
        return false;
    }
    // Any event counts, including a hang-up without data. drain then meets the end and closes the
    // descriptor; left open, it would make each later poll return at once.
    if (stdoutIndex >= 0 && entries[stdoutIndex].revents != 0) {
        drain(stdoutFD_, stdout_);
    }
    if (stderrIndex >= 0 && entries[stderrIndex].revents != 0) {
        drain(stderrFD_, stderr_);
    }
    return true;
}

void ChildProcess::writeStdin(std::string_view bytes, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        if (stdinFD_ < 0) {
            throw PosixError(EBADF, "write to the child's standard input after closing it");
        }
        ssize_t written = ::write(stdinFD_, bytes.data(), bytes.size());
        if (written >= 0) {
            // A pipe may take only part of the bytes; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            throw PosixError(errno, "write to the child's standard input");
        }
        // The deadline is checked only when the pipe is full, so a write that keeps moving is not
        // cut off.
        if (Clock::now() >= deadline) {
            throw PosixError(ETIMEDOUT, "write to the child's standard input");
        }
        // The pipe is full: take the child's output meanwhile so that it can go on reading.
        collectOutput(deadline, true);
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::size_t searched = 0;
    for (;;) {
        std::size_t lineFeed = stdout_.find('\n', searched);
        if (lineFeed != std::string::npos) {
            std::string line = stdout_.substr(0, lineFeed);
            stdout_.erase(0, lineFeed + 1);
            return line;
        }
        // Text already searched holds no line feed, so after collecting "abc" the next search
        // starts at position 3.
        searched = stdout_.size();
        if (stdoutFD_ < 0 || !collectOutput(deadline, false)) {
            // The wait can end slightly early; while output is open and time remains, try again.
            // Otherwise give up, leaving an unfinished line in stdout_ for a later call.
            if (stdoutFD_ >= 0 && Clock::now() < deadline) {
                continue;
            }
            return std::nullopt;
        }
    }
}

std::string ChildProcess::readAll(int& fd, std::string& collected, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    // fd refers to the member itself, so the loop ends when drain, called through collectOutput,
    // sets it to -1.
    while (fd >= 0 && Clock::now() < deadline) {
        collectOutput(deadline, false);
    }
    return std::exchange(collected, std::string());
}

std::string ChildProcess::readAllStdout(std::chrono::milliseconds timeout) {
    return readAll(stdoutFD_, stdout_, timeout);
}

std::string ChildProcess::readAllStderr(std::chrono::milliseconds timeout) {
    return readAll(stderrFD_, stderr_, timeout);
}

std::optional<ChildProcess::Exit> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    // The kernel hands out an exit status once; asking again after reaping would fail, so the
    // first answer is kept.
    if (exit_) {
        return exit_;
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        int status = 0;
        rusage usage{};
        // wait4 also fills in the resource usage of this one child. With WNOHANG it returns 0
        // while the child still runs.
        pid_t result = ::wait4(pid_, &status, WNOHANG, &usage);
        if (result == pid_) {
            Exit exit;
            exit.signaled = WIFSIGNALED(status);
            // A child killed by SIGKILL, signal 9, gets 137.
            exit.status = exit.signaled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            exit.maxResidentKiB = usage.ru_maxrss;
            exit_ = exit;
            return exit_;
        }
        if (result < 0 && errno != EINTR) {
            throw PosixError(errno, "wait4");
        }
        // Checked after the wait, so even a zero timeout looks at the child once.
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // Keep the pipes flowing so that a child blocked on a full output pipe can finish.
        if (stdoutFD_ >= 0 || stderrFD_ >= 0) {
            collectOutput(std::min(deadline, Clock::now() + pause), false);
        } else {
            std::this_thread::sleep_for(pause);
        }
        // The pause doubles from 20 microseconds up to 2560 and then stays at 5000, so short runs
        // are noticed quickly and long ones cost little.
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

std::optional<long> ChildProcess::peakResidentKiB() const {
    if (exit_) {
        return std::nullopt;
    }
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            // Behind the name come blanks, the number and a unit; stol skips the blanks and stops
            // at the unit.
            return std::stol(line.substr(6));
        }
    }
    return std::nullopt;
}

} // namespace morvane::testing
