/*
 * Looks variables up in the C library's environment and returns views into its storage, not
 * copies, so a view is good only until that variable changes.
 */
#include "MorvaneCore/Platform/Environment.h"

#include <cstdlib>

namespace morvane::Environment {

std::optional<std::string_view> value(const char* name) noexcept {
    const char* found = std::getenv(name);
    return found != nullptr ? std::optional<std::string_view>(found) : std::nullopt;
}

std::optional<std::string_view> trustedValue(const char* name) noexcept {
    const char* found = ::secure_getenv(name);
    return found != nullptr ? std::optional<std::string_view>(found) : std::nullopt;
}

} // namespace morvane::Environment
