#pragma once

#include "MorvaneMCP/Transport/HTTPResponsePayload.h"

#include <string>
#include <string_view>

// The bytes the loopback transport writes: one response per connection, then the connection closes.
namespace morvane::HTTPResponseWriter {

// The status line, the headers sorted by name (with "Content-Length" set to the body's length and
// "Connection": "close", replacing any given values), a blank line, then the body.
std::string serializedResponse(int status, std::string_view statusText,
                               const HTTPResponsePayload::Headers& headers, std::string_view body);

// {"error":"<message>"}: compact, the message inserted as it is (callers pass plain ASCII messages).
std::string errorBody(std::string_view message);

// The head of an event stream. Carries no length: the stream stays open. Origin echoed when given.
std::string eventStreamHead(const std::string* allowedOrigin);

} // namespace morvane::HTTPResponseWriter
