#include "MorvaneCore/Platform/UUID.h"

#include "MorvaneCore/Platform/PosixError.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>

namespace morvane {

namespace {

// Byte offsets at which the canonical text has a hyphen.
constexpr bool isHyphenPosition(std::size_t position) noexcept {
    return position == 8 || position == 13 || position == 18 || position == 23;
}

constexpr std::size_t textLength = 36;

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string format(const UUID::Bytes& bytes, const char* digits) {
    std::string text;
    text.reserve(textLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace

namespace {

void fillFromKernel(std::uint8_t* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        // Blocks only until the kernel's pool is first initialised, early in boot.
        const ssize_t got = ::getrandom(data + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PosixError(errno, "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
}

// Bumped in the child after every fork, so that a child never hands out bytes its parent has
// already buffered (two processes must never mint the same id).
std::atomic<unsigned> forkGeneration{0};

void registerForkHandler() {
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }); });
}

// Random bytes drawn from the kernel a page at a time: one system call per 256 ids instead of
// one per id.
struct RandomPool {
    std::array<std::uint8_t, 4096> bytes;
    std::size_t used = bytes.size();
    unsigned generation = 0;

    void take(std::uint8_t* out, std::size_t count) {
        const unsigned current = forkGeneration.load(std::memory_order_relaxed);
        if (generation != current || bytes.size() - used < count) {
            fillFromKernel(bytes.data(), bytes.size());
            used = 0;
            generation = current;
        }
        std::memcpy(out, bytes.data() + used, count);
        // Never reuse handed-out bytes, not even by accident of a later bug.
        std::memset(bytes.data() + used, 0, count);
        used += count;
    }
};

} // namespace

UUID UUID::random() {
    registerForkHandler();
    thread_local RandomPool pool;
    Bytes bytes;
    pool.take(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // variant 1 (RFC 4122)
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) noexcept {
    if (text.size() != textLength) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < textLength;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byteIndex++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    return format(bytes_, "0123456789ABCDEF");
}

std::string UUID::lowercaseString() const {
    return format(bytes_, "0123456789abcdef");
}

std::size_t UUID::hash() const noexcept {
    // FNV-1a over all 16 bytes: random ids are already uniform, parsed ones need not be.
    std::uint64_t value = 0xcbf29ce484222325ULL;
    for (const std::uint8_t byte : bytes_) {
        value = (value ^ byte) * 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(value);
}

} // namespace morvane
