/*
 * Keeps posted notifications in memory, in order of arrival, so they can be inspected later; one
 * mutex guards the list.
 */
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"

namespace morvane {

void RecordingNotificationCenter::post(std::string_view name, std::string_view object,
                                       const NotificationUserInfo& userInfo) noexcept {
    try {
        // Locking can throw as well, so it happens inside the try block.
        std::lock_guard lock(mutex_);
        posts_.push_back(Post{std::string(name), std::string(object), userInfo});
    } catch (...) {
        // Out of memory: the post is lost, as a real center may lose it.
    }
}

std::vector<RecordingNotificationCenter::Post> RecordingNotificationCenter::posts() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so later posts or a clear do not affect the
    // caller's list.
    return posts_;
}

std::vector<RecordingNotificationCenter::Post>
RecordingNotificationCenter::posts(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Post> matching;
    for (const auto& post : posts_) {
        if (post.name == name) {
            matching.push_back(post);
        }
    }
    return matching;
}

void RecordingNotificationCenter::clear() {
    std::lock_guard lock(mutex_);
    posts_.clear();
}

} // namespace morvane
