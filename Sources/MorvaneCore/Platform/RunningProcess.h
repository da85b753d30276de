#pragma once

#include <filesystem>
#include <optional>

namespace morvane::RunningProcess {

// The absolute path of this process's executable as the kernel reports it (/proc/self/exe, links
// resolved); absent when it cannot be read, as without /proc.
std::optional<std::filesystem::path> executablePath() noexcept;

} // namespace morvane::RunningProcess
