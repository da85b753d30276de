#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace morvane {

// A child process started with posix_spawn, its standard input, output and error connected to
// pipes of ours. The program and its arguments are passed as a vector, never through a shell.
//
// Standard output and standard error are collected together (poll), also while input is being
// written, so a child that fills one pipe while we wait on the other, or that answers while it
// still reads, never blocks both sides. Every wait has a deadline. Writing to a child that no
// longer reads fails with EPIPE (a PosixError) instead of raising SIGPIPE: the signal is blocked
// on the writing thread for the write and a SIGPIPE the write raised is consumed, so the
// process's own SIGPIPE disposition is never touched. Every descriptor is close-on-exec, so no
// other child inherits these pipes. The child starts with SIGPIPE at its default disposition and
// no signal blocked, whatever the spawning thread has.
//
// Every child is reaped: by waitForExit or kill, or else by the destructor, which closes the
// pipes and kills and reaps a child still running. One object is used by one thread at a time.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    struct Exit {
        int status = 0;          // exit status, or 128 + the signal number when a signal ended it
        bool signaled = false;   // whether a signal ended it
        long maxResidentKiB = 0; // peak resident memory (the kernel's ru_maxrss)
    };

    struct Options {
        // "NAME=value" entries; absent: this process's environment.
        std::optional<std::vector<std::string>> environment;
        // Absent: this process's current directory.
        std::optional<std::filesystem::path> workingDirectory;
        // The most bytes read from each of standard output and standard error. A stream that
        // passes it is no longer read (our end is closed) and outputLimitExceeded() turns true.
        std::size_t outputLimitBytes = std::numeric_limits<std::size_t>::max();
    };

    // Starts `program` (a path; no search of PATH) with `arguments` as argv[1] onward. Throws
    // PosixError when the pipes cannot be made or the program cannot be started (for example
    // ENOENT, EACCES, ENOEXEC, or a working directory that cannot be entered).
    static ChildProcess spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const Options& options);
    static ChildProcess spawn(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }

    // Writes all of `bytes` to the child's standard input, collecting its output meanwhile.
    // Throws PosixError: EPIPE when the child no longer reads, EBADF after closeStdin,
    // ETIMEDOUT when the deadline passes first.
    void writeStdin(std::string_view bytes, Clock::time_point deadline);
    void writeStdin(std::string_view bytes, std::chrono::milliseconds timeout);
    // Closes the child's standard input, so that it sees end of input; throws PosixError when
    // the close reports an error. Closing twice does nothing.
    void closeStdin();
    // Closes our end of the child's standard output: its later writes there fail (EPIPE).
    void closeStdout() noexcept;

    // The next line of standard output without its line feed; absent when the deadline passes or
    // output ends before a whole line arrived (what arrived stays collected).
    std::optional<std::string> readLine(Clock::time_point deadline);
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Collects both streams until the one named ends; true when it ended by itself before the
    // deadline, false when the deadline passed or a stream passed the output limit first.
    bool readStdoutToEnd(Clock::time_point deadline);
    bool readStderrToEnd(Clock::time_point deadline);
    // What has been collected of a stream and not yet returned; the collection is emptied.
    std::string takeStdout();
    std::string takeStderr();
    // readStdoutToEnd / readStderrToEnd, then take that stream.
    std::string readAllStdout(std::chrono::milliseconds timeout);
    std::string readAllStderr(std::chrono::milliseconds timeout);

    // Whether a stream passed Options::outputLimitBytes.
    bool outputLimitExceeded() const noexcept { return stdout_.overLimit || stderr_.overLimit; }

    // Waits until the child ends, collecting its output meanwhile, and reaps it; absent when the
    // deadline passes first. Once reaped, every call returns the same exit.
    std::optional<Exit> waitForExit(Clock::time_point deadline);
    std::optional<Exit> waitForExit(std::chrono::milliseconds timeout);

    // Kills the child with SIGKILL unless it has been reaped already, and reaps it.
    Exit kill() noexcept;

private:
    // One of the two output pipes with what has been read from it. Bytes before `consumed` have
    // been handed out and are dropped when that pays.
    struct Stream {
        int fd = -1;
        std::string bytes;
        std::size_t consumed = 0;
        std::size_t received = 0;
        bool overLimit = false;
    };

    ChildProcess(pid_t pid, int pidFD, int stdinFD, int stdoutFD, int stderrFD,
                 std::size_t outputLimitBytes) noexcept;

    // Waits until `deadline` for output on either pipe (and, when asked, for room on standard
    // input or for the child's end) and collects what came. False when there was nothing left
    // to wait for or the deadline passed with nothing.
    bool collectOutput(Clock::time_point deadline, bool waitForStdinWritable, bool waitForChildEnd);
    void drain(Stream& stream);
    bool readToEnd(Stream& stream, Clock::time_point deadline);
    static std::string take(Stream& stream);
    std::optional<Exit> reapIfEnded(bool block);
    void closeAll() noexcept;

    pid_t pid_ = -1;
    int pidFD_ = -1; // becomes readable when the child ends; -1 when the kernel gave none
    int stdinFD_ = -1;
    Stream stdout_;
    Stream stderr_;
    std::size_t outputLimitBytes_;
    std::optional<Exit> exit_;
};

} // namespace morvane
