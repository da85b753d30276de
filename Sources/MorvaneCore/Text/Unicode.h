#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text services over ICU. All text is UTF-8. Every function has an ASCII fast path that never
// calls ICU per character; ICU is used only for text outside ASCII. Invalid UTF-8 never fails:
// a malformed sequence reads as U+FFFD, one byte at a time. Every function may be called from any
// thread: the ICU objects they share are built once and never changed, or kept per thread.
namespace morvane::Unicode {

// --- UTF-8 ---------------------------------------------------------------------------------

bool isASCII(std::string_view text) noexcept;
bool isValidUTF8(std::string_view text) noexcept;

// Decodes the code point at `index` and advances `index` past it.
char32_t decodeNext(std::string_view text, std::size_t& index) noexcept;
void appendUTF8(std::string& out, char32_t codePoint);
// The text with every ill-formed byte replaced by U+FFFD, as the JSON writer stores it (for bytes
// from outside that are meant as text, such as a file name).
std::string wellFormedUTF8(std::string_view text);

// Length in UTF-16 code units (the unit in which the system reports text positions).
std::size_t utf16Length(std::string_view text) noexcept;

// --- Characters (extended grapheme clusters; CR LF is one character) -------------------------

// The characters of `text`, as slices of it, in order.
std::vector<std::string_view> characters(std::string_view text);
std::size_t characterCount(std::string_view text);
// The first `count` characters (all of the text when it has fewer).
std::string_view characterPrefix(std::string_view text, std::size_t count);

// --- Character classes (of a code point: a character is tested by its first code point) -----

bool isLetter(char32_t codePoint) noexcept;     // Alphabetic property
bool isNumber(char32_t codePoint) noexcept;     // any Unicode numeric type
bool isWhiteSpace(char32_t codePoint) noexcept; // White_Space property
// The trim set: general categories Zs, Zl, Zp, the tab, U+000A..U+000D and U+0085.
bool isWhiteSpaceOrLineBreak(char32_t codePoint) noexcept;
// Tab and general category Zs.
bool isSpaceOrTab(char32_t codePoint) noexcept;

// A character is uppercase when it is a single code point with the Uppercase property, or
// upper-casing leaves it unchanged while lower-casing changes it; lowercase symmetrically.
bool isUppercaseCharacter(std::string_view character);
bool isLowercaseCharacter(std::string_view character);

// --- Trimming (slices of the input) ----------------------------------------------------------

// Removes the trim set (see isWhiteSpaceOrLineBreak) from both ends.
std::string_view trimmed(std::string_view text) noexcept;
// Removes tabs and Zs space separators only from both ends.
std::string_view trimmedSpacesAndTabs(std::string_view text) noexcept;

// --- Equality, comparison and search ----------------------------------------------------------

// Canonical equivalence: equal after NFC normalisation.
bool canonicallyEqual(std::string_view a, std::string_view b);
std::string nfc(std::string_view text);

// Non-localised case-insensitive comparison with default case folding of canonically equivalent
// forms, in code point order; -1, 0 or 1.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
bool caseInsensitiveEqual(std::string_view a, std::string_view b);

// Locale-aware comparison and search: localizedCaseInsensitiveCompare and
// localizedCaseInsensitiveContains, declared in LocalizedComparison.h.

// --- Folding and case mapping -----------------------------------------------------------------

// NFD, then every combining mark (general category Mn) dropped: "Ünïcödé" -> "Unicode"; the
// rest is recomposed (NFC), so that Hangul syllables, for one, keep their form.
std::string foldDiacritics(std::string_view text);
// Full (context-sensitive, length-changing) case mapping in the root locale.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

} // namespace morvane::Unicode
