#pragma once

#include <map>
#include <string>

namespace morvane {

// The answer decided for one request, before the listener writes it.
struct HTTPResponsePayload {
    // Response headers by exact name; written in ascending byte order of the names.
    using Headers = std::map<std::string, std::string>;

    int status = 200;
    std::string statusText;
    Headers headers;
    std::string body;
    // True: answer with an event stream (its own head, kept open) instead of this response.
    bool openSSE = false;

    friend bool operator==(const HTTPResponsePayload&, const HTTPResponsePayload&) = default;
};

} // namespace morvane
