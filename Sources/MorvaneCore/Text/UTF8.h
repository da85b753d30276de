#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The one UTF-8 decoder of the system (Unicode's table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing above U+10FFFF), inline so that the hot loops of the script parser
// and the JSON writer pay no call per character. Pure functions: any thread may call them.
namespace morvane::UTF8 {

inline constexpr char32_t replacementCharacter = 0xFFFD;

constexpr bool isASCIIByte(unsigned char byte) noexcept {
    return byte < 0x80;
}
constexpr bool isContinuationByte(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence at `index` (which must lie inside `text`), storing its
// code point; 0 when the bytes there are ill-formed (codePoint is then left unchanged).
inline std::size_t wellFormedLength(std::string_view text, std::size_t index, char32_t& codePoint) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[index + k]); };
    const auto bits = [&](std::size_t k) { return static_cast<char32_t>(byte(k) & 0x3F); };
    const auto within = [&](std::size_t k, unsigned char low, unsigned char high) {
        return byte(k) >= low && byte(k) <= high;
    };
    const unsigned char lead = byte(0);
    const std::size_t left = text.size() - index;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead < 0xC2) {
        return 0;
    }
    if (lead < 0xE0) {
        if (left < 2 || !isContinuationByte(byte(1))) {
            return 0;
        }
        codePoint = (static_cast<char32_t>(lead & 0x1F) << 6) | bits(1);
        return 2;
    }
    if (lead < 0xF0) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        if (left < 3 || !within(1, low, high) || !isContinuationByte(byte(2))) {
            return 0;
        }
        codePoint = (static_cast<char32_t>(lead & 0x0F) << 12) | (bits(1) << 6) | bits(2);
        return 3;
    }
    if (lead < 0xF5) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        if (left < 4 || !within(1, low, high) || !isContinuationByte(byte(2)) ||
            !isContinuationByte(byte(3))) {
            return 0;
        }
        codePoint = (static_cast<char32_t>(lead & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
        return 4;
    }
    return 0;
}

// The code point at `index` and advances `index` past it; an ill-formed byte reads as U+FFFD and
// is skipped alone, and reading at or past the end gives U+FFFD without moving.
inline char32_t decodeNext(std::string_view text, std::size_t& index) noexcept {
    if (index >= text.size()) {
        return replacementCharacter;
    }
    char32_t codePoint = replacementCharacter;
    const std::size_t length = wellFormedLength(text, index, codePoint);
    if (length == 0) {
        ++index;
        return replacementCharacter;
    }
    index += length;
    return codePoint;
}

// The length of the first ASCII run of `text`, eight bytes at a time.
inline std::size_t asciiPrefixLength(std::string_view text) noexcept {
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    std::size_t index = 0;
    for (; index + 8 <= text.size(); index += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + index, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
    }
    while (index < text.size() && isASCIIByte(static_cast<unsigned char>(text[index]))) {
        ++index;
    }
    return index;
}

// Whether `text` is well-formed UTF-8 throughout; ASCII runs are skipped eight bytes at a time.
inline bool isWellFormed(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        i += asciiPrefixLength(text.substr(i));
        if (i == text.size()) {
            return true;
        }
        char32_t codePoint;
        const std::size_t length = wellFormedLength(text, i, codePoint);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Appends the encoding of `codePoint`; a surrogate or a value above U+10FFFF, which no UTF-8 can
// hold, is written as U+FFFD.
inline void append(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
        return;
    }
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = replacementCharacter;
    }
    char bytes[4];
    std::size_t length;
    if (codePoint < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        length = 2;
    } else if (codePoint < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        length = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (codePoint >> 18));
        length = 4;
    }
    for (std::size_t k = 1; k < length; ++k) {
        bytes[k] = static_cast<char>(0x80 | ((codePoint >> (6 * (length - 1 - k))) & 0x3F));
    }
    out.append(bytes, length);
}

} // namespace morvane::UTF8
