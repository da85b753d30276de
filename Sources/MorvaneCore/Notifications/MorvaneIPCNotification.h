#pragma once

#include "MorvaneCore/Notifications/NotificationCenter.h"
#include "MorvaneCore/Platform/UUID.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The three notifications by which the processes sharing one library tell each other about
// changes. Every post carries the storage directory's standardized path as its object and as
// "storagePath"; keys of absent optional values are left out of the user-info map. Posts never
// fail. `center` defaults to the process-wide distributed center; tests pass a recording one.
// Any thread may post, as the center allows; other processes receive the posts in order.
namespace morvane::MorvaneIPCNotification {

inline constexpr std::string_view libraryDidChange = "com.local.morvane.libraryDidChange";
inline constexpr std::string_view mcpActivityDidChange = "com.local.morvane.mcpActivityDidChange";
inline constexpr std::string_view selectScriptRequest = "com.local.morvane.selectScriptRequest";

// User-info keys.
inline constexpr std::string_view storagePathKey = "storagePath";
inline constexpr std::string_view sourcePIDKey = "sourcePID";
inline constexpr std::string_view clientNameKey = "clientName";
inline constexpr std::string_view scriptIDKey = "scriptID";
inline constexpr std::string_view actionKey = "action";
inline constexpr std::string_view snapshotIDKey = "snapshotID";

// "storagePath", "sourcePID" and, only when given, "clientName", "scriptID", "action",
// "snapshotID" (ids in canonical upper-case form).
void postLibraryDidChange(const std::filesystem::path& storageDirectory, std::int32_t sourcePID,
                          const std::optional<std::string>& clientName, const std::optional<UUID>& scriptID,
                          const std::optional<std::string>& action, const std::optional<UUID>& snapshotID,
                          NotificationCenter& center = NotificationCenter::distributed()) noexcept;

// "storagePath" and "sourcePID" = the id of the posting process.
void postMCPActivityDidChange(const std::filesystem::path& storageDirectory,
                              NotificationCenter& center = NotificationCenter::distributed()) noexcept;

// "storagePath" and "scriptID".
void postSelectScript(const UUID& scriptID, const std::filesystem::path& storageDirectory,
                      NotificationCenter& center = NotificationCenter::distributed()) noexcept;

// The directory as an absolute path with "." and ".." resolved lexically (symbolic links are not
// followed) and without a trailing slash ("/" stays "/"). A relative path is taken against the
// current directory.
std::string standardizedPath(const std::filesystem::path& directory);

} // namespace morvane::MorvaneIPCNotification
