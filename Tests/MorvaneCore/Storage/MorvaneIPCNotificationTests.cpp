/*
 * Checks that the posting helpers turn their arguments into the right notification, first in
 * memory and then over a real D-Bus daemon. The in-memory tests hand a RecordingNotificationCenter
 * to the helper and compare what it recorded with literal expectations. The bus tests start a
 * daemon on a socket in a temporary directory, post through a DBusNotificationCenter and compare
 * the signals that come back. A daemon that fails to start shows up as an empty address, so these
 * tests assert on the address before they use the bus. When posting, a listener has to be
 * subscribed first, since D-Bus does not keep signals for later subscribers.
 */
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/MorvaneIPCNotification.h"
#include "MorvaneCore/Storage/NotificationCenter.h"
#include "MorvaneCore/Storage/RecordingNotificationCenter.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TemporaryDirectory.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <latch>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Post = RecordingNotificationCenter::Post;

// Written in lower case on purpose: the expected payloads hold the same digits in upper case, so
// the tests also pin the text form in which a UUID is sent. The result of fromString is
// dereferenced unchecked, so both literals must stay parseable.
const UUID scriptID = *UUID::fromString("3f2a9c1b-0000-4000-8000-00000000000a");
const UUID snapshotID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(MorvaneIPCNotificationTests, LibraryDidChangeCarriesExactlyTheGivenValues) {
    struct Case {
        const char* name;
        // An empty optional means the key must be absent from the payload, which differs from an
        // optional holding an empty string: that one must still produce a clientName entry.
        std::optional<std::string> clientName;
        std::optional<UUID> scriptID;
        std::optional<std::string> action;
        std::optional<UUID> snapshotID;
        NotificationUserInfo expected;
    };
    const std::vector<Case> cases = {
        {"nothing optional",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{"storagePath", std::string("/lib")}, {"sourcePID", std::int32_t(4242)}}},
        {"everything",
         "Claude Desktop",
         scriptID,
         "createdScript",
         snapshotID,
         {{"storagePath", std::string("/lib")},
          {"sourcePID", std::int32_t(4242)},
          {"clientName", std::string("Claude Desktop")},
          {"scriptID", std::string("3F2A9C1B-0000-4000-8000-00000000000A")},
          {"action", std::string("createdScript")},
          {"snapshotID", std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")}}},
        {"empty client name is still given",
         std::string(),
         std::nullopt,
         "deletedScript",
         std::nullopt,
         {{"storagePath", std::string("/lib")},
          {"sourcePID", std::int32_t(4242)},
          {"clientName", std::string()},
          {"action", std::string("deletedScript")}}},
    };
    // The recorder accumulates posts, so each case gets a new one; with a shared center the second
    // case would also see the first case's post.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingNotificationCenter center;
        MorvaneIPCNotification::postLibraryDidChange("/lib", 4242, c.clientName, c.scriptID, c.action,
                                                     c.snapshotID, center);
        // Comparing the whole vector checks the number of posts as well as their content, so a
        // second post or an extra key fails too.
        EXPECT_EQ(center.posts(),
                  (std::vector<Post>{{"com.local.morvane.libraryDidChange", "/lib", c.expected}}));
    }
}

// The two posts differ in their keys: the activity post adds the PID of the calling process by
// itself, while the selection post has a scriptID and no sourcePID. The inputs "/lib/" and
// "/lib/." must both come out as "/lib".
TEST(MorvaneIPCNotificationTests, ActivityAndSelectionPostsCarryTheirKeys) {
    RecordingNotificationCenter center;
    MorvaneIPCNotification::postMCPActivityDidChange("/lib/", center);
    MorvaneIPCNotification::postSelectScript(scriptID, "/lib/.", center);
    const std::vector<Post> expected = {
        {"com.local.morvane.mcpActivityDidChange",
         "/lib",
         {{"storagePath", std::string("/lib")}, {"sourcePID", static_cast<std::int32_t>(::getpid())}}},
        {"com.local.morvane.selectScriptRequest",
         "/lib",
         {{"storagePath", std::string("/lib")},
          {"scriptID", std::string("3F2A9C1B-0000-4000-8000-00000000000A")}}},
    };
    EXPECT_EQ(center.posts(), expected);
}

TEST(MorvaneIPCNotificationTests, StoragePathIsStandardizedWithoutResolvingLinks) {
    testing::TemporaryDirectory directory;
    // The link points at a real directory, so a standardization that followed links would return
    // the target's path and fail the last two cases.
    const auto target = directory.path() / "target";
    const auto link = directory.path() / "link";
    std::filesystem::create_directory(target);
    std::filesystem::create_directory_symlink(target, link);

    struct Case {
        std::string given;
        std::string expected;
    };
    // The rewriting works on the text of the path: "/a/c/../b" loses "c" together with "..", and
    // ".." at the root stays at "/". No "sub" is created under the link, yet "link/sub/.." must
    // still reduce to the link itself.
    const std::vector<Case> cases = {
        {"/a/b/", "/a/b"},
        {"/a/./b", "/a/b"},
        {"/a/b/.", "/a/b"},
        {"/a/c/../b", "/a/b"},
        {"/a//b", "/a/b"},
        {"/", "/"},
        {"/..", "/"},
        {link.string() + "/./", link.string()},
        {link.string() + "/sub/..", link.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        RecordingNotificationCenter center;
        MorvaneIPCNotification::postLibraryDidChange(c.given, 1, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, center);
        const auto posts = center.posts();
        // An assertion rather than an expectation, because the next lines index the first post.
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].object, c.expected);
        EXPECT_EQ(posts[0].userInfo.at("storagePath"), NotificationValue(c.expected));
    }

    // A relative path is made absolute against the current directory, and the trailing slash goes
    // away.
    const auto current = std::filesystem::current_path();
    EXPECT_EQ(MorvaneIPCNotification::standardizedPath("relative/./dir/"),
              (current / "relative" / "dir").string());
}

// A private session bus for the duration of a test.
class PrivateBus {
public:
    // Does not throw when the daemon can't be started; it returns early and leaves the address
    // empty, which callers must check.
    explicit PrivateBus(const std::filesystem::path& socket) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the daemon. The copy that adddup2 places on
        // standard output does not inherit the flag, so that is the one descriptor of the pipe the
        // daemon keeps.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const std::string addressOption = "--address=unix:path=" + socket.string();
        // --nofork keeps the daemon in the spawned process, so pid_ stays the right process to
        // stop and reap. The argv pointers refer into these strings, so the vector must not change
        // before the spawn.
        std::vector<std::string> arguments = {"dbus-daemon", "--session", "--print-address", "--nofork",
                                              addressOption};
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        // After the spawn the parent also gives up its write end; otherwise a daemon that exits
        // without printing would never cause end of file on the read end.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // posix_spawnp returns the error number directly. The PID is reset because its content is
        // unspecified after a failure and the destructor acts on it.
        if (spawned != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        // The daemon prints its address once it listens.
        std::string line;
        pollfd readable{fds[0], POLLIN, 0};
        // The line may arrive in pieces, so reading goes on until a newline is seen. The 5000 ms
        // limit applies to each wait, not to the whole loop.
        while (line.find('\n') == std::string::npos && ::poll(&readable, 1, 5000) > 0) {
            char buffer[256];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            line.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        // Only a complete line counts; a partial one leaves the address empty, like a failed
        // start.
        if (auto end = line.find('\n'); end != std::string::npos) {
            address_ = line.substr(0, end);
        }
    }
    ~PrivateBus() {
        // The guard matters: kill with -1 would signal every process the user may signal. Waiting
        // afterwards reaps the child and ensures it has gone before the temporary directory,
        // declared earlier in the test, is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would stop and reap the same PID a second time.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const noexcept { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

struct ReceivedSignal {
    std::string path;
    std::string interface;
    std::string member;
    // The first body argument, a storage path; not to be confused with path, the D-Bus object
    // path.
    std::string object;
    NotificationUserInfo userInfo;
};

// Runs inside sd_bus_process on the listener. userData must point to a vector that outlives the
// subscription. Strings read from the message belong to it, so they are copied into the signal.
int collectSignal(sd_bus_message* message, void* userData, sd_bus_error*) {
    auto& received = *static_cast<std::vector<ReceivedSignal>*>(userData);
    ReceivedSignal signal;
    signal.path = sd_bus_message_get_path(message);
    signal.interface = sd_bus_message_get_interface(message);
    signal.member = sd_bus_message_get_member(message);
    const char* object = nullptr;
    EXPECT_STREQ(sd_bus_message_get_signature(message, 1), "sa{sv}");
    if (sd_bus_message_read(message, "s", &object) < 0 ||
        sd_bus_message_enter_container(message, 'a', "{sv}") < 0) {
        ADD_FAILURE() << "malformed body";
        return 0;
    }
    signal.object = object;
    // Entering returns 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        EXPECT_GE(sd_bus_message_read(message, "s", &key), 0);
        char type = 0;
        const char* contents = nullptr;
        // Peeking leaves the read position alone and reports the variant's inner type, so "i" here
        // selects the read of "v" with "i" below.
        EXPECT_GE(sd_bus_message_peek_type(message, &type, &contents), 0);
        if (std::string_view(contents) == "s") {
            const char* text = nullptr;
            EXPECT_GE(sd_bus_message_read(message, "v", "s", &text), 0);
            signal.userInfo.emplace(key, std::string(text));
        } else if (std::string_view(contents) == "i") {
            std::int32_t number = 0;
            EXPECT_GE(sd_bus_message_read(message, "v", "i", &number), 0);
            signal.userInfo.emplace(key, number);
        } else {
            ADD_FAILURE() << "unexpected variant type " << contents << " for " << key;
            // The value must be consumed even when unexpected, since a container can't be left
            // before its end.
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    received.push_back(std::move(signal));
    return 0;
}

TEST(MorvaneIPCNotificationTests, PostsReachAnotherConnectionAsSessionBusSignals) {
    testing::TemporaryDirectory directory;
    PrivateBus bus(directory.path() / "bus");
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";

    sd_bus* listener = nullptr;
    ASSERT_GE(sd_bus_new(&listener), 0);
    ASSERT_GE(sd_bus_set_address(listener, bus.address().c_str()), 0);
    // Makes the connection perform the Hello handshake a bus daemon requires; like the address, it
    // has to be set before the start.
    ASSERT_GE(sd_bus_set_bus_client(listener, 1), 0);
    ASSERT_GE(sd_bus_start(listener), 0);
    std::vector<ReceivedSignal> received;
    // Subscribed before anything is posted. The null member lets all three kinds of signal
    // through, and the null slot ties the subscription's lifetime to the connection.
    ASSERT_GE(sd_bus_match_signal(listener, nullptr, nullptr, "/com/local/morvane", "com.local.morvane",
                                  nullptr, collectSignal, &received),
              0);

    DBusNotificationCenter center(bus.address());
    const std::string storage = (directory.path() / "Library").string();
    MorvaneIPCNotification::postLibraryDidChange(storage + "/./", 777, std::string("Cursor"), scriptID,
                                                 std::string("updatedScript"), snapshotID, center);
    MorvaneIPCNotification::postMCPActivityDidChange(storage, center);
    MorvaneIPCNotification::postSelectScript(scriptID, storage + "/", center);

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // sd_bus_process returns 0 when there is nothing left to do; only then does the loop sleep,
    // for at most 100,000 microseconds (0.1 s), so the deadline is checked regularly.
    while (received.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        const int processed = sd_bus_process(listener, nullptr);
        ASSERT_GE(processed, 0);
        if (processed == 0) {
            sd_bus_wait(listener, 100'000);
        }
    }
    sd_bus_flush_close_unref(listener);

    ASSERT_EQ(received.size(), 3u);
    const std::vector<std::pair<std::string, NotificationUserInfo>> expected = {
        {"libraryDidChange",
         {{"storagePath", storage},
          {"sourcePID", std::int32_t(777)},
          {"clientName", std::string("Cursor")},
          {"scriptID", std::string("3F2A9C1B-0000-4000-8000-00000000000A")},
          {"action", std::string("updatedScript")},
          {"snapshotID", std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")}}},
        {"mcpActivityDidChange",
         {{"storagePath", storage}, {"sourcePID", static_cast<std::int32_t>(::getpid())}}},
        {"selectScriptRequest",
         {{"storagePath", storage}, {"scriptID", std::string("3F2A9C1B-0000-4000-8000-00000000000A")}}},
    };
    // Matched by position, so the order of posting must survive the trip as well.
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].first);
        EXPECT_EQ(received[index].path, "/com/local/morvane");
        EXPECT_EQ(received[index].interface, "com.local.morvane");
        EXPECT_EQ(received[index].member, expected[index].first);
        EXPECT_EQ(received[index].object, storage);
        EXPECT_EQ(received[index].userInfo, expected[index].second);
    }
}

TEST(MorvaneIPCNotificationTests, PostWithoutAReachableBusReturnsPromptly) {
    testing::TemporaryDirectory directory;
    // Nothing listens at this path, so connecting fails. The limit of one second covers all three
    // posts together, including any repeated connection attempts.
    DBusNotificationCenter center("unix:path=" + (directory.path() / "no-bus-here").string());
    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 0; attempt < 3; ++attempt) {
        MorvaneIPCNotification::postMCPActivityDidChange(directory.path(), center);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// One center posted to from many threads at once, from its first post (which opens the connection)
// on: every post arrives.
TEST(MorvaneIPCNotificationTests, PostsFromManyThreadsAtOnceAllArrive) {
    testing::TemporaryDirectory directory;
    testing::PrivateSessionBus bus(directory.path() / "bus");
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    DBusNotificationCenter center(bus.address());

    constexpr int threadCount = 4;
    constexpr int postsPerThread = 25;
    std::vector<std::string> posted;
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < postsPerThread; ++i) {
            // Thread 1, post 3 yields "/library-1-3" at index 1 * 25 + 3 = 28, the same formula
            // the threads use. The paths are unique and already in standard form, so they should
            // come back unchanged.
            posted.push_back("/library-" + std::to_string(t) + "-" + std::to_string(i));
        }
    }
    // Holds the threads until all four have arrived, so that their first posts compete to open the
    // connection.
    std::latch start(threadCount);
    {
        // Leaving this block joins the threads, so every post call has returned before the signals
        // are collected, and posted is not sorted while a thread still reads it.
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            // t is captured by value because the loop changes it while threads are already
            // running.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < postsPerThread; ++i) {
                    MorvaneIPCNotification::postMCPActivityDidChange(posted[t * postsPerThread + i], center);
                }
            });
        }
    }

    std::vector<std::string> received;
    for (const testing::PrivateSessionBus::Signal& signal : bus.waitForSignals(posted.size(), 10s)) {
        EXPECT_EQ(signal.member, "mcpActivityDidChange");
        received.push_back(signal.object);
    }
    // Arrival order between threads is not fixed, so both lists are sorted; a lost, doubled or
    // altered post still makes them differ.
    std::sort(received.begin(), received.end());
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(received, posted);
}

} // namespace
} // namespace morvane
