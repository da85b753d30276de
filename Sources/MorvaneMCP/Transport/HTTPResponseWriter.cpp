/*
 * Builds the bytes the server sends: complete responses, whose body may come from the JSON error
 * helper, and the opening of an event stream that stays open.
 */
#include "MorvaneMCP/Transport/detail/HTTPResponseWriter.h"

namespace morvane::HTTPResponseWriter {

std::string serializedResponse(int status, std::string_view statusText,
                               const HTTPResponsePayload::Headers& headers, std::string_view body) {
    HTTPResponsePayload::Headers allHeaders = headers;
    // Replaces a caller's value under this exact name, so the length matches the body in bytes; an
    // empty body gives 0.
    allHeaders.insert_or_assign("Content-Length", std::to_string(body.size()));
    allHeaders.insert_or_assign("Connection", "close");

    // 32 leaves room for the rest of the status line and the blank line: with status 200, 9 + 3 +
    // 1 + 2 + 2 = 17.
    std::size_t size = 32 + statusText.size() + body.size();
    for (const auto& [name, value] : allHeaders) {
        size += name.size() + value.size() + 4;
    }
    std::string out;
    out.reserve(size);
    out.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(statusText).append("\r\n");
    // std::map orders the names by byte value, which is the required order.
    for (const auto& [name, value] : allHeaders) {
        out.append(name).append(": ").append(value).append("\r\n");
    }
    out.append("\r\n").append(body);
    return out;
}

std::string errorBody(std::string_view message) {
    std::string body;
    body.reserve(message.size() + 12);
    body.append("{\"error\":\"").append(message).append("\"}");
    return body;
}

std::string eventStreamHead(const std::string* allowedOrigin) {
    std::string head = "HTTP/1.1 200 OK\r\n"
                       "Content-Type: text/event-stream\r\n"
                       "Cache-Control: no-cache\r\n"
                       "Connection: keep-alive\r\n";
    if (allowedOrigin != nullptr) {
        head.append("Access-Control-Allow-Origin: ").append(*allowedOrigin).append("\r\n");
        head.append("Vary: Origin\r\n");
    }
    // The first CR LF ends the head; the line starting with a colon is an event-stream comment,
    // which clients ignore.
    head.append("\r\n: morvane-mcp stream ready\n\n");
    return head;
}

} // namespace morvane::HTTPResponseWriter
