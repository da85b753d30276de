#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The lenient reading of a tool's arguments object, shared by every tool. A member whose JSON
// type is not the one asked for reads as absent, exactly as if it were missing, and so does a
// JSON null (callers that give null a meaning of its own test for it with isNull).
namespace morvane::ToolArguments {

// Speaking paces in words per minute.
inline constexpr std::int64_t minimumWPM = 60;
inline constexpr std::int64_t maximumWPM = 260;
inline constexpr std::int64_t defaultWPM = 145;

// The member as sent, whatever its type; null when there is no such key.
const JSONValue* value(const JSONValue::Object& arguments, std::string_view key) noexcept;
bool contains(const JSONValue::Object& arguments, std::string_view key) noexcept;
// True when the key is present and holds JSON null.
bool isNull(const JSONValue::Object& arguments, std::string_view key) noexcept;

// A JSON string, unchanged (not trimmed); null otherwise.
const std::string* text(const JSONValue::Object& arguments, std::string_view key) noexcept;
// JSON true or false only; the texts "true"/"false" and the numbers 0/1 read as absent.
std::optional<bool> boolean(const JSONValue::Object& arguments, std::string_view key) noexcept;
// boolean(), or `fallback` when absent.
bool flag(const JSONValue::Object& arguments, std::string_view key, bool fallback = false) noexcept;
// A JSON integer unchanged, or a JSON double truncated toward zero; absent for any other type
// and for a double that is not finite or lies outside the 64-bit signed range.
std::optional<std::int64_t> integer(const JSONValue::Object& arguments, std::string_view key) noexcept;

// `pace` clamped into minimumWPM...maximumWPM.
std::int64_t clampedWPM(std::int64_t pace) noexcept;
// The "target_wpm" integer, clamped; absent when not given.
std::optional<std::int64_t> targetWPM(const JSONValue::Object& arguments) noexcept;

} // namespace morvane::ToolArguments
