#include "MorvaneCore/Platform/RunningProcess.h"

#include "MorvaneCore/Platform/FileLinks.h"

#include <string>

namespace morvane::RunningProcess {

std::optional<std::filesystem::path> executablePath() noexcept {
    try {
        std::optional<std::string> path = FileLinks::linkDestination("/proc/self/exe");
        // The kernel appends " (deleted)" once the file was removed; such a path leads nowhere.
        if (!path || path->empty() || path->front() != '/') {
            return std::nullopt;
        }
        return std::filesystem::path(std::move(*path));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace morvane::RunningProcess
