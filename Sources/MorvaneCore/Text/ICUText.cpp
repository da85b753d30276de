/*
 * Converts between UTF-8 and the forms ICU takes, and turns ICU error codes into exceptions.
 * Ill-formed input is never rejected: both decoding loops step through decodeNext and put U+FFFD
 * in place of each bad byte.
 */
#include "MorvaneCore/Text/detail/ICUText.h"

#include "MorvaneCore/Text/UTF8.h"

#include <memory>
#include <stdexcept>
#include <unicode/locid.h>

namespace morvane::ICUText {

using UTF8::decodeNext;
using UTF8::replacementCharacter;

[[noreturn]] void failICU(const char* what, UErrorCode status) {
    throw std::runtime_error(std::string("ICU ") + what + " failed: " + u_errorName(status));
}

// The result views either `text` or `storage`, so both must outlive its use; `storage` is left
// untouched when `text` is already well-formed.
std::string_view wellFormed(std::string_view text, std::string& storage) {
    if (UTF8::isWellFormed(text)) {
        return text;
    }
    storage.clear();
    storage.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t codePoint = decodeNext(text, i);
        // A real U+FFFD in the input takes three bytes, so a length of 1 marks an ill-formed byte.
        if (codePoint == replacementCharacter && i - start == 1) {
            UTF8::append(storage, replacementCharacter);
        } else {
            storage.append(text.substr(start, i - start));
        }
    }
    return storage;
}

// UTF-16 for ICU's UTF-16 interfaces, one U+FFFD per ill-formed byte. When
// `offsets` is given it receives the byte offset in `text` of every code unit,
// plus text.size() at the end, so that positions ICU reports map back onto the
// original bytes.
void toUTF16(std::string_view text, std::u16string& units, std::vector<std::uint32_t>* offsets) {
    units.clear();
    if (offsets != nullptr) {
        offsets->clear();
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto start = static_cast<std::uint32_t>(i);
        const char32_t codePoint = decodeNext(text, i);
        if (codePoint >= 0x10000) {
            // 0xD7C0 is 0xD800 less 0x10000 >> 10: U+1F600 gives 0xD7C0 + 0x7D = 0xD83D, then
            // 0xDC00 | 0x200 = 0xDE00.
            units.push_back(static_cast<char16_t>(0xD7C0 + (codePoint >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
            // Both halves map to the character's first byte: "a" followed by U+1F600 yields
            // offsets 0, 1, 1, 5.
            if (offsets != nullptr) {
                offsets->push_back(start);
                offsets->push_back(start);
            }
        } else {
            units.push_back(static_cast<char16_t>(codePoint));
            if (offsets != nullptr) {
                offsets->push_back(start);
            }
        }
    }
    if (offsets != nullptr) {
        offsets->push_back(static_cast<std::uint32_t>(text.size()));
    }
}

icu::UnicodeString unicodeString(std::string_view text) {
    std::u16string units;
    toUTF16(text, units, nullptr);
    // This constructor copies the units, so the local buffer may go away.
    return icu::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Callers on one thread share this iterator, so setting its text replaces what an earlier caller
// set. The reference must not be passed to another thread.
icu::BreakIterator& characterBreakIterator() {
    // Break iterators are not thread-safe; one per thread, made once.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || made == nullptr) {
            // Throwing here leaves the thread's iterator uninitialized, so the next call tries
            // again.
            failICU("character break iterator", status);
        }
        return made;
    }();
    return *iterator;
}

} // namespace morvane::ICUText
