#pragma once

// Byte-wise ASCII helpers of the text services' fast paths. Pure: any thread may call them.
namespace morvane::ASCII {

constexpr bool isASCIIByte(char c) noexcept {
    return static_cast<unsigned char>(c) < 0x80;
}
constexpr char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr char upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace morvane::ASCII
