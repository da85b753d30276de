#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <systemd/sd-bus.h>
#include <variant>
#include <vector>

namespace morvane::testing {

// A private dbus-daemon listening on a Unix socket for the life of the object, with a
// connection of ours that collects the notification signals sent on it (object path
// "/com/local/morvane", interface "com.local.morvane").
class PrivateSessionBus {
public:
    // The user-info map as it travels: each value a D-Bus string or 32-bit integer variant.
    using UserInfo = std::map<std::string, std::variant<std::string, std::int32_t>, std::less<>>;

    // One signal, decoded from its body (s a{sv}); a body of another shape fails the test.
    struct Signal {
        std::string path;
        std::string interface;
        std::string member;
        std::string object; // the first argument
        UserInfo userInfo;  // the second
    };

    // Starts the daemon on `socket`; address() is empty when it did not start or cannot be
    // reached.
    explicit PrivateSessionBus(const std::filesystem::path& socket);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // "unix:path=..." as the daemon printed it.
    const std::string& address() const noexcept { return address_; }

    // The signals received so far, waiting until at least `count` have arrived or `timeout`
    // has passed.
    const std::vector<Signal>& waitForSignals(std::size_t count, std::chrono::milliseconds timeout);

private:
    static int collect(sd_bus_message* message, void* userData, sd_bus_error* error);

    pid_t pid_ = -1;
    std::string address_;
    sd_bus* listener_ = nullptr;
    std::vector<Signal> received_;
};

} // namespace morvane::testing
