/*
 * Starts a dbus-daemon, learns its address from a pipe on its standard output, and connects a
 * listener to it. The address is published only when the whole chain succeeds. Signals are not
 * gathered in the background: they are decoded by collect while waitForSignals processes the
 * connection, and they pile up in one list for the life of the object.
 */
#include "Support/PrivateSessionBus.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace morvane::testing {

namespace {

// The first line the daemon prints on `fd` (its address, once it listens); empty when none
// comes within five seconds.
std::string readAddressLine(int fd) {
    std::string line;
    pollfd readable{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&readable, 1, 5000) > 0) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero means that no writing end is left open. The constructor closes its own before
        // reading, so a daemon that exits early ends the wait at once.
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t end = line.find('\n');
    return end == std::string::npos ? std::string() : line.substr(0, end);
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& socket) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the daemon; the duplicate made on its standard
    // output below does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> arguments = {"dbus-daemon", "--session", "--print-address", "--nofork",
                                          "--address=unix:path=" + socket.string()};
    // These pointers lead into the strings of arguments, which must stay unchanged until the
    // spawn; the list ends with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        // The destructor signals and reaps only a positive pid, so a failed spawn must leave none.
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    const std::string address = readAddressLine(fds[0]);
    ::close(fds[0]);
    // The order matters: address and client mode are set before the connection starts, and the
    // match is added on the started connection. On failure address_ stays empty, but the daemon
    // keeps running until the destructor ends it. The match holds this object's address, so the
    // object must not move.
    if (address.empty() || sd_bus_new(&listener_) < 0 || sd_bus_set_address(listener_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(listener_, 1) < 0 || sd_bus_start(listener_) < 0 ||
        sd_bus_match_signal(listener_, nullptr, nullptr, "/com/local/morvane", "com.local.morvane", nullptr,
                            collect, this) < 0) {
        return;
    }
    address_ = address;
}

PrivateSessionBus::~PrivateSessionBus() {
    sd_bus_flush_close_unref(listener_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// The count covers everything since construction, as the list is never cleared: after two signals,
// ask for 3 to wait for one more. Without a listener it returns at once.
const std::vector<PrivateSessionBus::Signal>&
PrivateSessionBus::waitForSignals(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (listener_ != nullptr && received_.size() < count) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        const int processed = sd_bus_process(listener_, nullptr);
        if (processed < 0) {
            break;
        }
        // Waiting only when nothing was processed lets messages already queued be handled first.
        // The time left is positive here, because the deadline was checked above.
        if (processed == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
            sd_bus_wait(listener_, static_cast<std::uint64_t>(left.count()));
        }
    }
    return received_;
}

// The message is only borrowed and its strings point into it, so everything kept is copied into
// the Signal.
int PrivateSessionBus::collect(sd_bus_message* message, void* userData, sd_bus_error*) {
    auto& bus = *static_cast<PrivateSessionBus*>(userData);
    auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    Signal signal{text(sd_bus_message_get_path(message)),
                  text(sd_bus_message_get_interface(message)),
                  text(sd_bus_message_get_member(message)),
                  "",
                  {}};
    EXPECT_STREQ(sd_bus_message_get_signature(message, 1), "sa{sv}") << signal.member;
    const char* object = nullptr;
    if (sd_bus_message_read(message, "s", &object) < 0 ||
        sd_bus_message_enter_container(message, 'a', "{sv}") < 0) {
        // The signal is still recorded, without object or user info, so that a wait for its
        // arrival does not run into the timeout.
        ADD_FAILURE() << "malformed body of " << signal.member;
        bus.received_.push_back(std::move(signal));
        return 0;
    }
    signal.object = text(object);
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        EXPECT_GE(sd_bus_message_read(message, "s", &key), 0);
        char type = 0;
        const char* contents = nullptr;
        // Peeking shows the type inside the variant without moving on, so that the matching read
        // can be chosen.
        EXPECT_GE(sd_bus_message_peek_type(message, &type, &contents), 0);
        if (std::string_view(contents) == "s") {
            const char* value = nullptr;
            EXPECT_GE(sd_bus_message_read(message, "v", "s", &value), 0);
            signal.userInfo.emplace(text(key), text(value));
        } else if (std::string_view(contents) == "i") {
            std::int32_t number = 0;
            EXPECT_GE(sd_bus_message_read(message, "v", "i", &number), 0);
            signal.userInfo.emplace(text(key), number);
        } else {
            ADD_FAILURE() << "unexpected variant type " << contents << " for " << text(key);
            // The unread value must be stepped over, since a container can be left only once its
            // contents are consumed.
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    bus.received_.push_back(std::move(signal));
    return 0;
}

} // namespace morvane::testing
