/*
 * Compares and hashes text so that canonically equal strings, such as "é" precomposed or as "e"
 * plus U+0301, are equal and hash alike.
 */
#include "MorvaneCore/Models/detail/RecordHashing.h"

#include "MorvaneCore/Text/Unicode.h"

#include <functional>
#include <string>

namespace morvane::RecordHashing {

bool textEqual(std::string_view a, std::string_view b) {
    return a == b || Unicode::canonicallyEqual(a, b);
}

std::size_t textHash(std::string_view text) {
    // ASCII text is already in NFC, and the standard library hashes equal string and string_view
    // contents alike, so this shortcut agrees with the path below.
    if (Unicode::isASCII(text)) {
        return std::hash<std::string_view>{}(text);
    }
    return std::hash<std::string>{}(Unicode::nfc(text));
}

} // namespace morvane::RecordHashing
