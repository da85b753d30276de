// A stand-in for the host application: serves a MorvaneMCPHandler through LocalhostMCPHTTPServer.
//
//   MorvaneHTTPTestHost [--storage-dir DIR] [--port N] [--no-notify]
//
// Listens on 127.0.0.1 (a free port unless --port is given), prints the endpoint URL as one line
// on standard output once the server runs, and serves until standard input closes or SIGTERM or
// SIGINT arrives; then it stops the server and exits with 0. Exits with 1 when the server does
// not start (the reason on standard error) and with 2 on bad arguments.

#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Transport/LocalhostMCPHTTPServer.h"

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

struct Options {
    std::optional<std::filesystem::path> storageDirectory;
    std::int64_t port = 0;
    bool postNotifications = true;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--storage-dir" && index + 1 < argc) {
            options.storageDirectory = argv[++index];
        } else if (argument.starts_with("--storage-dir=")) {
            options.storageDirectory = std::string(argument.substr(14));
        } else if (argument == "--port" && index + 1 < argc) {
            const std::string_view text = argv[++index];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.port);
            if (error != std::errc() || end != text.data() + text.size()) {
                return std::nullopt;
            }
        } else if (argument == "--no-notify") {
            options.postNotifications = false;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Waits for the first settled state (running or failed) reported by the server.
class StartWaiter {
public:
    void report(const morvane::LocalhostMCPServerState& state) {
        using Kind = morvane::LocalhostMCPServerState::Kind;
        if (state.kind() != Kind::running && state.kind() != Kind::failed) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (!settled_) {
            settled_ = state;
            changed_.notify_all();
        }
    }

    morvane::LocalhostMCPServerState wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return settled_.has_value(); });
        return *settled_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<morvane::LocalhostMCPServerState> settled_;
};

// Blocks until standard input reaches its end or a termination signal arrives.
void waitForEnd(int signals) {
    char buffer[4096];
    while (true) {
        pollfd descriptors[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (descriptors[1].revents != 0) {
            return;
        }
        if (descriptors[0].revents != 0) {
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fputs("usage: MorvaneHTTPTestHost [--storage-dir DIR] [--port N] [--no-notify]\n", stderr);
        return 2;
    }

    // Blocked before any thread starts, so that every thread inherits the mask and the signals
    // reach the descriptor only.
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGINT);
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    const int signals = ::signalfd(-1, &termination, SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);

    morvane::MorvaneMCPHandler handler(options->storageDirectory, options->postNotifications);
    StartWaiter waiter;
    int status = 0;
    {
        morvane::LocalhostMCPHTTPServer server(handler);
        server.setOnStateChange(
            [&waiter](const morvane::LocalhostMCPServerState& state) { waiter.report(state); });
        server.start(options->port);
        const morvane::LocalhostMCPServerState settled = waiter.wait();
        if (settled.isRunning()) {
            const std::string line = server.endpointURLString().value_or("") + "\n";
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
            waitForEnd(signals);
        } else {
            std::fprintf(stderr, "MorvaneHTTPTestHost: %s\n", settled.message().c_str());
            status = 1;
        }
        server.stop();
    }
    return status;
}
