#include "MorvaneCore/Platform/ChildProcess.h"

#include "MorvaneCore/Platform/PosixError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace morvane {

namespace {

void closeFD(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int remainingMilliseconds(ChildProcess::Clock::time_point deadline) noexcept {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Owns descriptors until they are handed over, so that every early exit of spawn closes them.
class OwnedFD {
public:
    explicit OwnedFD(int fd = -1) noexcept : fd_(fd) {}
    ~OwnedFD() { closeFD(fd_); }
    OwnedFD(OwnedFD&& other) noexcept : fd_(other.release()) {}
    OwnedFD& operator=(OwnedFD&&) = delete;
    OwnedFD(const OwnedFD&) = delete;
    OwnedFD& operator=(const OwnedFD&) = delete;

    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A descriptor of at least 3, so that no pipe end sits where the child's standard streams go
// (which happens when this process runs with one of them closed) and is overwritten by the
// redirection of another.
int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    if (moved < 0) {
        throw PosixError(error, "fcntl F_DUPFD_CLOEXEC");
    }
    return moved;
}

struct Pipe {
    OwnedFD read;
    OwnedFD write;
};

// Both ends close on exec; the child gets its end through dup2, which clears that for the copy.
// Our end is made non-blocking; the child's end stays blocking.
Pipe makePipe(bool weRead) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw PosixError(errno, "pipe2");
    }
    OwnedFD first(ends[0]);
    OwnedFD second(ends[1]);
    Pipe pipe{OwnedFD(aboveStandardStreams(first.release())),
              OwnedFD(aboveStandardStreams(second.release()))};
    const int ours = weRead ? pipe.read.get() : pipe.write.get();
    if (::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK) != 0) {
        throw PosixError(errno, "fcntl O_NONBLOCK");
    }
    return pipe;
}

void check(int result, const char* what) {
    if (result != 0) {
        throw PosixError(result, what);
    }
}

class SpawnFileActions {
public:
    SpawnFileActions() { check(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init"); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { check(posix_spawnattr_init(&attributes_), "posix_spawnattr_init"); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Blocks SIGPIPE on the calling thread while it lives. A write to a pipe without readers raises
// SIGPIPE at the writing thread; blocked, it stays pending and the write fails with EPIPE.
// consumeRaised() takes that pending signal, unless one was pending before (not ours to take).
// A SIGPIPE can only be pending already when the thread had it blocked, since an unblocked one
// would have been delivered; only then is it looked for.
class SIGPIPEBlock {
public:
    SIGPIPEBlock() noexcept {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
        if (sigismember(&previous_, SIGPIPE) == 1) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        }
    }
    ~SIGPIPEBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SIGPIPEBlock(const SIGPIPEBlock&) = delete;
    SIGPIPEBlock& operator=(const SIGPIPEBlock&) = delete;

    void consumeRaised() noexcept {
        if (pendingBefore_) {
            return;
        }
        const timespec immediately{0, 0};
        while (sigtimedwait(&pipeSignal_, nullptr, &immediately) < 0 && errno == EINTR) {
        }
    }

private:
    sigset_t pipeSignal_;
    sigset_t previous_;
    bool pendingBefore_ = false;
};

ChildProcess::Exit exitFrom(int status, const rusage& usage) noexcept {
    ChildProcess::Exit exit;
    exit.signaled = WIFSIGNALED(status);
    exit.status = exit.signaled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    exit.maxResidentKiB = usage.ru_maxrss;
    return exit;
}

} // namespace

ChildProcess ChildProcess::spawn(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments) {
    return spawn(program, arguments, Options{});
}

ChildProcess ChildProcess::spawn(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments, const Options& options) {
    Pipe input = makePipe(false);
    Pipe output = makePipe(true);
    Pipe error = makePipe(true);

    SpawnFileActions actions;
    check(posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), STDIN_FILENO),
          "posix_spawn_file_actions_adddup2");
    check(posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO),
          "posix_spawn_file_actions_adddup2");
    check(posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO),
          "posix_spawn_file_actions_adddup2");
    const std::string workingDirectory = options.workingDirectory ? options.workingDirectory->string() : "";
    if (options.workingDirectory) {
        check(posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str()),
              "posix_spawn_file_actions_addchdir_np");
    }

    // The child starts with SIGPIPE at its default and nothing blocked, whatever this thread has:
    // a program expects to die of SIGPIPE when its reader goes away, and to receive signals.
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    check(posix_spawnattr_setsigdefault(attributes.get(), &defaults), "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setsigmask(attributes.get(), &nothingBlocked), "posix_spawnattr_setsigmask");
    check(posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
          "posix_spawnattr_setflags");

    std::string programPath = program.string();
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> argv;
    argv.reserve(argumentCopies.size() + 2);
    argv.push_back(programPath.data());
    for (std::string& argument : argumentCopies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> environmentCopies;
    std::vector<char*> envp;
    if (options.environment) {
        environmentCopies = *options.environment;
        for (std::string& entry : environmentCopies) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }

    // glibc reports a failed exec (or chdir) as the result of posix_spawn and reaps that child.
    pid_t pid = -1;
    check(::posix_spawn(&pid, programPath.c_str(), actions.get(), attributes.get(), argv.data(),
                        options.environment ? envp.data() : environ),
          ("posix_spawn " + programPath).c_str());

    // The pid cannot be reused before we reap it, so the pidfd names this child. Without one,
    // waits poll. (Called through syscall: glibc 2.36 declares pidfd_open without C linkage.)
    const int pidFD = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return ChildProcess(pid, pidFD, input.write.release(), output.read.release(), error.read.release(),
                        options.outputLimitBytes);
}

ChildProcess::ChildProcess(pid_t pid, int pidFD, int stdinFD, int stdoutFD, int stderrFD,
                           std::size_t outputLimitBytes) noexcept
    : pid_(pid), pidFD_(pidFD), stdinFD_(stdinFD), outputLimitBytes_(outputLimitBytes) {
    stdout_.fd = stdoutFD;
    stderr_.fd = stderrFD;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidFD_(std::exchange(other.pidFD_, -1)),
      stdinFD_(std::exchange(other.stdinFD_, -1)), stdout_(std::exchange(other.stdout_, Stream{})),
      stderr_(std::exchange(other.stderr_, Stream{})), outputLimitBytes_(other.outputLimitBytes_),
      exit_(other.exit_) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill();
    }
    closeAll();
}

void ChildProcess::closeAll() noexcept {
    closeFD(stdinFD_);
    closeFD(stdout_.fd);
    closeFD(stderr_.fd);
    closeFD(pidFD_);
}

void ChildProcess::closeStdin() {
    if (stdinFD_ < 0) {
        return;
    }
    const int result = ::close(std::exchange(stdinFD_, -1));
    // Linux releases the descriptor even when close is interrupted.
    if (result != 0 && errno != EINTR) {
        throw PosixError(errno, "close the child's standard input");
    }
}

void ChildProcess::closeStdout() noexcept {
    closeFD(stdout_.fd);
    stdout_.bytes.clear();
    stdout_.consumed = 0;
}

void ChildProcess::drain(Stream& stream) {
    char block[65536];
    for (;;) {
        const ssize_t count = ::read(stream.fd, block, sizeof block);
        if (count > 0) {
            stream.bytes.append(block, static_cast<std::size_t>(count));
            stream.received += static_cast<std::size_t>(count);
            if (stream.received > outputLimitBytes_) {
                stream.overLimit = true;
                closeFD(stream.fd);
                return;
            }
            if (static_cast<std::size_t>(count) < sizeof block) {
                return; // the pipe is empty for now; spare the read that would say so
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        closeFD(stream.fd); // end of output, or an error that ends it
        return;
    }
}

bool ChildProcess::collectOutput(Clock::time_point deadline, bool waitForStdinWritable,
                                 bool waitForChildEnd) {
    pollfd entries[4];
    nfds_t count = 0;
    int stdoutIndex = -1;
    int stderrIndex = -1;
    if (stdout_.fd >= 0) {
        stdoutIndex = static_cast<int>(count);
        entries[count++] = {stdout_.fd, POLLIN, 0};
    }
    if (stderr_.fd >= 0) {
        stderrIndex = static_cast<int>(count);
        entries[count++] = {stderr_.fd, POLLIN, 0};
    }
    if (waitForStdinWritable && stdinFD_ >= 0) {
        entries[count++] = {stdinFD_, POLLOUT, 0};
    }
    int timeout = remainingMilliseconds(deadline);
    if (waitForChildEnd) {
        if (pidFD_ >= 0) {
            entries[count++] = {pidFD_, POLLIN, 0};
        } else {
            timeout = std::min(timeout, 5); // no pidfd: look again shortly
        }
    }
    if (count == 0 && !waitForChildEnd) {
        return false;
    }
    const int ready = ::poll(entries, count, timeout);
    if (ready < 0) {
        if (errno == EINTR) {
            return true;
        }
        throw PosixError(errno, "poll");
    }
    if (ready == 0) {
        return false;
    }
    if (stdoutIndex >= 0 && entries[stdoutIndex].revents != 0) {
        drain(stdout_);
    }
    if (stderrIndex >= 0 && entries[stderrIndex].revents != 0) {
        drain(stderr_);
    }
    return true;
}

void ChildProcess::writeStdin(std::string_view bytes, std::chrono::milliseconds timeout) {
    writeStdin(bytes, Clock::now() + timeout);
}

void ChildProcess::writeStdin(std::string_view bytes, Clock::time_point deadline) {
    SIGPIPEBlock block;
    while (!bytes.empty()) {
        if (stdinFD_ < 0) {
            throw PosixError(EBADF, "write to the child's standard input after closing it");
        }
        const ssize_t written = ::write(stdinFD_, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EPIPE) {
            block.consumeRaised();
        }
        if (error != EAGAIN && error != EWOULDBLOCK) {
            throw PosixError(error, "write to the child's standard input");
        }
        if (Clock::now() >= deadline) {
            throw PosixError(ETIMEDOUT, "write to the child's standard input");
        }
        // The pipe is full: take the child's output meanwhile, so that it can go on reading.
        collectOutput(deadline, true, false);
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    return readLine(Clock::now() + timeout);
}

std::optional<std::string> ChildProcess::readLine(Clock::time_point deadline) {
    std::size_t searched = stdout_.consumed;
    for (;;) {
        const std::size_t lineFeed = stdout_.bytes.find('\n', searched);
        if (lineFeed != std::string::npos) {
            std::string line = stdout_.bytes.substr(stdout_.consumed, lineFeed - stdout_.consumed);
            stdout_.consumed = lineFeed + 1;
            // Drop handed-out bytes once they are the larger part, so that reading many lines
            // stays linear.
            if (stdout_.consumed == stdout_.bytes.size()) {
                stdout_.bytes.clear();
                stdout_.consumed = 0;
            } else if (stdout_.consumed > 65536 && stdout_.consumed * 2 > stdout_.bytes.size()) {
                stdout_.bytes.erase(0, stdout_.consumed);
                stdout_.consumed = 0;
            }
            return line;
        }
        searched = stdout_.bytes.size();
        if (stdout_.fd < 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        collectOutput(deadline, false, false);
    }
}

bool ChildProcess::readToEnd(Stream& stream, Clock::time_point deadline) {
    while (stream.fd >= 0 && !outputLimitExceeded()) {
        if (!collectOutput(deadline, false, false) && Clock::now() >= deadline) {
            return false;
        }
    }
    return stream.fd < 0 && !outputLimitExceeded();
}

bool ChildProcess::readStdoutToEnd(Clock::time_point deadline) {
    return readToEnd(stdout_, deadline);
}

bool ChildProcess::readStderrToEnd(Clock::time_point deadline) {
    return readToEnd(stderr_, deadline);
}

std::string ChildProcess::take(Stream& stream) {
    std::string bytes = std::exchange(stream.bytes, std::string());
    if (stream.consumed > 0) {
        bytes.erase(0, std::exchange(stream.consumed, 0));
    }
    return bytes;
}

std::string ChildProcess::takeStdout() {
    return take(stdout_);
}

std::string ChildProcess::takeStderr() {
    return take(stderr_);
}

std::string ChildProcess::readAllStdout(std::chrono::milliseconds timeout) {
    readStdoutToEnd(Clock::now() + timeout);
    return takeStdout();
}

std::string ChildProcess::readAllStderr(std::chrono::milliseconds timeout) {
    readStderrToEnd(Clock::now() + timeout);
    return takeStderr();
}

std::optional<ChildProcess::Exit> ChildProcess::reapIfEnded(bool block) {
    if (exit_) {
        return exit_;
    }
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t result = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
        if (result == pid_) {
            exit_ = exitFrom(status, usage);
            closeFD(pidFD_);
            return exit_;
        }
        if (result == 0) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            throw PosixError(errno, "wait4");
        }
    }
}

std::optional<ChildProcess::Exit> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    return waitForExit(Clock::now() + timeout);
}

std::optional<ChildProcess::Exit> ChildProcess::waitForExit(Clock::time_point deadline) {
    for (;;) {
        if (std::optional<Exit> exit = reapIfEnded(false)) {
            return exit;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // Keep the pipes flowing, so that a child blocked on a full pipe can finish.
        collectOutput(deadline, false, true);
    }
}

ChildProcess::Exit ChildProcess::kill() noexcept {
    if (!exit_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        try {
            reapIfEnded(true);
        } catch (const PosixError&) {
            // ECHILD: someone else reaped it (SIGCHLD ignored); it is gone all the same.
            exit_ = Exit{128 + SIGKILL, true, 0};
        }
    }
    return exit_.value_or(Exit{});
}

} // namespace morvane
