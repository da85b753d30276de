#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace morvane {

// A tool failure that the client caused or can fix (a missing argument, an id that names no
// record, a name clash). The message is the one English sentence the client sees as the tool's
// error text; names the client supplied are quoted in double quotes. The message is kept whole:
// what() ends at the first NUL, and client text may hold one.
class MCPToolError : public std::runtime_error {
public:
    explicit MCPToolError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

} // namespace morvane
