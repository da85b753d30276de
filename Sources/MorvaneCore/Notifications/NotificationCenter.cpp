#include "MorvaneCore/Notifications/NotificationCenter.h"

#include "MorvaneCore/Platform/Environment.h"
#include "MorvaneCore/Platform/ProcessIdentity.h"
#include "MorvaneCore/Platform/detail/DynamicLibrary.h"

#include <mutex>
#include <systemd/sd-bus.h>
#include <type_traits>

namespace morvane {

namespace {

constexpr std::string_view notificationPrefix = "com.local.morvane.";

// The sd-bus entry points the center calls. libsystemd (and the compression and
// crypto libraries it pulls in) is loaded at the first post that may reach a
// bus, not at program start: most runs of a short-lived server never post, or
// post without any bus to reach. The library is never unloaded, so the pointers
// stay valid for the life of the process, also in a forked child.
struct SDBus {
    decltype(&sd_bus_new) busNew;
    decltype(&sd_bus_set_address) setAddress;
    decltype(&sd_bus_set_bus_client) setBusClient;
    decltype(&sd_bus_start) start;
    decltype(&sd_bus_open_user) openUser;
    decltype(&sd_bus_unref) unref;
    decltype(&sd_bus_flush_close_unref) flushCloseUnref;
    decltype(&sd_bus_send) send;
    decltype(&sd_bus_flush) flush;
    decltype(&sd_bus_message_new_signal) messageNewSignal;
    decltype(&sd_bus_message_unref) messageUnref;
    decltype(&sd_bus_message_append) messageAppend;
    decltype(&sd_bus_message_open_container) messageOpenContainer;
    decltype(&sd_bus_message_close_container) messageCloseContainer;

    // The loaded functions; null when libsystemd or one of them is missing, which
    // leaves the process without a bus. Loaded once per process; thread-safe.
    static const SDBus* get() noexcept {
        static const std::optional<SDBus> loaded = load();
        return loaded ? &*loaded : nullptr;
    }

private:
    static std::optional<SDBus> load() noexcept {
        void* library = DynamicLibrary::loadForever("libsystemd.so.0");
        if (library == nullptr) {
            return std::nullopt;
        }
        bool complete = true;
        auto resolve = [&]<typename Function>(Function& function, const char* name) {
            function = reinterpret_cast<Function>(DynamicLibrary::symbol(library, name));
            complete = complete && function != nullptr;
        };
        SDBus api{};
        resolve(api.busNew, "sd_bus_new");
        resolve(api.setAddress, "sd_bus_set_address");
        resolve(api.setBusClient, "sd_bus_set_bus_client");
        resolve(api.start, "sd_bus_start");
        resolve(api.openUser, "sd_bus_open_user");
        resolve(api.unref, "sd_bus_unref");
        resolve(api.flushCloseUnref, "sd_bus_flush_close_unref");
        resolve(api.send, "sd_bus_send");
        resolve(api.flush, "sd_bus_flush");
        resolve(api.messageNewSignal, "sd_bus_message_new_signal");
        resolve(api.messageUnref, "sd_bus_message_unref");
        resolve(api.messageAppend, "sd_bus_message_append");
        resolve(api.messageOpenContainer, "sd_bus_message_open_container");
        resolve(api.messageCloseContainer, "sd_bus_message_close_container");
        if (!complete) {
            return std::nullopt; // the handle stays open: unloading is never worth
                                 // the risk
        }
        return api;
    }
};

// Whether the environment names a session bus at all. sd_bus_open_user() looks
// at DBUS_SESSION_BUS_ADDRESS, then at XDG_RUNTIME_DIR (the bus socket inside
// it), and fails at once when neither is set; checking the same first spares
// loading libsystemd for nothing.
bool environmentNamesSessionBus() noexcept {
    return Environment::trustedValue("DBUS_SESSION_BUS_ADDRESS").has_value() ||
           Environment::trustedValue("XDG_RUNTIME_DIR").has_value();
}

class MessagePointer {
public:
    MessagePointer(const SDBus& api, sd_bus_message* message) noexcept : api_(&api), message_(message) {}
    ~MessagePointer() { api_->messageUnref(message_); }
    MessagePointer(const MessagePointer&) = delete;
    MessagePointer& operator=(const MessagePointer&) = delete;

    sd_bus_message* get() const noexcept { return message_; }

private:
    const SDBus* api_;
    sd_bus_message* message_;
};

// Appends the user-info map as a{sv}; false when sd-bus refuses a value (e.g.
// invalid UTF-8).
bool appendUserInfo(const SDBus& api, sd_bus_message* message, const NotificationUserInfo& userInfo) {
    if (api.messageOpenContainer(message, 'a', "{sv}") < 0) {
        return false;
    }
    for (const auto& [key, value] : userInfo) {
        if (api.messageOpenContainer(message, 'e', "sv") < 0 ||
            api.messageAppend(message, "s", key.c_str()) < 0) {
            return false;
        }
        const int appended = std::visit(
            [&](const auto& payload) {
                if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, std::string>) {
                    return api.messageAppend(message, "v", "s", payload.c_str());
                } else {
                    return api.messageAppend(message, "v", "i", static_cast<std::int32_t>(payload));
                }
            },
            value);
        if (appended < 0 || api.messageCloseContainer(message) < 0) {
            return false;
        }
    }
    return api.messageCloseContainer(message) >= 0;
}

// The process-wide center may close its connection during static destruction, after the table
// above has been "destroyed": a trivially destructible table stays usable until the process ends.
static_assert(std::is_trivially_destructible_v<std::optional<SDBus>>);

} // namespace

struct DBusNotificationCenter::Connection {
    std::mutex mutex;
    std::optional<std::string> address;
    sd_bus* bus = nullptr;
    std::int32_t owner = 0; // the process that opened `bus`

    // The open connection, opening it when there is none; nullptr when no bus is
    // reachable.
    sd_bus* open(const SDBus& api) {
        if (bus != nullptr && owner != ProcessIdentity::current()) {
            // Inherited through fork(): the connection belongs to the parent and must
            // not be used or closed here. Leave it and open one of our own.
            bus = nullptr;
        }
        if (bus != nullptr) {
            return bus;
        }
        sd_bus* opened = nullptr;
        int result;
        if (address) {
            result = api.busNew(&opened);
            if (result >= 0) {
                result = api.setAddress(opened, address->c_str());
            }
            if (result >= 0) {
                result = api.setBusClient(opened, 1);
            }
            if (result >= 0) {
                result = api.start(opened);
            }
        } else {
            result = api.openUser(&opened);
        }
        if (result < 0) {
            api.unref(opened);
            return nullptr;
        }
        bus = opened;
        owner = ProcessIdentity::current();
        return bus;
    }

    void drop() noexcept {
        // A connection exists only once libsystemd has been loaded.
        if (bus != nullptr && owner == ProcessIdentity::current()) {
            SDBus::get()->flushCloseUnref(bus);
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
        if (connection_->bus == nullptr && !connection_->address && !environmentNamesSessionBus()) {
            return;
        }
        const SDBus* api = SDBus::get();
        if (api == nullptr) {
            return;
        }
        sd_bus* bus = connection_->open(*api);
        if (bus == nullptr) {
            return;
        }
        sd_bus_message* rawMessage = nullptr;
        if (api->messageNewSignal(bus, &rawMessage, std::string(objectPath).c_str(),
                                  std::string(interfaceName).c_str(), member.c_str()) < 0) {
            return; // not a valid member name: nothing can be sent
        }
        MessagePointer message(*api, rawMessage);
        if (api->messageAppend(message.get(), "s", objectText.c_str()) < 0 ||
            !appendUserInfo(*api, message.get(), userInfo)) {
            return;
        }
        // Deliver at once: the poster may be a short-lived process.
        if (api->send(bus, message.get(), nullptr) < 0 || api->flush(bus) < 0) {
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
