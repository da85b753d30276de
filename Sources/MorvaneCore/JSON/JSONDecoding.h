#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/UUID.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Strict readers for the members of stored records. Every failure throws JSONDecodingError whose
// message names the key and what was wrong, e.g. `Missing key "title"` or
// `Key "targetWPM": expected an integer`. A member holding null counts as absent.
namespace morvane {

class JSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace JSONDecoding {

// The member under `key`; nullptr when missing or null.
const JSONValue* optionalMember(const JSONValue::Object& object, std::string_view key) noexcept;
// The member under `key`; fails when missing or null.
const JSONValue& requiredMember(const JSONValue::Object& object, std::string_view key);

// Typed readers of one member value; `key` only names it in the message.
const std::string& string(const JSONValue& value, std::string_view key);
bool boolean(const JSONValue& value, std::string_view key);
std::int64_t integer(const JSONValue& value,
                     std::string_view key);                  // an int, or a double with an integral value
double number(const JSONValue& value, std::string_view key); // an int or a double
UUID uuid(const JSONValue& value, std::string_view key);     // canonical UUID text
std::chrono::system_clock::time_point date(const JSONValue& value,
                                           std::string_view key); // ISO 8601, whole seconds, "Z"
const JSONValue::Array& array(const JSONValue& value, std::string_view key);
const JSONValue::Object& object(const JSONValue& value, std::string_view key);

// Required members of an object: missing, null or the wrong type fails.
const std::string& requiredString(const JSONValue::Object& object, std::string_view key);
bool requiredBool(const JSONValue::Object& object, std::string_view key);
std::int64_t requiredInteger(const JSONValue::Object& object, std::string_view key);
double requiredNumber(const JSONValue::Object& object, std::string_view key);
UUID requiredUUID(const JSONValue::Object& object, std::string_view key);
std::chrono::system_clock::time_point requiredDate(const JSONValue::Object& object, std::string_view key);

// Optional members: missing or null gives absent; present with the wrong type fails.
std::optional<std::string> optionalString(const JSONValue::Object& object, std::string_view key);
std::optional<bool> optionalBool(const JSONValue::Object& object, std::string_view key);
std::optional<std::int64_t> optionalInteger(const JSONValue::Object& object, std::string_view key);
std::optional<double> optionalNumber(const JSONValue::Object& object, std::string_view key);
std::optional<UUID> optionalUUID(const JSONValue::Object& object, std::string_view key);
std::optional<std::chrono::system_clock::time_point> optionalDate(const JSONValue::Object& object,
                                                                  std::string_view key);

} // namespace JSONDecoding
} // namespace morvane
