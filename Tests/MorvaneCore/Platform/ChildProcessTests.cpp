/*
 * Spawns small system programs and checks what passes through their pipes, how they end, and what
 * a spawn passes on or leaves behind. A typical test spawns a child, writes to or reads from it
 * under a deadline, then waits for its exit, kills it or lets the destructor end it. Several tests
 * finish by asking the kernel whether this process has a child left; that question covers the
 * whole process, so a child must be reaped before it is asked. The signal tests read or change
 * state shared by the whole process, and the one that changes it restores it before checking
 * results.
 */
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/PosixError.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TextLines.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Upper bound for steps that should finish quickly, so only a hung child uses it up. Waits meant
// to time out pass their own short durations instead.
constexpr auto patience = 10s;

// Options with one member set.
template <typename Member, typename Value>
ChildProcess::Options options(Member ChildProcess::Options::*member, Value&& value) {
    // The other members keep their defaults, so a test differs from a plain spawn in exactly one
    // setting.
    ChildProcess::Options result;
    result.*member = std::forward<Value>(value);
    return result;
}

// True when this process has no child left: neither running nor waiting to be reaped.
bool noChildLeft() {
    // With WNOHANG the call returns 0 while a child still runs and a pid when it finds a dead one.
    // That second case reaps the child, so a repeated call may answer differently. Only ECHILD
    // means there is none.
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

using testing::lines;

// The temporary stream is closed at the end of its statement. That matters because Linux refuses
// to execute a file that is still open for writing.
void writeExecutable(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
}

// A line of /proc/self/status as a shell child reports it, e.g. "SigBlk:\t0000000000000000".
std::string childStatusLine(const std::string& field) {
    // grep opens /proc/self on its own behalf, so the line describes the child and not this
    // process. The leading ^ and the colon keep other fields from matching.
    ChildProcess child = ChildProcess::spawn("/bin/grep", {"^" + field + ":", "/proc/self/status"});
    return child.readAllStdout(patience);
}

TEST(ChildProcessTests, ArgumentsReachTheProgramAsGivenWithoutAShell) {
    // printf repeats its format for each remaining argument, so the five strings after "%s\n"
    // print one line each. A shell in between would expand $HOME, run the echo or drop the quotes.
    const std::vector<std::string> arguments = {"%s\n", "two words", "$HOME", "; echo injected", "'\"*", ""};
    ChildProcess child = ChildProcess::spawn("/usr/bin/printf", arguments);
    EXPECT_EQ(lines(child.readAllStdout(patience)),
              (std::vector<std::string>{"two words", "$HOME", "; echo injected", "'\"*", ""}));
    std::optional<ChildProcess::Exit> exit = child.waitForExit(patience);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->status, 0);
    EXPECT_FALSE(exit->signaled);
    // The child object is still in scope here, so it is the wait that reaped the process, not the
    // destructor.
    EXPECT_TRUE(noChildLeft());
}

TEST(ChildProcessTests, WorkingDirectoryAndEnvironment) {
    testing::TemporaryDirectory directory;
    {
        ChildProcess child = ChildProcess::spawn(
            "/bin/pwd", {}, options(&ChildProcess::Options::workingDirectory, directory.path()));
        // The standalone pwd prints the path with links resolved, so equality also relies on a
        // temporary path that contains none.
        EXPECT_EQ(child.readAllStdout(patience), directory.path().string() + "\n");
    }
    {
        ChildProcess child = ChildProcess::spawn(
            "/usr/bin/env", {},
            options(&ChildProcess::Options::environment, std::vector<std::string>{"A=1", "B=two words"}));
        // env prints its whole environment when given no arguments. Exact equality therefore shows
        // that the vector replaces the inherited variables and does not add to them.
        EXPECT_EQ(child.readAllStdout(patience), "A=1\nB=two words\n");
    }
    // Neither child was waited for explicitly; leaving each block had to reap it.
    EXPECT_TRUE(noChildLeft());
}

TEST(ChildProcessTests, StartFailuresThrowTheReasonAndLeaveNoChild) {
    testing::TemporaryDirectory directory;
    // A newly created file gets no execute bits, so the valid #! line does not help and the start
    // fails with EACCES.
    const std::filesystem::path notExecutable = directory.path() / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\necho hi\n";
    const std::filesystem::path noInterpreter = directory.path() / "no-interpreter";
    // Executable but without a #! line, which the kernel rejects as ENOEXEC. A shell or execvp
    // would fall back to running it as a script.
    writeExecutable(noInterpreter, "echo this would only run through a shell\n");

    struct Case {
        const char* name;
        std::filesystem::path program;
        std::optional<std::filesystem::path> workingDirectory;
        int expectedError;
    };
    const Case cases[] = {
        {"missing program", directory.path() / "missing", std::nullopt, ENOENT},
        {"no execute permission", notExecutable, std::nullopt, EACCES},
        {"neither a binary nor a script", noInterpreter, std::nullopt, ENOEXEC},
        {"a working directory that does not exist", "/bin/true", directory.path() / "nowhere", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error has to come out of spawn itself, not as an exit status later. The check after
        // the catch then shows that no half-started process remains.
        try {
            ChildProcess::spawn(c.program, {},
                                options(&ChildProcess::Options::workingDirectory, c.workingDirectory));
            ADD_FAILURE() << "started";
        } catch (const PosixError& error) {
            EXPECT_EQ(error.errorNumber(), c.expectedError) << error.what();
        }
        EXPECT_TRUE(noChildLeft());
    }
}

TEST(ChildProcessTests, TheChildInheritsNoDescriptorOfOurs) {
    // A second child holds pipes of ours while the first starts: none of them may leak into it.
    // cat opens nothing of its own before it reads, so its descriptors are what it inherited:
    // its three streams, and whatever this test process was itself given without close-on-exec.
    ChildProcess bystander = ChildProcess::spawn("/bin/cat", {});
    ChildProcess child = ChildProcess::spawn("/bin/cat", {});
    std::vector<std::string> expected = {"0", "1", "2"};
    // Descriptors without FD_CLOEXEC, such as one handed down by a test runner, reach the child
    // legitimately and count as expected.
    for (const std::string& name : FileSystem::listDirectory("/proc/self/fd")) {
        const int fd = std::stoi(name);
        // The listing may name the descriptor it was itself read through, which is closed by now.
        // fcntl then returns -1 and the entry is skipped.
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            expected.push_back(name);
        }
    }
    // cat blocks on its open, empty input, so the process is still there to be inspected.
    std::vector<std::string> descriptors =
        FileSystem::listDirectory("/proc/" + std::to_string(child.pid()) + "/fd");
    // Names sort as text, putting "10" before "2". That is harmless as long as both lists are
    // sorted the same way.
    std::sort(expected.begin(), expected.end());
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, expected);
}

TEST(ChildProcessTests, WritingToAChildThatExitedIsEPIPEAndLeavesSIGPIPEAlone) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &before), 0);
    ChildProcess child = ChildProcess::spawn("/bin/true", {});
    // Wait first: while the child lives it holds the reading end, and so short a write would fit
    // into the pipe and succeed.
    ASSERT_TRUE(child.waitForExit(patience).has_value());
    try {
        child.writeStdin("anyone there?\n", patience);
        ADD_FAILURE() << "the write succeeded";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EPIPE);
    }
    // Still alive; nothing pending, nothing blocked, the disposition as it was.
    sigset_t pending;
    sigemptyset(&pending);
    // A write that blocks SIGPIPE for its own duration must also consume the signal it raised. A
    // set bit here would show one left behind.
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigset_t blocked;
    // With a null new set the call only reports the mask and changes nothing.
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    EXPECT_EQ(sigismember(&blocked, SIGPIPE), 0);
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(ChildProcessTests, TheChildStartsWithDefaultSIGPIPEAndNothingBlocked) {
    // Whatever the spawning thread has: here SIGPIPE ignored and SIGTERM blocked.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // The disposition belongs to the whole process, while the mask set below belongs to this
    // thread alone. A child would inherit both across exec unless the spawn resets them.
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &terminate, &previousMask);

    const std::string blocked = childStatusLine("SigBlk");
    const std::string ignored = childStatusLine("SigIgn");

    // Both are restored before the first assertion, because a failing ASSERT returns at once and
    // would leave them changed for later tests.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);

    EXPECT_EQ(blocked, "SigBlk:\t0000000000000000\n");
    // SIGPIPE is signal 13: bit 12 of the mask.
    ASSERT_TRUE(ignored.starts_with("SigIgn:\t")) << ignored;
    // The prefix "SigIgn:\t" is 8 characters long; the rest is hexadecimal, and parsing stops at
    // the line feed.
    const unsigned long long ignoredMask = std::stoull(ignored.substr(8), nullptr, 16);
    // Only the SIGPIPE bit, 0x1000, is tested. Other signals may be ignored already by whoever
    // launched the tests, and that survives exec.
    EXPECT_EQ(ignoredMask & (1ULL << (SIGPIPE - 1)), 0u) << ignored;
}

TEST(ChildProcessTests, BothOutputStreamsFlowWhileInputIsWrittenAndRead) {
    // 1 MiB on standard error before the first line on standard output: reading only standard
    // output would wait forever on a child blocked on its full error pipe.
    {
        ChildProcess child =
            ChildProcess::spawn("/bin/sh", {"-c", "head -c 1048576 /dev/zero >&2; echo done; echo late >&2"});
        EXPECT_EQ(child.readLine(patience), "done");
        ASSERT_TRUE(child.waitForExit(patience).has_value());
        // The 5 extra bytes are "late\n". Output collected during readLine and the wait must still
        // be there after the exit.
        EXPECT_EQ(child.readAllStderr(patience).size(), 1048576u + 5u);
    }
    // 4 MiB through cat: far more than a pipe holds in either direction.
    {
        std::string input;
        // Stops after the first whole line that reaches 4 MiB, so the input always ends in a line
        // feed.
        for (int line = 0; input.size() < 4 * 1048576; ++line) {
            input += "line " + std::to_string(line) + "\n";
        }
        ChildProcess child = ChildProcess::spawn("/bin/cat", {});
        // cat echoes while it reads. Once both pipes are full it stops reading, so this write can
        // finish only if output is collected meanwhile.
        child.writeStdin(input, patience);
        EXPECT_EQ(child.readLine(patience), "line 0");
        EXPECT_EQ(child.readLine(patience), "line 1");
        // cat ends only at the end of its input; without this the read below would run into its
        // deadline.
        child.closeStdin();
        const std::string rest = child.readAllStdout(patience);
        // The two lines already read, 14 bytes, must not appear again.
        EXPECT_EQ(rest, input.substr(std::string("line 0\nline 1\n").size()));
    }
}

TEST(ChildProcessTests, ReadLineKeepsAPartialLineUntilItsLineFeed) {
    ChildProcess child = ChildProcess::spawn("/bin/cat", {});
    child.writeStdin("first\nsec", patience);
    EXPECT_EQ(child.readLine(patience), "first");
    // The timeout must not discard "sec": the next readLine has to return it joined to "ond". Only
    // the line feed is removed, so the carriage return stays.
    EXPECT_EQ(child.readLine(200ms), std::nullopt);
    child.writeStdin("ond\r\n", patience);
    EXPECT_EQ(child.readLine(patience), "second\r");
    child.writeStdin("no end", patience);
    child.closeStdin();
    // At the end of the stream an unterminated rest is not reported as a line, but it stays
    // available to readAllStdout.
    EXPECT_EQ(child.readLine(patience), std::nullopt);
    EXPECT_EQ(child.readAllStdout(patience), "no end");
}

TEST(ChildProcessTests, OutputBeyondTheLimitStopsTheReading) {
    ChildProcess child =
        ChildProcess::spawn("/usr/bin/yes", {}, options(&ChildProcess::Options::outputLimitBytes, 65536));
    // yes never stops writing, so false here comes from the limit and not from the end of the
    // stream.
    EXPECT_FALSE(child.readStdoutToEnd(ChildProcess::Clock::now() + patience));
    EXPECT_TRUE(child.outputLimitExceeded());
    const std::string collected = child.takeStdout();
    // The limit is noticed once it has been passed, so a little more than 65536 bytes is normal.
    // The upper bound of 131072 keeps that overshoot in check.
    EXPECT_GT(collected.size(), 65536u);
    EXPECT_LE(collected.size(), 2u * 65536u);
    const ChildProcess::Exit exit = child.kill();
    EXPECT_TRUE(exit.signaled);
    EXPECT_TRUE(noChildLeft());
}

TEST(ChildProcessTests, ExitStatusesSignalsAndDeadlines) {
    {
        ChildProcess child = ChildProcess::spawn("/bin/sh", {"-c", "exit 3"});
        std::optional<ChildProcess::Exit> exit = child.waitForExit(patience);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->status, 3);
        EXPECT_FALSE(exit->signaled);
        EXPECT_GT(exit->maxResidentKiB, 0);
        // Asking again gives the same exit, without waiting.
        EXPECT_EQ(child.waitForExit(0ms)->status, 3);
    }
    {
        ChildProcess child = ChildProcess::spawn("/bin/sleep", {"30"});
        const ChildProcess::Clock::time_point start = ChildProcess::Clock::now();
        // A wait that times out leaves the child running, so the kill below still has a process to
        // end.
        EXPECT_EQ(child.waitForExit(100ms), std::nullopt);
        EXPECT_GE(ChildProcess::Clock::now() - start, 100ms);
        const ChildProcess::Exit exit = child.kill();
        EXPECT_TRUE(exit.signaled);
        // Death by signal is reported as a shell does it: 128 plus the signal number, here 128 + 9
        // = 137.
        EXPECT_EQ(exit.status, 128 + SIGKILL);
    }
    EXPECT_TRUE(noChildLeft());
}

TEST(ChildProcessTests, DestroyingARunningChildKillsAndReapsIt) {
    pid_t pid = -1;
    {
        ChildProcess child = ChildProcess::spawn("/bin/sleep", {"30"});
        pid = child.pid();
        // Both objects end at the closing brace, moved first. It must kill and reap the child, and
        // the emptied one must then do nothing.
        ChildProcess moved = std::move(child); // the moved-from object owns nothing
    }
    EXPECT_TRUE(noChildLeft());
    // Signal 0 only asks whether the pid exists. An unreaped process would still answer with
    // success.
    EXPECT_EQ(::kill(pid, 0), -1);
}

} // namespace
} // namespace morvane
