#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

// A tool failure that the client caused or can fix (a missing argument, an id that names no
// record, a name clash). The message is the one English sentence the client sees as the tool's
// error text; names the client supplied are quoted in double quotes.
class MCPToolError : public std::runtime_error {
public:
    explicit MCPToolError(const std::string& message) : std::runtime_error(message) {}

    std::string_view message() const noexcept { return what(); }
};

} // namespace morvane
