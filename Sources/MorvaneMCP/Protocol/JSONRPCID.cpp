/*
 * Converts an id between JSON and its variant, keeping its type so that a reply can carry the id
 * just as the client sent it.
 */
#include "MorvaneMCP/Protocol/JSONRPCID.h"

namespace morvane {

JSONRPCID JSONRPCID::fromJSON(const JSONValue& value) {
    // Tested by kind, since intValue would turn 1.5 into 1.
    if (value.kind() == JSONValue::Kind::integer) {
        return JSONRPCID(*value.intValue());
    }
    if (const std::string* text = value.stringValue()) {
        return JSONRPCID(*text);
    }
    throw JSONError("JSON-RPC id must be int or string");
}

JSONValue JSONRPCID::toJSON() const {
    if (const std::int64_t* number = intValue()) {
        return JSONValue(static_cast<long long>(*number));
    }
    return JSONValue(*stringValue());
}

} // namespace morvane
