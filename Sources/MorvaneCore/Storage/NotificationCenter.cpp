#include "MorvaneCore/Storage/NotificationCenter.h"

#include <mutex>
#include <systemd/sd-bus.h>
#include <type_traits>
#include <unistd.h>

namespace morvane {

namespace {

constexpr std::string_view notificationPrefix = "com.local.morvane.";

struct MessageDeleter {
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using MessagePointer = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Appends the user-info map as a{sv}; false when sd-bus refuses a value (e.g. invalid UTF-8).
bool appendUserInfo(sd_bus_message* message, const NotificationUserInfo& userInfo) {
    if (sd_bus_message_open_container(message, 'a', "{sv}") < 0) {
        return false;
    }
    for (const auto& [key, value] : userInfo) {
        if (sd_bus_message_open_container(message, 'e', "sv") < 0 ||
            sd_bus_message_append(message, "s", key.c_str()) < 0) {
            return false;
        }
        const int appended = std::visit(
            [&](const auto& payload) {
                if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, std::string>) {
                    return sd_bus_message_append(message, "v", "s", payload.c_str());
                } else {
                    return sd_bus_message_append(message, "v", "i", static_cast<std::int32_t>(payload));
                }
            },
            value);
        if (appended < 0 || sd_bus_message_close_container(message) < 0) {
            return false;
        }
    }
    return sd_bus_message_close_container(message) >= 0;
}

} // namespace

struct DBusNotificationCenter::Connection {
    std::mutex mutex;
    std::optional<std::string> address;
    sd_bus* bus = nullptr;
    pid_t owner = 0; // the process that opened `bus`

    // The open connection, opening it when there is none; nullptr when no bus is reachable.
    sd_bus* open() {
        if (bus != nullptr && owner != ::getpid()) {
            // Inherited through fork(): the connection belongs to the parent and must not be
            // used or closed here. Leave it and open one of our own.
            bus = nullptr;
        }
        if (bus != nullptr) {
            return bus;
        }
        sd_bus* opened = nullptr;
        int result;
        if (address) {
            result = sd_bus_new(&opened);
            if (result >= 0) {
                result = sd_bus_set_address(opened, address->c_str());
            }
            if (result >= 0) {
                result = sd_bus_set_bus_client(opened, 1);
            }
            if (result >= 0) {
                result = sd_bus_start(opened);
            }
        } else {
            result = sd_bus_open_user(&opened);
        }
        if (result < 0) {
            sd_bus_unref(opened);
            return nullptr;
        }
        bus = opened;
        owner = ::getpid();
        return bus;
    }

    void drop() noexcept {
        if (bus != nullptr && owner == ::getpid()) {
            sd_bus_flush_close_unref(bus);
        }
        bus = nullptr;
    }
};

DBusNotificationCenter::DBusNotificationCenter(std::optional<std::string> busAddress)
    : connection_(std::make_unique<Connection>()) {
    connection_->address = std::move(busAddress);
}

DBusNotificationCenter::~DBusNotificationCenter() {
    connection_->drop();
}

void DBusNotificationCenter::post(std::string_view name, std::string_view object,
                                  const NotificationUserInfo& userInfo) noexcept {
    try {
        std::string member(name.starts_with(notificationPrefix) ? name.substr(notificationPrefix.size())
                                                                : name);
        const std::string objectText(object);

        std::lock_guard lock(connection_->mutex);
        sd_bus* bus = connection_->open();
        if (bus == nullptr) {
            return;
        }
        sd_bus_message* rawMessage = nullptr;
        if (sd_bus_message_new_signal(bus, &rawMessage, std::string(objectPath).c_str(),
                                      std::string(interfaceName).c_str(), member.c_str()) < 0) {
            return; // not a valid member name: nothing can be sent
        }
        MessagePointer message(rawMessage);
        if (sd_bus_message_append(message.get(), "s", objectText.c_str()) < 0 ||
            !appendUserInfo(message.get(), userInfo)) {
            return;
        }
        // Deliver at once: the poster may be a short-lived process.
        if (sd_bus_send(bus, message.get(), nullptr) < 0 || sd_bus_flush(bus) < 0) {
            connection_->drop(); // a later post connects again
        }
    } catch (...) {
        // A post never fails for its caller.
    }
}

NotificationCenter& NotificationCenter::distributed() noexcept {
    static DBusNotificationCenter center;
    return center;
}

} // namespace morvane
