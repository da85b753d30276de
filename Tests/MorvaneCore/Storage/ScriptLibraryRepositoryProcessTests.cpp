/*
 * Forks real processes onto one library directory and checks that locking and atomic replacement
 * hold between them. One test lets eight writers add scripts while a reader keeps loading, then
 * counts what arrived; the other kills a writer at random moments and checks that the stored file
 * still decodes. Children report by exit status, and the reader also through a pipe, since a
 * failed expectation inside a child would not reach the parent's results.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "Support/TemporaryDirectory.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Several real processes on one library directory, as the application and the servers run.
namespace morvane {
namespace {

using namespace std::chrono_literals;

const auto march14 = *ISO8601::parse("2025-03-14T09:26:53Z");

// Puts the writer into the first eight digits and the index into the last twelve, so an id tells
// who wrote it and when: writer 3, index 12 gives 00000003-0000-4000-8000-000000000012. The buffer
// holds 36 characters and the final zero.
UUID scriptID(int writer, int index) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012d", writer, index);
    return *UUID::fromString(text);
}

ScriptDocument makeScript(const UUID& id, std::string title, std::string body) {
    return ScriptDocument(id, std::move(title), std::move(body), std::nullopt, false, march14, march14,
                          std::nullopt, 150);
}

// Runs `body` in a child process; its return value is the child's exit status.
pid_t spawnChild(const std::function<int()>& body) {
    // The child must leave through _exit: it may not return into the test body, and it should not
    // run the exit handlers or flush the output buffers it inherited from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 100;
        }
        ::_exit(status);
    }
    return pid;
}

// Blocks until the child ends and reaps it. A death by signal maps to 128 plus its number, as
// shells do, so SIGKILL gives 137.
int exitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ReaderReport {
    long loads = 0;
    long absent = 0;
    long shrunk = 0; // a load that saw fewer scripts than an earlier one
};

TEST(ScriptLibraryRepositoryProcessTests, ConcurrentMutationsLoseNothingAndReadersAlwaysDecode) {
    constexpr int writers = 8;
    constexpr int mutationsPerWriter = 50;
    constexpr std::size_t total = writers * mutationsPerWriter;
    testing::TemporaryDirectory directory;
    const ScriptLibraryRepository repository(directory.path());
    // With a library stored before any child starts, a load that finds none is an error and not
    // just an early reader.
    repository.save(PersistedLibrary{});

    int reportPipe[2];
    int donePipe[2]; // closed by the parent once every writer has finished
    ASSERT_EQ(::pipe2(reportPipe, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(donePipe, O_CLOEXEC), 0);
    const pid_t reader = spawnChild([&] {
        ::close(reportPipe[0]);
        ::close(donePipe[1]);
        ReaderReport report;
        std::size_t highest = 0;
        pollfd done{donePipe[0], POLLIN, 0};
        // Nothing is ever written to this pipe. The poll returns 0 while any process holds the
        // write end and reports a hangup once all have closed it, which is why the reader closes
        // its own copy first and why the copies inherited by the writers go away when they exit.
        while (::poll(&done, 1, 0) == 0) {
            const auto library = repository.load();
            ++report.loads;
            if (!library) {
                ++report.absent;
                continue;
            }
            if (library->scripts.size() < highest) {
                ++report.shrunk;
            }
            highest = std::max(highest, library->scripts.size());
        }
        return ::write(reportPipe[1], &report, sizeof report) == sizeof report ? 0 : 1;
    });
    ::close(reportPipe[1]);
    ::close(donePipe[0]);

    std::vector<pid_t> children;
    for (int writer = 0; writer < writers; ++writer) {
        children.push_back(spawnChild([&, writer] {
            for (int index = 0; index < mutationsPerWriter; ++index) {
                const std::size_t count = repository.mutate([&](PersistedLibrary& library) {
                    library.scripts.push_back(
                        makeScript(scriptID(writer, index),
                                   "Writer " + std::to_string(writer) + " script " + std::to_string(index),
                                   "Body / " + std::to_string(index)));
                    return library.scripts.size();
                });
                if (count == 0) {
                    return 2;
                }
            }
            return 0;
        }));
    }
    for (std::size_t child = 0; child < children.size(); ++child) {
        EXPECT_EQ(exitStatus(children[child]), 0) << "writer " << child;
    }
    ::close(donePipe[1]);

    ReaderReport report;
    // The parent closed its write end after starting the reader, so a reader that died without a
    // report gives an end of file here instead of a read that hangs.
    const bool reported = ::read(reportPipe[0], &report, sizeof report) == sizeof report;
    ::close(reportPipe[0]);
    EXPECT_EQ(exitStatus(reader), 0);
    ASSERT_TRUE(reported);
    EXPECT_GT(report.loads, 1);
    EXPECT_EQ(report.absent, 0) << "a load between two writes did not decode";
    EXPECT_EQ(report.shrunk, 0);

    const auto library = repository.load();
    ASSERT_TRUE(library);
    ASSERT_EQ(library->scripts.size(), total);
    std::set<UUID> ids;
    std::vector<int> nextIndex(writers, 0);
    for (const auto& script : library->scripts) {
        ids.insert(script.id);
        // Byte 3 holds the last two of the first eight digits, which is the whole writer number
        // here. It is checked against the range before it indexes nextIndex.
        const int writer = static_cast<int>(script.id.bytes()[3]);
        ASSERT_LT(writer, writers);
        EXPECT_EQ(script.id, scriptID(writer, nextIndex[writer]++))
            << "each writer's scripts in its own order";
    }
    EXPECT_EQ(ids.size(), total);
    EXPECT_EQ(FileSystem::listDirectory(repository.scriptsMirrorDirectory()).size(), total);
}

TEST(ScriptLibraryRepositoryProcessTests, KilledWriterNeverLeavesAnUndecodableLibrary) {
    testing::TemporaryDirectory directory;
    const ScriptLibraryRepository repository(directory.path());
    PersistedLibrary seed;
    // 200 bodies of 4000 bytes make each write about 800 kB, long enough for a kill to land inside
    // it.
    const std::string body(4000, 'x');
    for (int index = 0; index < 200; ++index) {
        seed.scripts.push_back(makeScript(scriptID(90, index), "Seed " + std::to_string(index), body));
    }
    repository.save(seed);

    // Kill moments spread over about two and a half writes, however fast this build writes.
    const auto before = std::chrono::steady_clock::now();
    repository.mutate([](PersistedLibrary&) {});
    const auto oneWrite =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
    const unsigned randomSeed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(randomSeed));
    std::mt19937 random(randomSeed);
    std::uniform_int_distribution<long> delayMicroseconds(0, oneWrite.count() * 5 / 2);

    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t writer = spawnChild([&] {
            // Runs until it is killed. Exit status 137 therefore also shows that no mutate threw
            // before that, which would have given 100.
            for (int index = 0;; ++index) {
                repository.mutate([&](PersistedLibrary& library) {
                    library.scripts.front().body = "Rewritten " + std::to_string(index) + body;
                    library.scripts.push_back(
                        makeScript(UUID::random(), "Added " + std::to_string(index), "Short body"));
                });
            }
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(writer, SIGKILL);
        EXPECT_EQ(exitStatus(writer), 128 + SIGKILL);

        // The stored file decodes, read both without the lock and through the repository.
        const std::string text = FileSystem::readFile(repository.libraryFileURL());
        EXPECT_NO_THROW(PersistedLibrary::fromJSON(JSONValue::parse(text)))
            << "file of " << text.size() << " bytes";
        ASSERT_TRUE(repository.load());
    }
    // Keeps the test from passing when each kill came before the first finished write: a completed
    // round adds a script, so the count must have grown beyond the 200 seeds.
    EXPECT_GT(repository.load()->scripts.size(), seed.scripts.size())
        << "the writers never got a write through";
}

} // namespace
} // namespace morvane
