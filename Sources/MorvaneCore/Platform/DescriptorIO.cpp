#include "MorvaneCore/Platform/detail/DescriptorIO.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace morvane::DescriptorIO {

namespace {

// Waits until `descriptor` is ready for `events`; false when waiting itself fails.
bool waitUntilReady(int descriptor, short events) noexcept {
    pollfd entry{descriptor, events, 0};
    for (;;) {
        // With -1 the wait has no time limit. An error or hangup also wakes it and counts as
        // ready, so the retried read or write reports the outcome.
        if (::poll(&entry, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace

std::size_t readSome(int descriptor, char* into, std::size_t count) noexcept {
    for (;;) {
        const ssize_t got = ::read(descriptor, into, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(descriptor, POLLIN)) {
            continue;
        }
        return 0;
    }
}

bool writeAll(int descriptor, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written >= 0) {
            // Drops what was accepted: if 4 of 10 bytes went out, the next pass offers the other
            // 6.
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(descriptor, POLLOUT)) {
            continue;
        }
        return false;
    }
    return true;
}

} // namespace morvane::DescriptorIO
