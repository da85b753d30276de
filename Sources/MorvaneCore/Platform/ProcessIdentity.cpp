/*
 * Asks for the id at each call, so a forked child reports its own.
 */
#include "MorvaneCore/Platform/ProcessIdentity.h"

#include <unistd.h>

namespace morvane::ProcessIdentity {

std::int32_t current() noexcept {
    return static_cast<std::int32_t>(::getpid());
}

} // namespace morvane::ProcessIdentity
