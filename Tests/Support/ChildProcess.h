#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace morvane::testing {

// A child process started with posix_spawn, its standard input, output and error connected to
// pipes of ours. Arguments are passed as a vector, never through a shell.
//
// Output is collected while the test writes input, so a child that answers while it reads never
// deadlocks against a large write. Every wait takes a timeout, so a hung child fails a test
// instead of hanging it. Spawning ignores SIGPIPE in the test process, so that writing to a
// child that has gone away fails with an error instead of killing the test.
//
// The destructor closes the pipes and, when the child is still running, kills and reaps it.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    struct Exit {
        int status = 0;          // exit status, or 128 + the signal number when it was killed
        bool signaled = false;   // whether a signal ended it
        long maxResidentKiB = 0; // peak resident memory (the kernel's ru_maxrss)
    };

    struct Options {
        // "NAME=value" entries; absent: the test process's environment.
        std::optional<std::vector<std::string>> environment;
        // Absent: the test process's current directory.
        std::optional<std::filesystem::path> workingDirectory;
    };

    // Starts `program` with `arguments` (argv[1] onward).
    static ChildProcess spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const Options& options);
    static ChildProcess spawn(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments) {
        return spawn(program, arguments, Options{});
    }

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }

    // Writes all of `bytes` to the child's standard input, reading its output meanwhile. Throws
    // PosixError when the pipe is closed or broken, or when `timeout` passes first.
    void writeStdin(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Closes the child's standard input: it sees end of input.
    void closeStdin() noexcept;
    // Closes our end of the child's standard output: its later writes there fail (EPIPE).
    void closeStdout() noexcept;

    // The next line of standard output, without its line feed; absent when the timeout passes
    // or output ends before a whole line arrived.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything on standard output until it ends (or the timeout passes), lines not yet read
    // included.
    std::string readAllStdout(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything the child wrote to standard error until it ends (or the timeout passes).
    std::string readAllStderr(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits until the child ends; absent when the timeout passes first.
    std::optional<Exit> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // VmHWM (peak resident set) of the running child in KiB, read from /proc; absent once it has
    // ended or when the kernel does not report it.
    std::optional<long> peakResidentKiB() const;

private:
    ChildProcess(pid_t pid, int stdinFD, int stdoutFD, int stderrFD) noexcept;

    // Waits up to `deadline` for output on either pipe and collects what came; false when
    // nothing came before the deadline or both pipes have ended.
    bool collectOutput(Clock::time_point deadline, bool waitForStdinWritable);
    std::string readAll(int& fd, std::string& collected, std::chrono::milliseconds timeout);
    void closeOutputs() noexcept;

    pid_t pid_ = -1;
    int stdinFD_ = -1;
    int stdoutFD_ = -1;
    int stderrFD_ = -1;
    std::string stdout_; // collected, not yet returned
    std::string stderr_;
    std::optional<Exit> exit_;
};

} // namespace morvane::testing
