/*
 * Starts a dbus-daemon of its own on the given socket and records the signals sent on one path and
 * interface. The constructor waits for the daemon to print its address, then connects listener_
 * and subscribes; address_ is assigned only when all of that has worked, and a failure returns
 * without throwing. Signals reach received_ only while waitForSignals processes the connection,
 * which calls collect on the caller's thread.
 */
#include "Support/PrivateSessionBus.h"

#include <csignal>
#include <fcntl.h>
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
    // The five seconds start anew after each piece that arrives without a line feed.
    while (line.find('\n') == std::string::npos && ::poll(&readable, 1, 5000) > 0) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t end = line.find('\n');
    // A line cut off by the daemon's end counts as no address.
    return end == std::string::npos ? std::string() : line.substr(0, end);
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& socket) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // --nofork keeps the daemon in the very process pid_ names, so the destructor's signal and
    // wait reach it.
    std::vector<std::string> arguments = {"dbus-daemon", "--session", "--print-address", "--nofork",
                                          "--address=unix:path=" + socket.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        // A failed spawn may leave any value here, and the destructor signals whatever is above
        // zero.
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    // Our copy of the write end is closed by now, so a daemon that dies early ends the read
    // instead of using up the timeout.
    const std::string address = readAddressLine(fds[0]);
    ::close(fds[0]);
    // The address and client mode must be set before the start. The subscription keeps this
    // pointer, so the object must not move afterwards.
    if (address.empty() || sd_bus_new(&listener_) < 0 || sd_bus_set_address(listener_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(listener_, 1) < 0 || sd_bus_start(listener_) < 0 ||
        sd_bus_match_signal(listener_, nullptr, nullptr, "/com/local/morvane", "com.local.morvane", nullptr,
                            collect, this) < 0) {
        return;
    }
    address_ = address;
}

PrivateSessionBus::~PrivateSessionBus() {
    // The connection is flushed and closed while the daemon still runs.
    sd_bus_flush_close_unref(listener_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

const std::vector<PrivateSessionBus::Signal>&
PrivateSessionBus::waitForSignals(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count covers all of received_, signals from earlier calls included.
    while (listener_ != nullptr && received_.size() < count) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        const int processed = sd_bus_process(listener_, nullptr);
        if (processed < 0) {
            break;
        }
        // Zero means nothing was left to process; only then does it sleep, for at most the time
        // remaining.
        if (processed == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
            sd_bus_wait(listener_, static_cast<std::uint64_t>(left.count()));
        }
    }
    return received_;
}

int PrivateSessionBus::collect(sd_bus_message* message, void* userData, sd_bus_error*) {
    auto& bus = *static_cast<PrivateSessionBus*>(userData);
    const char* object = nullptr;
    const char* member = sd_bus_message_get_member(message);
    if (sd_bus_message_read(message, "s", &object) < 0) {
        // A signal that does not begin with a string is still recorded, with an empty object.
        object = "";
    }
    bus.received_.push_back({member != nullptr ? member : "", object});
    return 0;
}

} // namespace morvane::testing
