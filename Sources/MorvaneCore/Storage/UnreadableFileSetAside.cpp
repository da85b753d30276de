/*
 * Renames a file to a time-stamped name beside it, trying numbered variants until one is free. The
 * kernel refuses a taken name as part of the operation itself, so no separate existence check can
 * go stale.
 */
#include "MorvaneCore/Storage/UnreadableFileSetAside.h"

#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Platform/PosixError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace morvane {

void setAsideUnreadableFile(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
    std::string stamp;
    // Dropping the separators turns 2024-05-01T10:20:30Z into 20240501T102030Z.
    for (char character : ISO8601::format(now)) {
        if (character != '-' && character != ':') {
            stamp.push_back(character);
        }
    }
    const std::string base = file.string() + ".unreadable-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return;
        }
        if (errno == EINVAL) {
            // The file system cannot rename without replacing; a hard link fails just as atomically when the
            // target exists.
            if (::link(file.c_str(), target.c_str()) == 0) {
                ::unlink(file.c_str());
                return;
            }
        }
        // Only a taken name leads to another attempt. After a failed link, errno is the link's, so
        // both ways share this check.
        if (errno != EEXIST) {
            throw PosixError(errno, "Cannot move " + file.string() + " aside");
        }
    }
    throw PosixError(EEXIST, "Cannot move " + file.string() + " aside");
}

} // namespace morvane
