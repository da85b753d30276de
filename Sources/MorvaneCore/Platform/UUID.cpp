#include "MorvaneCore/Platform/UUID.h"

#include "MorvaneCore/Platform/PosixError.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>

namespace morvane {

namespace {

constexpr std::size_t textLength = 36;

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
    // Ids are parsed for every record of every load, so this is a table lookup per digit with one
    // validity check at the end.
    static constexpr auto digitValues = [] {
        std::array<std::uint8_t, 256> values{};
        values.fill(0x10); // not a hex digit
        for (int digit = 0; digit < 10; ++digit) {
            values['0' + digit] = static_cast<std::uint8_t>(digit);
        }
        for (int letter = 0; letter < 6; ++letter) {
            values['A' + letter] = values['a' + letter] = static_cast<std::uint8_t>(10 + letter);
        }
        return values;
    }();
    static constexpr std::array<std::uint8_t, 16> bytePositions{0,  2,  4,  6,  9,  11, 14, 16,
                                                                19, 21, 24, 26, 28, 30, 32, 34};
    if (text.size() != textLength || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    Bytes bytes{};
    unsigned invalid = 0;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const std::uint8_t high = digitValues[static_cast<unsigned char>(text[bytePositions[index]])];
        const std::uint8_t low = digitValues[static_cast<unsigned char>(text[bytePositions[index] + 1])];
        invalid |= high | low;
        bytes[index] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if ((invalid & 0x10) != 0) {
        return std::nullopt;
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
