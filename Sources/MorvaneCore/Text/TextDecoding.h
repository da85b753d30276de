#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decoding of bytes as text in one named encoding, through ICU converters that stop at the first
// byte sequence the encoding does not allow (no substitution). Each decoder returns the text as
// UTF-8, or absent when the bytes are not text in its encoding. Nothing else is done to the text:
// a byte-order mark that is text (U+FEFF at the start of UTF-8) is kept. Every function may be
// called from any thread.
namespace morvane::TextDecoding {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::string> utf8(std::string_view bytes);

// UTF-16 in the byte order that its byte-order mark names (FE FF big-endian, FF FE
// little-endian); the mark itself is not part of the text. Bytes without the mark, an odd number
// of bytes and unpaired surrogates are refused: without the mark almost any even-length 8-bit
// text would pass as UTF-16.
std::optional<std::string> utf16WithByteOrderMark(std::string_view bytes);

// Mac OS Roman (ICU's "macintosh"), which maps every byte value.
std::optional<std::string> macOSRoman(std::string_view bytes);

// ISO 8859-1, which maps every byte value to the code point of the same value.
std::optional<std::string> isoLatin1(std::string_view bytes);

} // namespace morvane::TextDecoding
