/*
 * Reads and writes the error member of a response. Reading checks each required member before
 * using it, so a misfit throws before any object is built.
 */
#include "MorvaneMCP/Protocol/JSONRPCErrorObject.h"

#include <string_view>

namespace morvane {

namespace {

// A null counts as missing here. The returned reference points into `object` and is valid only as
// long as that is.
const JSONValue& requiredMember(const JSONValue::Object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->second.isNull()) {
        throw JSONError("missing member \"" + std::string(key) + "\"");
    }
    return found->second;
}

} // namespace

JSONRPCErrorObject JSONRPCErrorObject::fromJSON(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (object == nullptr) {
        throw JSONError("a JSON-RPC error must be an object");
    }
    const JSONValue& code = requiredMember(*object, "code");
    // The kind is tested because intValue also truncates fractions: -32600.5 would otherwise pass
    // as -32600. The test also guarantees that the dereference of intValue below finds a value.
    if (code.kind() != JSONValue::Kind::integer) {
        throw JSONError("member \"code\" is not an integer");
    }
    const std::string* message = requiredMember(*object, "message").stringValue();
    if (message == nullptr) {
        throw JSONError("member \"message\" is not a string");
    }
    JSONRPCErrorObject error{*code.intValue(), *message, std::nullopt};
    if (auto data = object->find("data"); data != object->end() && !data->second.isNull()) {
        error.data = data->second;
    }
    return error;
}

JSONValue JSONRPCErrorObject::toJSON() const {
    JSONValue::Object object;
    object.emplace("code", JSONValue(static_cast<long long>(code)));
    object.emplace("message", message);
    if (data) {
        object.emplace("data", *data);
    }
    return JSONValue(std::move(object));
}

} // namespace morvane
