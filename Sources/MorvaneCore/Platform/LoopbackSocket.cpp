#include "MorvaneCore/Platform/detail/LoopbackSocket.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane::LoopbackSocket {

int listenOnLoopback(std::uint16_t port) noexcept {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return -1;
    }
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The option must precede bind to let a restart reuse a port whose old connections linger in
    // TIME_WAIT.
    if (::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, SOMAXCONN) != 0) {
        // close may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

int accept(int listener) noexcept {
    // Accepted sockets don't inherit the listener's flags on Linux.
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

long receive(int descriptor, char* into, std::size_t count) noexcept {
    // 0 for a nonzero count means the peer finished sending.
    return ::recv(descriptor, into, count, 0);
}

long send(int descriptor, const char* bytes, std::size_t count) noexcept {
    // A closed peer yields EPIPE instead of a SIGPIPE; fewer bytes than count may go out.
    return ::send(descriptor, bytes, count, MSG_NOSIGNAL);
}

int shutdownSending(int descriptor) noexcept {
    return ::shutdown(descriptor, SHUT_WR);
}

int close(int descriptor) noexcept {
    return ::close(descriptor);
}

} // namespace morvane::LoopbackSocket
