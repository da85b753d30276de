#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneMCP/Protocol/JSONRPCErrorObject.h"
#include "MorvaneMCP/Protocol/JSONRPCID.h"

#include <optional>
#include <string>

namespace morvane {

// One JSON-RPC 2.0 response: a result or an error, never both when built by this server.
class JSONRPCResponse {
public:
    static JSONRPCResponse success(std::optional<JSONRPCID> id, JSONValue result);
    static JSONRPCResponse failure(std::optional<JSONRPCID> id, JSONRPCErrorObject error);
    // A failure with the given code and message and no data.
    static JSONRPCResponse failure(std::optional<JSONRPCID> id, std::int64_t code, std::string message);

    const std::string& jsonrpc() const noexcept { return jsonrpc_; }
    const std::optional<JSONRPCID>& id() const noexcept { return id_; }
    const std::optional<JSONValue>& result() const noexcept { return result_; }
    const std::optional<JSONRPCErrorObject>& error() const noexcept { return error_; }

    // "jsonrpc" always; "id", written as null when absent; "result" and "error" only when
    // present. The rvalue overload moves the result instead of copying it.
    JSONValue toJSON() const&;
    JSONValue toJSON() &&;

    // "jsonrpc" is a required text; "id", "result" and "error" are read when present and not
    // null. Throws JSONError.
    static JSONRPCResponse fromJSON(const JSONValue& value);

    friend bool operator==(const JSONRPCResponse&, const JSONRPCResponse&) = default;

private:
    JSONRPCResponse(std::string jsonrpc, std::optional<JSONRPCID> id, std::optional<JSONValue> result,
                    std::optional<JSONRPCErrorObject> error) noexcept;

    std::string jsonrpc_;
    std::optional<JSONRPCID> id_;
    std::optional<JSONValue> result_;
    std::optional<JSONRPCErrorObject> error_;
};

} // namespace morvane
