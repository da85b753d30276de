/*
 * Reads typed values out of a tool call's argument object without throwing. The typed readers go
 * through value(), so an absent member and one whose JSONValue accessor yields nothing look the
 * same to callers; contains() and isNull() tell absence from an explicit null. Returned pointers
 * refer into `arguments` and last no longer than the member they point to.
 */
#include "MorvaneMCP/Handler/detail/ToolArguments.h"

#include <algorithm>

namespace morvane::ToolArguments {

const JSONValue* value(const JSONValue::Object& arguments, std::string_view key) noexcept {
    auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &found->second;
}

bool contains(const JSONValue::Object& arguments, std::string_view key) noexcept {
    return arguments.find(key) != arguments.end();
}

bool isNull(const JSONValue::Object& arguments, std::string_view key) noexcept {
    const JSONValue* member = value(arguments, key);
    return member != nullptr && member->isNull();
}

const std::string* text(const JSONValue::Object& arguments, std::string_view key) noexcept {
    const JSONValue* member = value(arguments, key);
    return member == nullptr ? nullptr : member->stringValue();
}

std::optional<bool> boolean(const JSONValue::Object& arguments, std::string_view key) noexcept {
    const JSONValue* member = value(arguments, key);
    return member == nullptr ? std::nullopt : member->boolValue();
}

// The fallback covers an absent member as well as one that boolean() cannot read.
bool flag(const JSONValue::Object& arguments, std::string_view key, bool fallback) noexcept {
    return boolean(arguments, key).value_or(fallback);
}

std::optional<std::int64_t> integer(const JSONValue::Object& arguments, std::string_view key) noexcept {
    const JSONValue* member = value(arguments, key);
    return member == nullptr ? std::nullopt : member->intValue();
}

std::int64_t clampedWPM(std::int64_t pace) noexcept {
    // std::clamp requires minimumWPM <= maximumWPM.
    return std::clamp(pace, minimumWPM, maximumWPM);
}

std::optional<std::int64_t> targetWPM(const JSONValue::Object& arguments) noexcept {
    std::optional<std::int64_t> pace = integer(arguments, "target_wpm");
    // No pace stays distinct from an out-of-range one, which is clamped.
    if (!pace) {
        return std::nullopt;
    }
    return clampedWPM(*pace);
}

} // namespace morvane::ToolArguments
