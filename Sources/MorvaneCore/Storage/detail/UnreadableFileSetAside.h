#pragma once

#include <chrono>
#include <filesystem>

namespace morvane {

// Moves a stored file that exists but does not decode out of the way, to
// "<name>.unreadable-yyyyMMddTHHmmssZ" (`now` in UTC), or "...-2", "-3" and so on when that name is
// taken: never over an earlier such file. Meant for callers that hold the file's exclusive lock.
// Throws PosixError when it cannot be moved; the file is then left where it is. Any thread may call
// it; writers of other processes are kept out by the lock the caller holds.
void setAsideUnreadableFile(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

} // namespace morvane
