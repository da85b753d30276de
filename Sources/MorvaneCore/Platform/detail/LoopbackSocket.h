#pragma once

#include <cstddef>
#include <cstdint>

// TCP sockets on the IPv4 loopback, the system calls under the HTTP transport's event loop. Every
// descriptor is non-blocking and closed on exec. Each call returns what the system call returns
// and leaves errno as it does, so that callers tell "try again" from failure. Any thread may call
// them, one at a time per descriptor.
namespace morvane::LoopbackSocket {

// A socket listening on exactly 127.0.0.1:`port` (0: a free port) with SO_REUSEADDR; -1 on failure
// (nothing is left open then).
int listenOnLoopback(std::uint16_t port) noexcept;
// The next pending connection of `listener`, or -1 (EAGAIN when none is pending).
int accept(int listener) noexcept;
long receive(int descriptor, char* into, std::size_t count) noexcept;
// Never raises SIGPIPE: a closed peer is EPIPE.
long send(int descriptor, const char* bytes, std::size_t count) noexcept;
// Ends the sending side; the peer reads the end after what was sent.
int shutdownSending(int descriptor) noexcept;
int close(int descriptor) noexcept;

} // namespace morvane::LoopbackSocket
