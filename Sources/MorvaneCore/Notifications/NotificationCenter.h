#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace morvane {

// A value of a notification's user-info map: a text or a 32-bit signed integer.
using NotificationValue = std::variant<std::string, std::int32_t>;
using NotificationUserInfo = std::map<std::string, NotificationValue, std::less<>>;

// Delivers named notifications to other processes. A post never fails from the caller's point
// of view: a center that cannot deliver drops the notification. The distributed center may be
// posted to from any thread (posts are serialised on its one connection).
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // `name` is the full notification name ("com.local.morvane.libraryDidChange"), `object`
    // identifies the library concerned (its standardized storage path).
    virtual void post(std::string_view name, std::string_view object,
                      const NotificationUserInfo& userInfo) noexcept = 0;

    // The process-wide center that reaches every process of the user's session (D-Bus session
    // bus); lives for the whole program.
    static NotificationCenter& distributed() noexcept;
};

// Posts each notification as a D-Bus signal: object path "/com/local/morvane", interface
// "com.local.morvane", member = the name without its "com.local.morvane." prefix, body (s a{sv})
// = the object and the user-info map (texts as "s", integers as "i").
//
// The connection is opened lazily on the first post, once per process (a child after fork()
// opens its own), and dropped when a send fails so that a later post may connect again. Without
// a reachable bus a post does nothing. Thread-safe.
class DBusNotificationCenter final : public NotificationCenter {
public:
    // `busAddress` in D-Bus address form ("unix:path=..."); absent means the session bus of the
    // environment (DBUS_SESSION_BUS_ADDRESS, else the user's runtime directory).
    explicit DBusNotificationCenter(std::optional<std::string> busAddress = std::nullopt);
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    void post(std::string_view name, std::string_view object,
              const NotificationUserInfo& userInfo) noexcept override;

    static constexpr std::string_view objectPath = "/com/local/morvane";
    static constexpr std::string_view interfaceName = "com.local.morvane";

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace morvane
