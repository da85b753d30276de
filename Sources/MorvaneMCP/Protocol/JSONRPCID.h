#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <cstdint>
#include <string>
#include <variant>

namespace morvane {

// The id of a JSON-RPC request: an integer or a text. The integer 1 and the text "1" are
// different ids.
class JSONRPCID {
public:
    explicit JSONRPCID(std::int64_t value) noexcept : value_(value) {}
    explicit JSONRPCID(std::string value) noexcept : value_(std::move(value)) {}
    explicit JSONRPCID(const char* value) : value_(std::string(value)) {}

    // An int payload, else a string payload; any other value (a fractional number, a boolean, an
    // array, an object, null) throws JSONError "JSON-RPC id must be int or string".
    static JSONRPCID fromJSON(const JSONValue& value);
    // The bare number or string.
    JSONValue toJSON() const;

    const std::int64_t* intValue() const noexcept { return std::get_if<std::int64_t>(&value_); }
    const std::string* stringValue() const noexcept { return std::get_if<std::string>(&value_); }

    friend bool operator==(const JSONRPCID&, const JSONRPCID&) = default;

private:
    std::variant<std::int64_t, std::string> value_;
};

} // namespace morvane
