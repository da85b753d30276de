#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// The "error" member of a failed JSON-RPC response.
struct JSONRPCErrorObject {
    // The standard codes.
    static constexpr std::int64_t parseError = -32700;     // a message or batch that does not decode
    static constexpr std::int64_t invalidRequest = -32600; // an empty batch
    static constexpr std::int64_t methodNotFound = -32601; // a method the server does not offer
    static constexpr std::int64_t invalidParams = -32602;  // missing or unrecognised parameters
    static constexpr std::int64_t internalError = -32603;  // a resource whose library cannot be read

    std::int64_t code = 0;
    std::string message;
    std::optional<JSONValue> data; // written only when present

    // "code" (an integer) and "message" (a text) are required; "data" is read when present and
    // not null. Throws JSONError.
    static JSONRPCErrorObject fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    friend bool operator==(const JSONRPCErrorObject&, const JSONRPCErrorObject&) = default;
};

} // namespace morvane
