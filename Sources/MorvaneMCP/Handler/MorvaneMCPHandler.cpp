#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"

#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Handler/ToolCatalogue.h"
#include "MorvaneMCP/Handler/detail/Prompts.h"
#include "MorvaneMCP/Handler/detail/Resources.h"
#include "MorvaneMCP/Protocol/MCPProtocolConstants.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace morvane {

namespace {

// The four whitespace bytes JSON allows between tokens. Any other byte, such as a form feed,
// counts as content and goes to the parser.
constexpr bool isInsignificantByte(char byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

JSONValue emptyObject() {
    return JSONValue(JSONValue::Object{});
}

// Takes `list` by const reference and copies it into the result, because a definition list such as
// the one of the prompts is a shared static that must stay intact for the next request.
JSONValue listResult(std::string_view key, const JSONValue::Array& list) {
    JSONValue::Object result;
    result.emplace(key, JSONValue(list));
    return JSONValue(std::move(result));
}

// Built once, on the first initialize. Each flag is false, which tells clients not to expect
// list-change messages or resource subscriptions.
const JSONValue& initializeCapabilities() {
    static const JSONValue capabilities = JSONValue::object({
        {"tools", JSONValue::object({{"listChanged", false}})},
        {"resources", JSONValue::object({{"subscribe", false}, {"listChanged", false}})},
        {"prompts", JSONValue::object({{"listChanged", false}})},
    });
    return capabilities;
}

const JSONValue& serverInfo() {
    static const JSONValue info = JSONValue::object({
        {"name", MCPProtocolConstants::serverName},
        {"title", MCPProtocolConstants::serverTitle},
        {"version", MCPProtocolConstants::serverVersion},
    });
    return info;
}

// The compact, key-sorted, slash-escaped text of a reply; absent when it cannot be written (a NaN
// or infinite double somewhere in it).
std::optional<std::string> encoded(const JSONValue& reply) noexcept {
    try {
        return reply.serialized(JSONWriteStyle::compact);
    } catch (...) {
        return std::nullopt;
    }
}

// toJSON runs before the other overload is entered, so it needs a guard of its own.
std::optional<std::string> encoded(JSONRPCResponse response) noexcept {
    try {
        return encoded(std::move(response).toJSON());
    } catch (...) {
        return std::nullopt;
    }
}

// Each line break byte becomes one space: "a\nb" gives "a b", and a CR LF pair gives two spaces.
std::string describe(const std::exception& error) {
    std::string description = error.what();
    // The description must stay on one line.
    std::replace_if(
        description.begin(), description.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return description;
}

// The reply carries no id, because the text never became a request that could supply one. Building
// the message allocates, hence the guard in this noexcept function.
std::optional<std::string> parseFailure(std::string_view prefix, const std::exception& error) noexcept {
    try {
        return encoded(JSONRPCResponse::failure(std::nullopt, JSONRPCErrorObject::parseError,
                                                std::string(prefix) + describe(error)));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// activityStore_ takes its directory from repository_, so repository_ must stay declared before it
// in the class: members are initialized in declaration order, not in the order written here.
// Asking the repository also gives both the same directory when `storageDirectory` is absent.
MorvaneMCPHandler::MorvaneMCPHandler(std::optional<std::filesystem::path> storageDirectory,
                                     bool postNotifications, NotificationCenter& notificationCenter,
                                     const Clock& clock)
    : notificationCenter_(&notificationCenter), clock_(&clock),
      repository_(std::move(storageDirectory), clock),
      activityStore_(repository_.storageDirectory(), maxRecentActivities, maxSnapshots, clock,
                     notificationCenter),
      postNotifications_(postNotifications) {}

std::optional<std::string> MorvaneMCPHandler::handleRawJSON(std::string_view raw,
                                                            MCPClientContext& context) noexcept {
    std::size_t start = 0;
    // Leading whitespace has to go first, because the first remaining byte decides between batch
    // and single request. For "\n [" the loop stops at start = 2.
    while (start < raw.size() && isInsignificantByte(raw[start])) {
        ++start;
    }
    if (start == raw.size()) {
        return std::nullopt;
    }
    raw.remove_prefix(start);

    if (raw.front() == '[') {
        // A batch is decoded whole before any element is handled: one element that does not
        // read fails the batch.
        std::vector<JSONRPCRequest> requests;
        try {
            JSONValue batch = JSONValue::parse(raw);
            JSONValue::Array* elements = batch.arrayValue(); // the text begins with "["
            requests.reserve(elements->size());
            for (std::size_t index = 0; index < elements->size(); ++index) {
                try {
                    requests.push_back(JSONRPCRequest::fromJSON(std::move((*elements)[index])));
                } catch (const std::exception& error) {
                    // Positions are counted from 1, so a bad element at index 2 is reported as
                    // "Invalid JSON batch: element 3: ...", with the prefix added by the outer
                    // catch.
                    throw JSONError("element " + std::to_string(index + 1) + ": " + describe(error));
                }
            }
        } catch (const std::exception& error) {
            return parseFailure("Invalid JSON batch: ", error);
        }
        // The text "[]" is answered with one error object, not with an array.
        if (requests.empty()) {
            return encoded(JSONRPCResponse::failure(std::nullopt, JSONRPCErrorObject::invalidRequest,
                                                    "Empty JSON-RPC batch"));
        }
        try {
            JSONValue::Array responses;
            // Notifications add nothing to the array, so three requests of which one has no id
            // give two responses, in request order.
            for (const JSONRPCRequest& request : requests) {
                if (std::optional<JSONRPCResponse> response = handle(request, context)) {
                    responses.push_back(std::move(*response).toJSON());
                }
            }
            // A batch made up only of notifications gets no reply at all rather than an empty
            // array.
            if (responses.empty()) {
                return std::nullopt;
            }
            // The array is written as one text, so a single response that cannot be written leaves
            // the whole batch without a reply.
            return encoded(JSONValue(std::move(responses)));
        } catch (...) {
            return std::nullopt;
        }
    }

    std::optional<JSONRPCRequest> request;
    try {
        // Only decoding sits inside this try. The request is handled after it, so a failure while
        // handling is not reported as a parse error.
        request = JSONRPCRequest::fromJSON(JSONValue::parse(raw));
    } catch (const std::exception& error) {
        return parseFailure("Invalid JSON-RPC request: ", error);
    }
    std::optional<JSONRPCResponse> response = handle(*request, context);
    if (!response) {
        return std::nullopt;
    }
    return encoded(std::move(*response));
}

std::optional<JSONRPCResponse> MorvaneMCPHandler::handle(const JSONRPCRequest& request,
                                                         MCPClientContext& context) noexcept {
    // A notification never initializes, never runs a tool and never reads the library.
    if (!request.id) {
        return std::nullopt;
    }
    try {
        return route(request, context);
    } catch (...) {
        // Every route answers its own failures; only an allocation failure ends up here.
        return std::nullopt;
    }
}

std::optional<JSONRPCResponse> MorvaneMCPHandler::route(const JSONRPCRequest& request,
                                                        MCPClientContext& context) {
    const std::string& method = request.method;
    const std::optional<JSONRPCID>& id = request.id;
    const std::optional<JSONValue>& params = request.params;

    // Matched exactly and case-sensitively. The list methods ignore their params: no paging.
    if (method == "initialize") {
        return handleInitialize(id, params, context);
    }
    if (method == "ping") {
        return JSONRPCResponse::success(id, emptyObject());
    }
    if (method == "tools/list") {
        return JSONRPCResponse::success(id, listResult("tools", ToolCatalogue::toolDefinitions()));
    }
    if (method == "tools/call") {
        // Only the name and the transport are passed on, not the context itself, so a tool call
        // cannot change the session's client data.
        return handleToolCall(id, params, context.clientName, context.transport);
    }
    if (method == "resources/list") {
        return JSONRPCResponse::success(id, listResult("resources", Resources::staticResources()));
    }
    if (method == "resources/read") {
        return handleResourceRead(id, params);
    }
    if (method == "resources/templates/list") {
        return JSONRPCResponse::success(id, listResult("resourceTemplates", Resources::resourceTemplates()));
    }
    if (method == "prompts/list") {
        return JSONRPCResponse::success(id, listResult("prompts", Prompts::promptDefinitions()));
    }
    if (method == "prompts/get") {
        return handlePromptGet(id, params);
    }
    if (method == "logging/setLevel") {
        // Accepted and ignored: the server keeps no log.
        return JSONRPCResponse::success(id, emptyObject());
    }
    // Requests without an id were dropped in handle, so an unknown method is reported only to a
    // client that expects an answer.
    return JSONRPCResponse::failure(id, JSONRPCErrorObject::methodNotFound, "Method not found: " + method);
}

// Negotiates the version, stores the client's identity in `context`, journals the handshake and
// describes the server. Values that are missing or of the wrong type are passed over and leave the
// defaults or the current context in place; the result is a success in each case.
JSONRPCResponse MorvaneMCPHandler::handleInitialize(const std::optional<JSONRPCID>& id,
                                                    const std::optional<JSONValue>& params,
                                                    MCPClientContext& context) {
    std::string_view protocolVersion = MCPProtocolConstants::latestProtocolVersion;
    if (params) {
        if (const JSONValue* requested = params->member("protocolVersion")) {
            if (const std::string* text = requested->stringValue()) {
                const auto& supported = MCPProtocolConstants::supportedProtocolVersions;
                if (std::find(supported.begin(), supported.end(), *text) != supported.end()) {
                    // A supported version is echoed back; an unknown one is answered with the
                    // latest, not with an error. The view now points into the request's params,
                    // which outlive this call.
                    protocolVersion = *text;
                }
            }
        }
        if (const JSONValue* clientInfo = params->member("clientInfo");
            clientInfo && clientInfo->objectValue()) {
            // The name is kept as sent, untrimmed; a blank one leaves the current name. A
            // version of spaces counts; an empty one leaves the current version.
            if (const JSONValue* name = clientInfo->member("name")) {
                if (const std::string* text = name->stringValue(); text && !Unicode::trimmed(*text).empty()) {
                    context.clientName = *text;
                }
            }
            if (const JSONValue* version = clientInfo->member("version")) {
                if (const std::string* text = version->stringValue(); text && !text->empty()) {
                    context.clientVersion = *text;
                }
            }
        }
    }

    // Must follow the context update above, so that the name sent in this very request is the one
    // tested and journaled. A client that calls itself "morvane-self-test-2" matches the prefix
    // and leaves no entry.
    if (!isSelfTestClient(context.clientName)) {
        activityStore_.recordHandshake(context.clientName, context.clientVersion, context.transport,
                                       postNotifications_);
    }

    JSONValue::Object result;
    result.emplace("protocolVersion", protocolVersion);
    result.emplace("capabilities", initializeCapabilities());
    result.emplace("serverInfo", serverInfo());
    result.emplace("instructions", MCPProtocolConstants::serverInstructions);
    return JSONRPCResponse::success(id, JSONValue(std::move(result)));
}

JSONRPCResponse MorvaneMCPHandler::handlePromptGet(const std::optional<JSONRPCID>& id,
                                                   const std::optional<JSONValue>& params) const {
    const JSONValue* name = params ? params->member("name") : nullptr;
    if (name == nullptr || name->stringValue() == nullptr) {
        return JSONRPCResponse::failure(id, JSONRPCErrorObject::invalidParams, "Missing prompt name");
    }
    static const JSONValue::Object noArguments;
    const JSONValue* arguments = params->member("arguments");
    const JSONValue::Object* argumentObject = arguments != nullptr ? arguments->objectValue() : nullptr;
    std::optional<JSONValue> result = Prompts::promptResult(
        *name->stringValue(), argumentObject != nullptr ? *argumentObject : noArguments);
    if (!result) {
        return JSONRPCResponse::failure(id, JSONRPCErrorObject::invalidParams,
                                        "Unknown prompt: " + *name->stringValue());
    }
    return JSONRPCResponse::success(id, std::move(*result));
}

} // namespace morvane
