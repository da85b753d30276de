/*
 * Moves a file aside by renaming it to a time-stamped name in the same directory, trying numbered
 * names while the rename returns false.
 */
#include "MorvaneCore/Storage/detail/UnreadableFileSetAside.h"

#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Platform/PosixError.h"

#include <cerrno>
#include <string>

namespace morvane {

void setAsideUnreadableFile(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
    std::string stamp;
    for (char character : ISO8601::format(now)) {
        // 2024-05-01T10:20:30Z becomes 20240501T102030Z.
        if (character != '-' && character != ':') {
            stamp.push_back(character);
        }
    }
    const std::string base = file.string() + ".unreadable-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        // The bare stamp comes first, then -2, up to -100.
        std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        try {
            if (FileSystem::renameWithoutReplacing(file, target)) {
                return;
            }
        } catch (const FileError& error) {
            // An error ends the loop at once; only a false return leads to another name.
            throw PosixError(error.errorNumber(), "Cannot move " + file.string() + " aside");
        }
    }
    throw PosixError(EEXIST, "Cannot move " + file.string() + " aside");
}

} // namespace morvane
