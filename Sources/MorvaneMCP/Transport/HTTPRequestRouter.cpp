/*
 * Turns one parsed HTTP request into the response to send, without doing any socket work itself.
 * evaluate first checks the Host and Origin headers, then answers preflights, health checks,
 * stream openings and session ends, and passes a POST on to evaluateMCPPost. That method finds or
 * makes the client's context, runs handler_ on the body and stores the context under the session
 * id. sessions_ is the state shared between requests: POST fills it and DELETE removes from it.
 */
#include "MorvaneMCP/Transport/HTTPRequestRouter.h"

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Protocol/JSONRPCRequest.h"
#include "MorvaneMCP/Protocol/MCPProtocolConstants.h"
#include "MorvaneMCP/Transport/detail/HTTPResponseWriter.h"

#include <array>

namespace morvane {

namespace {

const std::string applicationJSON = "application/json";
const std::string allowedMethods = "POST, GET, DELETE, OPTIONS";

// The first piece of `text` split at `separator` with empty pieces dropped; empty when none is left.
std::string_view firstPiece(std::string_view text, char separator) noexcept {
    const std::size_t start = text.find_first_not_of(separator);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

HTTPResponsePayload response(int status, std::string statusText, HTTPResponsePayload::Headers headers,
                             std::string body = {}) {
    return HTTPResponsePayload{status, std::move(statusText), std::move(headers), std::move(body), false};
}

HTTPResponsePayload jsonError(int status, std::string statusText, HTTPResponsePayload::Headers headers,
                              std::string_view message) {
    // Replaces a Content-Type already in `headers`, since the body made here is JSON.
    headers.insert_or_assign("Content-Type", applicationJSON);
    return response(status, std::move(statusText), std::move(headers),
                    HTTPResponseWriter::errorBody(message));
}

// Written out because std::isalpha depends on the locale and is undefined for negative char
// values.
bool isASCIIAlpha(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isASCIIDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The host of an absolute http(s) URL (lower-cased, IPv6 brackets removed), or absent when the
// text is not such a URL or has no host.
std::optional<std::string> httpURLHost(std::string_view url) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isASCIIAlpha(url[0])) {
        return std::nullopt;
    }
    for (const char c : url.substr(0, colon)) {
        if (!isASCIIAlpha(c) && !isASCIIDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    const std::string scheme = Unicode::lowercased(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return std::nullopt; // no authority, so no host
    }
    rest.remove_prefix(2);
    // The authority ends at the first '/', '?' or '#', or at the end of the text when there is
    // none.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information before the last '@' is not the host: the authority "localhost@other" names
    // the host "other".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view portPart;
    // An IPv6 host has colons of its own, so the closing bracket, not the first colon, ends it:
    // "[::1]:8080" gives "::1" and the port part ":8080". Anything but a port after the bracket is
    // refused.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(1, close - 1);
        portPart = authority.substr(close + 1);
        if (!portPart.empty() && portPart.front() != ':') {
            return std::nullopt;
        }
    } else {
        const std::size_t portColon = authority.find(':');
        host = authority.substr(0, portColon);
        portPart = portColon == std::string_view::npos ? std::string_view() : authority.substr(portColon);
    }
    // The part starts with its colon, hence substr(1). Only digits are required: an empty port
    // passes and the number's range is not checked.
    if (!portPart.empty()) {
        for (const char c : portPart.substr(1)) {
            if (!isASCIIDigit(c)) {
                return std::nullopt;
            }
        }
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return Unicode::lowercased(host);
}

// Whether the body is one JSON-RPC request (not a batch) whose method is "initialize".
bool isInitializeRequest(std::string_view body) {
    // Without escapes the method's bytes appear literally; skip the decoding when they cannot.
    if (body.find("initialize") == std::string_view::npos && body.find("\\u") == std::string_view::npos) {
        return false;
    }
    try {
        return JSONRPCRequest::fromJSON(JSONValue::parse(body)).method == "initialize";
    } catch (const JSONError&) {
        // Only the session handling depends on this answer; the handler still receives a body that
        // does not parse.
        return false;
    }
}

} // namespace

bool HTTPRequestRouter::isAllowedLoopbackHost(std::string_view host) {
    const std::string value = Unicode::lowercased(Unicode::trimmed(host));
    static constexpr std::array<std::string_view, 3> names = {"localhost", "127.0.0.1", "[::1]"};
    for (const std::string_view name : names) {
        // The name must be the whole value or be followed by ':', so "localhost:8080" matches and
        // "localhost.example" does not. The size comparison comes first and keeps the index in
        // range.
        if (value.starts_with(name) && (value.size() == name.size() || value[name.size()] == ':')) {
            return true;
        }
    }
    return false;
}

bool HTTPRequestRouter::isAllowedOrigin(std::string_view origin) {
    const std::string_view value = Unicode::trimmed(origin);
    if (Unicode::lowercased(value) == "null") {
        return true;
    }
    const auto host = httpURLHost(value);
    // "::1" stands without brackets here because httpURLHost removes them, while the Host list
    // above keeps them. The scheme and port do not affect the match.
    return host && (*host == "localhost" || *host == "127.0.0.1" || *host == "::1");
}

HTTPResponsePayload HTTPRequestRouter::evaluate(const ParsedHTTPRequest& request, std::int64_t activePort) {
    const std::string* host = request.header("host");
    if (host != nullptr && !isAllowedLoopbackHost(*host)) {
        // The refusals pass empty headers, so they carry no Access-Control-Allow-Origin and a
        // browser keeps the reply from the calling page.
        return jsonError(403, "Forbidden", {},
                         "Forbidden Host header; Morvane MCP only accepts loopback requests.");
    }
    const std::string* origin = request.header("origin");
    if (origin != nullptr && !isAllowedOrigin(*origin)) {
        return jsonError(403, "Forbidden", {}, "Forbidden Origin header; only local clients are permitted.");
    }

    // From here on the replies start from these headers, so what is added now reaches the later
    // errors too.
    HTTPResponsePayload::Headers headers{
        {"Cache-Control", "no-store"},
        {"Access-Control-Expose-Headers", "Mcp-Session-Id"},
    };
    if (origin != nullptr) {
        // The origin is echoed instead of a wildcard, and Vary tells caches that the reply depends
        // on it.
        headers.emplace("Access-Control-Allow-Origin", *origin);
        headers.emplace("Vary", "Origin");
    }

    const std::string& method = request.method;
    // Answered before the path is looked at, so a preflight gets 204 for any target. The method
    // names compare exactly because the parser upper-cases them.
    if (method == "OPTIONS") {
        headers.emplace("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
        headers.emplace("Access-Control-Allow-Headers",
                        "Content-Type, Accept, Mcp-Session-Id, Mcp-Protocol-Version");
        return response(204, "No Content", std::move(headers));
    }

    // "/mcp?x=1" is routed as "/mcp". A target made only of '?' leaves no piece and is used whole,
    // which ends in the 404 below.
    std::string_view path = firstPiece(request.path, '?');
    if (path.empty()) {
        path = request.path;
    }
    if (method == "GET" && path == "/health") {
        const std::string endpoint = "http://127.0.0.1:" + std::to_string(activePort) + "/mcp";
        const JSONValue health = JSONValue::object({
            {"endpoint", endpoint},
            {"server", MCPProtocolConstants::serverName},
            {"status", "ok"},
            {"version", MCPProtocolConstants::serverVersion},
        });
        headers.emplace("Content-Type", applicationJSON);
        return response(200, "OK", std::move(headers), health.prettyJSONString());
    }
    // "/" serves as a second name for "/mcp". A request for "/health" with a method other than GET
    // also ends here.
    if (path != "/mcp" && path != "/") {
        return jsonError(404, "Not Found", std::move(headers), "Not Found. Use POST /mcp.");
    }
    if (method == "POST") {
        return evaluateMCPPost(request, std::move(headers));
    }
    if (method == "GET") {
        const std::string* accept = request.header("accept");
        if (accept != nullptr &&
            Unicode::lowercased(*accept).find("text/event-stream") != std::string::npos) {
            HTTPResponsePayload stream = response(200, "OK", std::move(headers));
            // The flag is what sets this apart from a plain empty 200; the body stays empty.
            stream.openSSE = true;
            return stream;
        }
        headers.emplace("Allow", allowedMethods);
        return jsonError(405, "Method Not Allowed", std::move(headers),
                         "Use POST /mcp for JSON-RPC requests or GET /mcp with Accept: text/event-stream.");
    }
    // The answer is 204 whether or not the header was sent or the session was known, so repeating
    // a DELETE does no harm.
    if (method == "DELETE") {
        if (const std::string* sessionID = request.header("mcp-session-id"); sessionID != nullptr) {
            sessions_.erase(*sessionID);
        }
        return response(204, "No Content", std::move(headers));
    }
    headers.emplace("Allow", allowedMethods);
    return response(405, "Method Not Allowed", std::move(headers));
}

HTTPResponsePayload HTTPRequestRouter::evaluateMCPPost(const ParsedHTTPRequest& request,
                                                       HTTPResponsePayload::Headers headers) {
    const std::string* sentSessionID = request.header("mcp-session-id");
    MCPClientContext context;
    if (const auto known = sentSessionID != nullptr ? sessions_.find(*sentSessionID) : sessions_.end();
        known != sessions_.end()) {
        // A copy, so the stored entry stays as it is until the handler has returned and
        // insert_or_assign replaces it.
        context = known->second;
    } else {
        const std::string* userAgent = request.header("user-agent");
        // "curl/8.5 extra" gives "curl"; a missing header, or one with nothing but slashes, falls
        // back to defaultClientName.
        const std::string_view product =
            userAgent != nullptr ? firstPiece(*userAgent, '/') : std::string_view();
        context.clientName = std::string(product.empty() ? defaultClientName : product);
        context.transport = MCPTransportKind::http;
    }

    std::optional<std::string> sessionID;
    // An initialize gets a fresh id even when the client sent one, though a known session's
    // context carries over to it. Other requests keep the id they sent, known or not; without one,
    // no session is stored.
    if (isInitializeRequest(request.body)) {
        sessionID = UUID::random().lowercaseString();
    } else if (sentSessionID != nullptr) {
        sessionID = *sentSessionID;
    }

    // Must run before the context is moved into sessions_ below; what is stored is the context as
    // it stands after this call.
    std::optional<std::string> reply = handler_(request.body, context);

    if (sessionID) {
        sessions_.insert_or_assign(*sessionID, std::move(context));
        // One request adds at most one entry, so erasing one is enough to get back to maxSessions.
        if (sessions_.size() > maxSessions) {
            sessions_.erase(sessions_.begin());
        }
        // The id is moved only now because it served as the key above.
        headers.insert_or_assign("Mcp-Session-Id", std::move(*sessionID));
    }
    // No reply text, as for a notification, gives 202 with an empty body; the session header set
    // above is still sent.
    if (!reply) {
        return response(202, "Accepted", std::move(headers));
    }
    headers.insert_or_assign("Content-Type", applicationJSON);
    return response(200, "OK", std::move(headers), std::move(*reply));
}

} // namespace morvane
