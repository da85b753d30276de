/*
 * Builds, writes and reads responses. The factories fix the version text and fill either the
 * result or the error, whereas fromJSON keeps whatever version text it finds and accepts a reply
 * with both or neither. Writing is done in one place, the rvalue toJSON.
 */
#include "MorvaneMCP/Protocol/JSONRPCResponse.h"

#include "MorvaneCore/JSON/JSONDecoding.h"

#include <utility>

namespace morvane {

namespace {

constexpr std::string_view version = "2.0";

} // namespace

JSONRPCResponse::JSONRPCResponse(std::string jsonrpc, std::optional<JSONRPCID> id,
                                 std::optional<JSONValue> result,
                                 std::optional<JSONRPCErrorObject> error) noexcept
    : jsonrpc_(std::move(jsonrpc)), id_(std::move(id)), result_(std::move(result)), error_(std::move(error)) {
}

// A null result still counts as present here and is written as null, but fromJSON reads it back as
// absent, so such a response does not compare equal after a round trip.
JSONRPCResponse JSONRPCResponse::success(std::optional<JSONRPCID> id, JSONValue result) {
    return JSONRPCResponse(std::string(version), std::move(id), std::move(result), std::nullopt);
}

JSONRPCResponse JSONRPCResponse::failure(std::optional<JSONRPCID> id, JSONRPCErrorObject error) {
    return JSONRPCResponse(std::string(version), std::move(id), std::nullopt, std::move(error));
}

JSONRPCResponse JSONRPCResponse::failure(std::optional<JSONRPCID> id, std::int64_t code,
                                         std::string message) {
    return failure(std::move(id), JSONRPCErrorObject{code, std::move(message), std::nullopt});
}

JSONValue JSONRPCResponse::toJSON() const& {
    // The temporary copy selects the rvalue overload, which may then move from it while this
    // object stays intact. A plain toJSON() call here would choose this same overload and recurse
    // without end.
    return JSONRPCResponse(*this).toJSON();
}

JSONValue JSONRPCResponse::toJSON() && {
    JSONValue::Object object;
    object.emplace("jsonrpc", std::move(jsonrpc_));
    // Unlike a request, which leaves out an absent id, a response writes null: JSON-RPC expects
    // that when the request's id could not be determined.
    object.emplace("id", id_ ? id_->toJSON() : JSONValue(nullptr));
    if (result_) {
        object.emplace("result", std::move(*result_));
    }
    if (error_) {
        object.emplace("error", error_->toJSON());
    }
    return JSONValue(std::move(object));
}

JSONRPCResponse JSONRPCResponse::fromJSON(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (object == nullptr) {
        throw JSONError("a JSON-RPC response must be an object");
    }
    auto jsonrpc = object->find("jsonrpc");
    if (jsonrpc == object->end()) {
        throw JSONError("missing member \"jsonrpc\"");
    }
    if (jsonrpc->second.stringValue() == nullptr) {
        throw JSONError("member \"jsonrpc\" is not a string");
    }
    std::optional<JSONRPCID> id;
    if (const JSONValue* member = JSONDecoding::optionalMember(*object, "id")) {
        id = JSONRPCID::fromJSON(*member);
    }
    std::optional<JSONValue> result;
    if (const JSONValue* member = JSONDecoding::optionalMember(*object, "result")) {
        result = *member;
    }
    std::optional<JSONRPCErrorObject> error;
    if (const JSONValue* member = JSONDecoding::optionalMember(*object, "error")) {
        // A malformed error object throws from here and so rejects the whole response.
        error = JSONRPCErrorObject::fromJSON(*member);
    }
    return JSONRPCResponse(*jsonrpc->second.stringValue(), std::move(id), std::move(result),
                           std::move(error));
}

} // namespace morvane
