#include "MorvaneMCP/ClientSetup/detail/InstallTextEncoding.h"

#include <cstddef>
#include <cstdint>

namespace morvane::InstallTextEncoding {

namespace {

bool isASCIIAlphanumeric(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAllowed(char c, QueryCharacters allowed) noexcept {
    if (isASCIIAlphanumeric(c)) {
        return true;
    }
    // The query set's punctuation is -._~!$&'()*+,;=:@/?; "#" is not in it.
    const std::string_view punctuation =
        allowed == QueryCharacters::withoutDelimiters ? "-._~!$'()*,;:@/?" : "-._~!$&'()*,;:@?";
    return punctuation.find(c) != std::string_view::npos;
}

} // namespace

std::string percentEncoded(std::string_view text, QueryCharacters allowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (const char c : text) {
        if (isAllowed(c, allowed)) {
            out.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xF]);
    }
    return out;
}

std::string base64Encoded(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                        << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[group >> 18 & 0x3F]);
        out.push_back(alphabet[group >> 12 & 0x3F]);
        out.push_back(alphabet[group >> 6 & 0x3F]);
        out.push_back(alphabet[group & 0x3F]);
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left == 2) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out.push_back(alphabet[group >> 18 & 0x3F]);
        out.push_back(alphabet[group >> 12 & 0x3F]);
        out.push_back(left == 2 ? alphabet[group >> 6 & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::string shellQuoted(std::string_view word) {
    bool plain = !word.empty();
    for (const char c : word) {
        if (!isASCIIAlphanumeric(c) && std::string_view("_@%+=:,./-").find(c) == std::string_view::npos) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return std::string(word);
    }
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

} // namespace morvane::InstallTextEncoding
