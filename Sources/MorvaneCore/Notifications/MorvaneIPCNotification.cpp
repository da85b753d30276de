/*
 * Builds the user-info maps for the library notifications and hands them to a notification center.
 * Each post first reduces the storage directory to one standard spelling, which serves both as the
 * notification's object and as a map entry. Exceptions raised on the way are swallowed, so the
 * caller gets no sign that a notification was lost.
 */
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"

#include "MorvaneCore/Platform/ProcessIdentity.h"

#include <system_error>

namespace morvane::MorvaneIPCNotification {

namespace {

void setText(NotificationUserInfo& userInfo, std::string_view key, std::string value) {
    userInfo.insert_or_assign(std::string(key), NotificationValue(std::move(value)));
}

} // namespace

std::string standardizedPath(const std::filesystem::path& directory) {
    std::filesystem::path path = directory;
    // An empty path counts as relative too and ends up as the current directory. If that directory
    // cannot be read, the path stays relative and is only normalised.
    if (path.is_relative()) {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        if (!error) {
            path = current / path;
        }
    }
    std::string text = path.lexically_normal().string();
    // Normalising keeps a final slash: "/data/lib/../store/" becomes "/data/store/" and then
    // "/data/store". The size test preserves the root "/".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

void postLibraryDidChange(const std::filesystem::path& storageDirectory, std::int32_t sourcePID,
                          const std::optional<std::string>& clientName, const std::optional<UUID>& scriptID,
                          const std::optional<std::string>& action, const std::optional<UUID>& snapshotID,
                          NotificationCenter& center) noexcept {
    // Building the path and the map can throw, for instance when memory runs out. An exception
    // leaving this noexcept function would end the process, so all the work stays inside the try
    // block.
    try {
        const std::string path = standardizedPath(storageDirectory);
        NotificationUserInfo userInfo;
        setText(userInfo, storagePathKey, path);
        userInfo.insert_or_assign(std::string(sourcePIDKey), NotificationValue(sourcePID));
        if (clientName) {
            setText(userInfo, clientNameKey, *clientName);
        }
        if (scriptID) {
            setText(userInfo, scriptIDKey, scriptID->uuidString());
        }
        if (action) {
            setText(userInfo, actionKey, *action);
        }
        if (snapshotID) {
            setText(userInfo, snapshotIDKey, snapshotID->uuidString());
        }
        center.post(libraryDidChange, path, userInfo);
    } catch (...) {
        // A post never fails for its caller.
    }
}

void postMCPActivityDidChange(const std::filesystem::path& storageDirectory,
                              NotificationCenter& center) noexcept {
    try {
        const std::string path = standardizedPath(storageDirectory);
        NotificationUserInfo userInfo;
        setText(userInfo, storagePathKey, path);
        // Here the sender is the calling process itself, whereas a library change carries the id
        // its caller supplies.
        userInfo.insert_or_assign(std::string(sourcePIDKey), NotificationValue(ProcessIdentity::current()));
        center.post(mcpActivityDidChange, path, userInfo);
    } catch (...) {
    }
}

void postSelectScript(const UUID& scriptID, const std::filesystem::path& storageDirectory,
                      NotificationCenter& center) noexcept {
    try {
        const std::string path = standardizedPath(storageDirectory);
        NotificationUserInfo userInfo;
        setText(userInfo, storagePathKey, path);
        // This map holds no "sourcePID", so a receiver cannot tell from it which process asked.
        setText(userInfo, scriptIDKey, scriptID.uuidString());
        center.post(selectScriptRequest, path, userInfo);
    } catch (...) {
    }
}

} // namespace morvane::MorvaneIPCNotification
