#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace morvane {

// The lifecycle state of the loopback HTTP server, compared by case and payload.
class LocalhostMCPServerState {
public:
    enum class Kind {
        starting, // a listener was made and is being started; port() is the port asked for
        running,  // the listener accepts connections; port() is the port it is bound to
        failed,   // starting failed or the listener failed; message() says why
        stopped,  // no listener
    };

    LocalhostMCPServerState() noexcept = default; // stopped

    static LocalhostMCPServerState starting(std::int64_t port) noexcept { return {Kind::starting, port, {}}; }
    static LocalhostMCPServerState running(std::int64_t port) noexcept { return {Kind::running, port, {}}; }
    static LocalhostMCPServerState failed(std::string message) noexcept {
        return {Kind::failed, 0, std::move(message)};
    }
    static LocalhostMCPServerState stopped() noexcept { return {}; }

    Kind kind() const noexcept { return kind_; }
    bool isRunning() const noexcept { return kind_ == Kind::running; }
    // The payload of starting and running; 0 otherwise.
    std::int64_t port() const noexcept { return port_; }
    // The payload of failed; empty otherwise.
    const std::string& message() const noexcept { return message_; }

    friend bool operator==(const LocalhostMCPServerState&, const LocalhostMCPServerState&) = default;

private:
    LocalhostMCPServerState(Kind kind, std::int64_t port, std::string message) noexcept
        : kind_(kind), port_(port), message_(std::move(message)) {}

    Kind kind_ = Kind::stopped;
    std::int64_t port_ = 0;
    std::string message_;
};

} // namespace morvane
