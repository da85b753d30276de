#pragma once

#include "MorvaneCore/Notifications/NotificationCenter.h"

#include <mutex>
#include <string>
#include <vector>

namespace morvane {

// A test double that keeps every post, in order, instead of delivering it. Thread-safe.
class RecordingNotificationCenter final : public NotificationCenter {
public:
    struct Post {
        std::string name;
        std::string object;
        NotificationUserInfo userInfo;

        friend bool operator==(const Post&, const Post&) = default;
    };

    void post(std::string_view name, std::string_view object,
              const NotificationUserInfo& userInfo) noexcept override;

    // A copy of the posts so far, oldest first.
    std::vector<Post> posts() const;
    // The posts so far with the given name, oldest first.
    std::vector<Post> posts(std::string_view name) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Post> posts_;
};

} // namespace morvane
