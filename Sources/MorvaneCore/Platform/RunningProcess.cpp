#include "MorvaneCore/Platform/RunningProcess.h"

#include "MorvaneCore/Platform/FileSystem.h"

#include <string>

namespace morvane::RunningProcess {

std::optional<std::filesystem::path> executablePath() noexcept {
    try {
        std::optional<std::string> path = FileSystem::linkDestination("/proc/self/exe");
        // Only an absolute path names a place. Once the file was removed the kernel appends
        // " (deleted)" to its name; the folder it names is still the one the program ran from.
        if (!path || path->empty() || path->front() != '/') {
            return std::nullopt;
        }
        return std::filesystem::path(std::move(*path));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace morvane::RunningProcess
