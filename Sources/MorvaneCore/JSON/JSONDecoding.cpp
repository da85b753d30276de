/*
 * Reads typed values out of parsed JSON objects and throws JSONDecodingError, naming the key, when
 * a value does not fit. The converters check one value each; the required readers look the member
 * up first and then convert it, and the optional readers do the same through readOptional. A
 * missing key and an explicit null are treated alike throughout. An optional member that is
 * present with the wrong type still throws, so an absent result means only that there was no
 * value.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"

#include "MorvaneCore/Platform/ISO8601.h"

#include <cmath>

namespace morvane::JSONDecoding {

namespace {

// Builds messages such as: Key "age": expected an integer. Being noreturn, it lets a converter
// dereference its result after the check and end without a return statement.
[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    std::string message = "Key \"";
    message.append(key).append("\": ").append(problem);
    throw JSONDecodingError(message);
}

// T is named by the caller because some converters return references. The value is copied into the
// optional, so the result does not depend on the object's lifetime.
template <typename T, typename Read>
std::optional<T> readOptional(const JSONValue::Object& object, std::string_view key, Read read) {
    const JSONValue* value = optionalMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    return read(*value, key);
}

} // namespace

// The pointer goes into the object and is valid only while that member exists. Values such as
// false, 0 or an empty string are present and are returned.
const JSONValue* optionalMember(const JSONValue::Object& object, std::string_view key) noexcept {
    auto found = object.find(key);
    if (found == object.end() || found->second.isNull()) {
        return nullptr;
    }
    return &found->second;
}

// An explicit null is reported as a missing key too, because optionalMember does not tell the two
// apart.
const JSONValue& requiredMember(const JSONValue::Object& object, std::string_view key) {
    const JSONValue* value = optionalMember(object, key);
    if (!value) {
        throw JSONDecodingError("Missing key \"" + std::string(key) + "\"");
    }
    return *value;
}

// Returns a reference without copying, so the JSON value has to outlive its use.
const std::string& string(const JSONValue& value, std::string_view key) {
    const std::string* text = value.stringValue();
    if (!text) {
        fail(key, "expected a string");
    }
    return *text;
}

bool boolean(const JSONValue& value, std::string_view key) {
    std::optional<bool> flag = value.boolValue();
    if (!flag) {
        fail(key, "expected a boolean");
    }
    return *flag;
}

std::int64_t integer(const JSONValue& value, std::string_view key) {
    if (value.kind() == JSONValue::Kind::integer) {
        return *value.intValue();
    }
    if (value.kind() == JSONValue::Kind::number) {
        double number = *value.doubleValue();
        std::optional<std::int64_t> truncated = value.intValue();
        // Accepts a number written with a fraction part if it is whole: 3.0 passes because 3
        // converted back equals it, and 3.5 fails because no integer does. An empty result from
        // intValue() fails the same way.
        if (truncated && static_cast<double>(*truncated) == number) {
            return *truncated;
        }
        fail(key, "expected an integer, found a number with a fraction or out of range");
    }
    fail(key, "expected an integer");
}

double number(const JSONValue& value, std::string_view key) {
    std::optional<double> number = value.doubleValue();
    if (!number) {
        fail(key, "expected a number");
    }
    return *number;
}

// Fails in two stages with different messages: a value that is no string is refused by string(), a
// string that does not parse by the check here.
UUID uuid(const JSONValue& value, std::string_view key) {
    std::optional<UUID> id = UUID::fromString(string(value, key));
    if (!id) {
        fail(key, "expected a UUID string");
    }
    return *id;
}

std::chrono::system_clock::time_point date(const JSONValue& value, std::string_view key) {
    std::optional<std::chrono::system_clock::time_point> time = ISO8601::parse(string(value, key));
    if (!time) {
        fail(key, "expected an ISO 8601 date in whole seconds ending in \"Z\"");
    }
    return *time;
}

const JSONValue::Array& array(const JSONValue& value, std::string_view key) {
    const JSONValue::Array* elements = value.arrayValue();
    if (!elements) {
        fail(key, "expected an array");
    }
    return *elements;
}

const JSONValue::Object& object(const JSONValue& value, std::string_view key) {
    const JSONValue::Object* members = value.objectValue();
    if (!members) {
        fail(key, "expected an object");
    }
    return *members;
}

// The key is passed twice, once to find the member and once so that a type error can name it. The
// reference points into the object, unlike the copy that optionalString returns.
const std::string& requiredString(const JSONValue::Object& object, std::string_view key) {
    return string(requiredMember(object, key), key);
}
bool requiredBool(const JSONValue::Object& object, std::string_view key) {
    return boolean(requiredMember(object, key), key);
}
std::int64_t requiredInteger(const JSONValue::Object& object, std::string_view key) {
    return integer(requiredMember(object, key), key);
}
double requiredNumber(const JSONValue::Object& object, std::string_view key) {
    return number(requiredMember(object, key), key);
}
UUID requiredUUID(const JSONValue::Object& object, std::string_view key) {
    return uuid(requiredMember(object, key), key);
}
std::chrono::system_clock::time_point requiredDate(const JSONValue::Object& object, std::string_view key) {
    return date(requiredMember(object, key), key);
}

std::optional<std::string> optionalString(const JSONValue::Object& object, std::string_view key) {
    return readOptional<std::string>(object, key, string);
}
std::optional<bool> optionalBool(const JSONValue::Object& object, std::string_view key) {
    return readOptional<bool>(object, key, boolean);
}
std::optional<std::int64_t> optionalInteger(const JSONValue::Object& object, std::string_view key) {
    return readOptional<std::int64_t>(object, key, integer);
}
std::optional<double> optionalNumber(const JSONValue::Object& object, std::string_view key) {
    return readOptional<double>(object, key, number);
}
std::optional<UUID> optionalUUID(const JSONValue::Object& object, std::string_view key) {
    return readOptional<UUID>(object, key, uuid);
}
std::optional<std::chrono::system_clock::time_point> optionalDate(const JSONValue::Object& object,
                                                                  std::string_view key) {
    return readOptional<std::chrono::system_clock::time_point>(object, key, date);
}

} // namespace morvane::JSONDecoding
