#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneMCP/Protocol/JSONRPCID.h"

#include <optional>
#include <string>

namespace morvane {

// One JSON-RPC 2.0 request or notification.
struct JSONRPCRequest {
    std::string jsonrpc;             // any text is accepted
    std::optional<JSONRPCID> id;     // absent: a notification
    std::string method;              // compared exactly by the handler
    std::optional<JSONValue> params; // absent when missing or null

    bool isNotification() const noexcept { return !id.has_value(); }

    // Reads an object: "jsonrpc" and "method" must be texts; "id", when present and not null,
    // must be an int or a text; "params" is any value, null counting as absent; other members
    // are ignored. Throws JSONError with a one-line description of what did not fit. The rvalue
    // overload moves the params out instead of copying them.
    static JSONRPCRequest fromJSON(const JSONValue& value);
    static JSONRPCRequest fromJSON(JSONValue&& value);

    // "jsonrpc", "id" (only when present), "method", "params" (only when present).
    JSONValue toJSON() const;

    friend bool operator==(const JSONRPCRequest&, const JSONRPCRequest&) = default;
};

} // namespace morvane
