#include "MorvaneCore/Platform/Environment.h"

#include <cstdlib>

namespace morvane::Environment {

// getenv races only with a change to the environment, and the system never changes its own: it
// reads the variables the platform gives it.
std::optional<std::string_view> value(const char* name) noexcept {
    const char* found = std::getenv(name); // NOLINT(concurrency-mt-unsafe)
    return found != nullptr ? std::optional<std::string_view>(found) : std::nullopt;
}

std::optional<std::string_view> trustedValue(const char* name) noexcept {
    const char* found = ::secure_getenv(name);
    return found != nullptr ? std::optional<std::string_view>(found) : std::nullopt;
}

} // namespace morvane::Environment
