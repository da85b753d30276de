#pragma once

#include <optional>
#include <string_view>

// The process environment, read only. Reads may come from any thread as long as nothing sets
// variables meanwhile (the system never does).
namespace morvane::Environment {

// The variable's value, absent when it is not set (an empty value is set).
std::optional<std::string_view> value(const char* name) noexcept;
// The same, but absent in a process running with raised privileges (secure_getenv), for values
// that choose what code or peer the process talks to.
std::optional<std::string_view> trustedValue(const char* name) noexcept;

} // namespace morvane::Environment
