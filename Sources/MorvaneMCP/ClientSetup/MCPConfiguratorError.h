#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace morvane {

// The integration component's own failure: installing into a client, exporting the bundle or
// self-testing the server went wrong in a way the component itself detected. Its description is
// exactly the message; every other failure reaches the caller as the platform's own error
// (FileError, PosixError, JSON parse errors).
class MCPConfiguratorError : public std::runtime_error {
public:
    explicit MCPConfiguratorError(std::string message)
        : std::runtime_error(message), message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    // The user-facing description: the message, whole.
    const std::string& description() const noexcept { return message_; }

private:
    std::string message_;
};

} // namespace morvane
