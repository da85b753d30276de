#pragma once

#include <cstdint>

// Who the running process is. Any thread may ask.
namespace morvane::ProcessIdentity {

// The process identifier (getpid), as the notifications carry it.
std::int32_t current() noexcept;

} // namespace morvane::ProcessIdentity
