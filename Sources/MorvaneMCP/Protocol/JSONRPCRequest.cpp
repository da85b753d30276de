/*
 * Reads and writes requests and notifications. Both fromJSON overloads share readEnvelope for
 * everything but the params, which one copies and the other moves.
 */
#include "MorvaneMCP/Protocol/JSONRPCRequest.h"

#include "MorvaneCore/JSON/JSONDecoding.h"

#include <utility>

namespace morvane {

namespace {

// A null member is found but holds no string, so it is reported as not a string and not as
// missing.
const std::string& requiredText(const JSONValue::Object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw JSONError("missing member \"" + std::string(key) + "\"");
    }
    const std::string* text = found->second.stringValue();
    if (text == nullptr) {
        throw JSONError("member \"" + std::string(key) + "\" is not a string");
    }
    return *text;
}

const JSONValue::Object& requestObject(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (object == nullptr) {
        throw JSONError("a JSON-RPC request must be an object");
    }
    return *object;
}

// Leaves params unset for the caller. Members are checked in the order jsonrpc, id, method, and
// the first misfit decides the error.
JSONRPCRequest readEnvelope(const JSONValue::Object& object) {
    JSONRPCRequest request;
    request.jsonrpc = requiredText(object, "jsonrpc");
    if (const JSONValue* id = JSONDecoding::optionalMember(object, "id")) {
        request.id = JSONRPCID::fromJSON(*id);
    }
    request.method = requiredText(object, "method");
    return request;
}

} // namespace

JSONRPCRequest JSONRPCRequest::fromJSON(const JSONValue& value) {
    const JSONValue::Object& object = requestObject(value);
    JSONRPCRequest request = readEnvelope(object);
    if (const JSONValue* params = JSONDecoding::optionalMember(object, "params")) {
        request.params = *params;
    }
    return request;
}

JSONRPCRequest JSONRPCRequest::fromJSON(JSONValue&& value) {
    // All checks that can throw run before anything is moved, so a refused `value` is left
    // unchanged. requestObject has also proved that the dereference below is valid.
    JSONRPCRequest request = readEnvelope(requestObject(value));
    JSONValue::Object& object = *value.objectValue();
    if (auto params = object.find("params"); params != object.end() && !params->second.isNull()) {
        // The key stays in `value` with a moved-from payload, so the caller should not read the
        // params there afterwards.
        request.params = std::move(params->second);
    }
    return request;
}

JSONValue JSONRPCRequest::toJSON() const {
    JSONValue::Object object;
    object.emplace("jsonrpc", jsonrpc);
    if (id) {
        object.emplace("id", id->toJSON());
    }
    object.emplace("method", method);
    if (params) {
        object.emplace("params", *params);
    }
    return JSONValue(std::move(object));
}

} // namespace morvane
