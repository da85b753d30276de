#pragma once

#include <filesystem>
#include <optional>

// Facts about this process. Any thread may call these.
namespace morvane::RunningProcess {

// The absolute path of this process's executable as the kernel reports it (/proc/self/exe, links
// resolved); absent when it cannot be read, as without /proc.
std::optional<std::filesystem::path> executablePath() noexcept;

} // namespace morvane::RunningProcess
