#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>
#include <vector>

// Conversions between the system's UTF-8 text and ICU's forms, shared by the Unicode services.
// Ill-formed UTF-8 reads as U+FFFD, one byte at a time, as everywhere else. Pure functions: any
// thread may call them.
namespace morvane::ICUText {

// Fails with std::runtime_error "ICU <what> failed: <status name>".
[[noreturn]] void failICU(const char* what, UErrorCode status);

// Valid UTF-8 for ICU's UTF-8 interfaces: the text itself when it is valid, else a copy in
// `storage` with every ill-formed byte replaced by U+FFFD.
std::string_view wellFormed(std::string_view text, std::string& storage);

// UTF-16 for ICU's UTF-16 interfaces, one U+FFFD per ill-formed byte. When `offsets` is given it
// receives the byte offset in `text` of every code unit, plus text.size() at the end, so that
// positions ICU reports map back onto the original bytes.
void toUTF16(std::string_view text, std::u16string& units, std::vector<std::uint32_t>* offsets);

// The character (extended grapheme cluster) break iterator of the root locale, one per thread
// (break iterators are not thread-safe), made on first use.
icu::BreakIterator& characterBreakIterator();

icu::UnicodeString unicodeString(std::string_view text);
std::string toUTF8(const icu::UnicodeString& text);

} // namespace morvane::ICUText
