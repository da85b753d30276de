#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace morvane {

// One complete HTTP request as the listener read it.
struct ParsedHTTPRequest {
    // Header names lower-cased; ordered so that lookups can take a string_view.
    using Headers = std::map<std::string, std::string, std::less<>>;

    std::string method; // upper-cased
    std::string path;   // the request target exactly as sent, query included
    Headers headers;    // names lower-cased, values trimmed of spaces and tabs
    std::string body;   // de-chunked, or cut to its declared length

    // The value stored under the lower-cased `name`, or nullptr.
    const std::string* header(std::string_view name) const;

    friend bool operator==(const ParsedHTTPRequest&, const ParsedHTTPRequest&) = default;
};

// What the bytes received so far amount to: a request, not yet one, or never one.
class HTTPParseResult {
public:
    struct Incomplete {
        friend bool operator==(Incomplete, Incomplete) noexcept { return true; }
    };
    struct Invalid {
        std::string message;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };

    static HTTPParseResult incomplete() noexcept { return HTTPParseResult(Incomplete{}); }
    static HTTPParseResult invalid(std::string message) {
        return HTTPParseResult(Invalid{std::move(message)});
    }
    static HTTPParseResult complete(ParsedHTTPRequest request) { return HTTPParseResult(std::move(request)); }

    bool isIncomplete() const noexcept { return std::holds_alternative<Incomplete>(value_); }
    // The message of an invalid request, or nullptr.
    const std::string* invalidMessage() const noexcept {
        const auto* invalid = std::get_if<Invalid>(&value_);
        return invalid != nullptr ? &invalid->message : nullptr;
    }
    // The request when it is complete, or nullptr.
    const ParsedHTTPRequest* request() const noexcept { return std::get_if<ParsedHTTPRequest>(&value_); }
    ParsedHTTPRequest* request() noexcept { return std::get_if<ParsedHTTPRequest>(&value_); }

    friend bool operator==(const HTTPParseResult&, const HTTPParseResult&) = default;

private:
    using Storage = std::variant<Incomplete, Invalid, ParsedHTTPRequest>;
    explicit HTTPParseResult(Storage value) noexcept : value_(std::move(value)) {}

    Storage value_;
};

} // namespace morvane
