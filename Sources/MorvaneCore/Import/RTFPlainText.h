#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Plain text out of RTF: the words a reader sees, without formatting, tables of fonts, colours
// and styles, pictures, embedded objects, headers, footers or document information. Every
// function may be called from any thread.
namespace morvane::RTFPlainText {

// The state of one RTF group. A new group starts as a copy of the group around it.
struct GroupState {
    // How many fallback units follow a Unicode escape (\u) in this group, for readers that cannot
    // show the character; they are skipped. Set by \ucN.
    std::int64_t ucSkip = 1;
    // The group's text is not output (a destination that holds no document text, or one marked
    // by \* that this converter does not know).
    bool ignorable = false;

    friend bool operator==(const GroupState&, const GroupState&) = default;
};

// The document text of RTF bytes, with paragraph and line breaks as line feeds and tabs as tabs,
// trimmed of line breaks at both ends. Never fails: the bytes are read as UTF-8 (a leading
// byte-order mark dropped; an ill-formed sequence, as ICU delimits it, becomes U+FFFD), unbalanced
// closing braces are ignored, unclosed groups end with the input, \binN skips its N raw bytes,
// and escapes that mean nothing produce nothing. Non-ASCII 8-bit text arrives as \'hh escapes in
// Windows-1252 (decodeWindows1252Byte) or as \uN escapes, a surrogate pair as two of them.
//
// One pass over the input, one user-perceived character (extended grapheme cluster) at a time,
// with ICU consulted only next to non-ASCII bytes; nesting depth costs no recursion and, for
// groups that do not change their state, no memory.
std::string extractPlainTextFromRTF(std::string_view rtf);

// The character of a Windows-1252 byte as RTF writers use it: 0x85 and 0x91-0x97 are typographic
// punctuation, every other byte value is the code point of the same value (as in ISO 8859-1).
char32_t decodeWindows1252Byte(unsigned char byte) noexcept;

namespace detail {

// extractPlainTextFromRTF with character segmentation restarted every `segmentationWindow` bytes
// (at a character boundary; ICU positions are 32-bit). The default is large; tests pass small
// windows to show the restarts change nothing.
std::string extractPlainTextFromRTF(std::string_view rtf, std::size_t segmentationWindow);

} // namespace detail

} // namespace morvane::RTFPlainText
