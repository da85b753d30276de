#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneMCP/ClientSetup/MCPConfiguratorError.h"
#include "MorvaneMCP/Protocol/JSONRPCResponse.h"
#include "MorvaneMCP/SelfTest/MCPServerSelfTester.h"
#include "MorvaneMCP/SelfTest/detail/SelfTestReplies.h"

#include <algorithm>
#include <charconv>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace morvane::MCPServerSelfTester {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr MCPTransportKind http = MCPTransportKind::http;

// The whole of one request, connecting included.
constexpr long requestTimeLimitMs = 5000;
// Connecting, and any stretch without a byte, may last this long.
constexpr long connectTimeLimitMs = 4000;
constexpr long idleTimeLimitSeconds = 4;

// A failure that the HTTP client reported, with its description.
class HTTPClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool initializeHTTPClientLibrary() {
    static std::once_flag once;
    static bool initialized = false;
    std::call_once(once, [] { initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return initialized;
}

struct EasyHandleCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleCleanup>;

struct HeaderListCleanup {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;

bool isValidURL(const std::string& text) {
    CURLU* url = curl_url();
    if (url == nullptr) {
        return false;
    }
    const bool valid = curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(url);
    return valid;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a.size(); ++index) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[index]) != lower(b[index])) {
            return false;
        }
    }
    return true;
}

std::string_view trimmedHeaderText(std::string_view text) noexcept {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// What one answer brought.
struct Answer {
    std::size_t bodyLimit = 0;
    std::string body; // never longer than bodyLimit
    bool bodyTooLarge = false;
    std::optional<std::string> sessionID; // the last Mcp-Session-Id header of the final answer
};

// Keeps the body up to its limit. Bytes past it are refused before they are kept, and the transfer
// is aborted: the body never holds more than the limit, however much the other end sends.
std::size_t collectBody(char* bytes, std::size_t size, std::size_t count, void* answer) {
    Answer& collected = *static_cast<Answer*>(answer);
    const std::size_t length = size * count;
    if (length > collected.bodyLimit - collected.body.size()) {
        collected.bodyTooLarge = true;
        return 0; // anything but `length` (here above 0) aborts the transfer
    }
    // Grown geometrically as append would, but never to a capacity past the limit.
    const std::size_t needed = collected.body.size() + length;
    if (needed > collected.body.capacity()) {
        collected.body.reserve(
            std::min(std::max(needed, 2 * collected.body.capacity()), collected.bodyLimit));
    }
    collected.body.append(bytes, length);
    return length;
}

std::size_t collectHeader(char* bytes, std::size_t size, std::size_t count, void* answer) {
    const std::string_view line(bytes, size * count);
    Answer& collected = *static_cast<Answer*>(answer);
    if (line.starts_with("HTTP/")) {
        collected.sessionID.reset(); // a new answer begins (after an interim one)
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        if (equalsIgnoringASCIICase(trimmedHeaderText(line.substr(0, colon)), "Mcp-Session-Id")) {
            collected.sessionID = std::string(trimmedHeaderText(line.substr(colon + 1)));
        }
    }
    return size * count;
}

template <typename Value> void setOption(CURL* handle, CURLoption option, Value value) {
    if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
        throw HTTPClientError(curl_easy_strerror(code));
    }
}

struct PostResult {
    JSONRPCResponse response;
    std::optional<std::string> sessionID;
};

// The description of an answer body past `limit` bytes: the limit in MiB, as configured.
std::string answerTooLargeDescription(std::size_t limit) {
    char mebibytes[32];
    const auto written = std::to_chars(mebibytes, mebibytes + sizeof mebibytes,
                                       static_cast<double>(limit) / (1024.0 * 1024.0));
    return "the answer is larger than " + std::string(mebibytes, written.ptr) + " MiB.";
}

// Posts `body` to the endpoint and reads the answer, of at most `answerLimit` bytes, as one JSON-RPC
// response. Throws MCPConfiguratorError for an answer that is no HTTP answer or has a status
// outside 200 to 299, HTTPClientError for what the client reports and for a body past the limit,
// JSONError for a body that is no response.
PostResult postJSON(CURL* handle, const std::string& endpoint, std::string_view body,
                    const std::optional<std::string>& sessionID, std::size_t answerLimit) {
    HeaderList headers;
    const auto addHeader = [&headers](const std::string& header) {
        curl_slist* extended = curl_slist_append(headers.get(), header.c_str());
        if (extended == nullptr) {
            throw HTTPClientError("Out of memory");
        }
        (void)headers.release(); // the same list, grown (or made, for the first header)
        headers.reset(extended);
    };
    addHeader("Content-Type: application/json");
    addHeader("Accept: application/json, text/event-stream");
    if (sessionID) {
        // libcurl drops a header written with nothing after its colon; "Name;" sends it empty.
        addHeader(sessionID->empty() ? "Mcp-Session-Id;" : "Mcp-Session-Id: " + *sessionID);
    }

    Answer answer;
    answer.bodyLimit = answerLimit;
    char errorText[CURL_ERROR_SIZE] = {};
    setOption(handle, CURLOPT_URL, endpoint.c_str());
    setOption(handle, CURLOPT_PROTOCOLS_STR, "http");
    setOption(handle, CURLOPT_NOPROXY, "*"); // a proxy in the environment must not divert a loopback check
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    setOption(handle, CURLOPT_TIMEOUT_MS, requestTimeLimitMs);
    setOption(handle, CURLOPT_CONNECTTIMEOUT_MS, connectTimeLimitMs);
    setOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(handle, CURLOPT_LOW_SPEED_TIME, idleTimeLimitSeconds);
    setOption(handle, CURLOPT_POST, 1L);
    setOption(handle, CURLOPT_POSTFIELDS, body.data());
    setOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    setOption(handle, CURLOPT_HTTPHEADER, headers.get());
    setOption(handle, CURLOPT_WRITEFUNCTION, collectBody);
    setOption(handle, CURLOPT_WRITEDATA, &answer);
    setOption(handle, CURLOPT_HEADERFUNCTION, collectHeader);
    setOption(handle, CURLOPT_HEADERDATA, &answer);
    setOption(handle, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(handle);
    // The buffers on this stack frame must not outlive the request in the handle.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    if (answer.bodyTooLarge) {
        throw HTTPClientError(answerTooLargeDescription(answerLimit)); // not the client's text for the abort
    }
    if (code != CURLE_OK) {
        throw HTTPClientError(errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) {
        throw MCPConfiguratorError("Non-HTTP response.");
    }
    if (status < 200 || status > 299) {
        throw MCPConfiguratorError("HTTP " + std::to_string(status));
    }
    JSONRPCResponse response = JSONRPCResponse::fromJSON(JSONValue::parse(answer.body));
    if (!answer.sessionID) {
        answer.sessionID = sessionID;
    }
    return PostResult{std::move(response), std::move(answer.sessionID)};
}

// The result of a reply, or null when it carries an error instead (it then contributes nothing).
const JSONValue& resultOf(const JSONRPCResponse& response) {
    static const JSONValue nothing;
    return response.result() && !response.error() ? *response.result() : nothing;
}

MCPSelfTestResult runHTTPSelfTestSync(std::int64_t port, const HTTPLimits& limits) {
    const SteadyClock::time_point start = SteadyClock::now();
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    const bool libraryReady = initializeHTTPClientLibrary();
    if (libraryReady && !isValidURL(endpoint)) {
        return SelfTestReplies::failure(http, 0, "Invalid port " + std::to_string(port) + ".");
    }
    try {
        if (!libraryReady) {
            throw HTTPClientError("The HTTP client could not be initialized.");
        }
        // One client per check, dropped with whatever it still holds when the check ends.
        EasyHandle handle(curl_easy_init());
        if (!handle) {
            throw HTTPClientError("The HTTP client could not be created.");
        }
        PostResult initialized =
            postJSON(handle.get(), endpoint, SelfTestReplies::initializeRequest("morvane-self-test-http"),
                     std::nullopt, limits.answerBytes);
        const std::optional<std::string> version =
            SelfTestReplies::serverVersion(resultOf(initialized.response));
        const std::optional<std::string> sessionID = initialized.sessionID;
        const PostResult tools = postJSON(handle.get(), endpoint, SelfTestReplies::toolsListRequest,
                                          sessionID, limits.answerBytes);
        const std::int64_t toolCount = SelfTestReplies::toolCount(resultOf(tools.response));
        const PostResult scripts = postJSON(handle.get(), endpoint, SelfTestReplies::listScriptsRequest,
                                            sessionID, limits.answerBytes);
        const std::int64_t scriptCount = SelfTestReplies::scriptCount(resultOf(scripts.response));

        const std::int64_t latency = SelfTestReplies::latencySince(start);
        const bool passed = toolCount > 0;
        return SelfTestReplies::result(
            http, passed, version, toolCount, scriptCount, latency,
            passed ? SelfTestReplies::handshakeOKMessage("HTTP", toolCount, scriptCount, latency)
                   : "Localhost HTTP check failed: server listed no tools.");
    } catch (const std::exception& error) {
        return SelfTestReplies::failure(http, SelfTestReplies::latencySince(start),
                                        std::string("Localhost HTTP check failed: ") + error.what());
    }
}

} // namespace

std::future<MCPSelfTestResult> testHTTPServer(std::int64_t port) {
    return testHTTPServer(port, HTTPLimits{});
}

std::future<MCPSelfTestResult> testHTTPServer(std::int64_t port, HTTPLimits limits) {
    return std::async(std::launch::async, [port, limits] { return runHTTPSelfTestSync(port, limits); });
}

} // namespace morvane::MCPServerSelfTester
