/*
 * Segments, classifies, trims, compares and maps UTF-8 text, answering plain ASCII with byte loops
 * and handing the rest to ICU. Splitting, counting and prefixes run on one segmentation loop that
 * reports byte ranges to a callback. Comparison and diacritic folding pass through UTF-16, while
 * NFC and case mapping stay in UTF-8. The tests for the case of a character rest on the case
 * mappings at the end. Functions that return views point into the caller's text, so that text must
 * outlive them. ICU errors checked here go to failICU.
 */
#include "MorvaneCore/Text/Unicode.h"

#include "MorvaneCore/Text/UTF8.h"
#include "MorvaneCore/Text/detail/ASCII.h"
#include "MorvaneCore/Text/detail/ICUText.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/usetiter.h>
#include <unicode/utext.h>

namespace morvane::Unicode {

namespace {

using ASCII::isASCIIByte;
using UTF8::replacementCharacter;
constexpr bool isContinuationByte(char c) noexcept {
    return UTF8::isContinuationByte(static_cast<unsigned char>(c));
}
constexpr char asciiLower(char c) noexcept {
    return ASCII::lower(c);
}
constexpr char asciiUpper(char c) noexcept {
    return ASCII::upper(c);
}

using UTF8::asciiPrefixLength;
using namespace ICUText;

// Reduces any int to -1, 0 or 1: for -7 the two tests give 0 - 1 = -1.
int sign(int value) noexcept {
    return (value > 0) - (value < 0);
}

// --- Grapheme clusters
// ----------------------------------------------------------------------

// Calls emit(start, end) with the byte range of every character in order, until
// it returns false. Between two ASCII characters there is always a boundary, CR
// LF excepted (no rule of extended grapheme clusters joins two ASCII characters
// otherwise), so ASCII stretches are cut here and ICU sees only the stretches
// around non-ASCII text, starting and ending at such sure boundaries.
template <class Emit> void forEachCharacter(std::string_view text, Emit&& emit) {
    const std::size_t size = text.size();
    // Reads the byte before `at`, so `at` must be at least 1; the end of the text is tested first,
    // which keeps text[at] in range.
    const auto sureBoundary = [&](std::size_t at) {
        return at == size || (isASCIIByte(text[at - 1]) && isASCIIByte(text[at]) &&
                              !(text[at - 1] == '\r' && text[at] == '\n'));
    };
    // Both buffers keep their capacity between calls on a thread. ICU reads `units` and the loop
    // below reads `offsets` while emit runs, so emit must not start another segmentation on the
    // same thread.
    thread_local std::u16string units;
    thread_local std::vector<std::uint32_t> offsets;
    std::size_t i = 0;
    while (i < size) {
        // An ASCII byte is cut off alone only when no non-ASCII byte follows, since a combining
        // mark there would belong to it. In "ae" + U+0301 + "b c", 'a' is emitted here as bytes 0
        // to 1, but 'e' opens a stretch.
        if (isASCIIByte(text[i]) && (i + 1 == size || isASCIIByte(text[i + 1]))) {
            const std::size_t end = text[i] == '\r' && i + 1 < size && text[i + 1] == '\n' ? i + 2 : i + 1;
            if (!emit(i, end)) {
                return;
            }
            i = end;
            continue;
        }
        // Grows the stretch to the next sure boundary. In the example above it covers bytes 1 to
        // 5, 'e', the mark and 'b', because the first ASCII pair after the mark is 'b' and the
        // space; ICU then yields 1 to 4 and 4 to 5.
        std::size_t stretchEnd = i + 1;
        while (!sureBoundary(stretchEnd)) {
            ++stretchEnd;
        }
        toUTF16(text.substr(i, stretchEnd - i), units, &offsets);
        UErrorCode status = U_ZERO_ERROR;
        UText utext = UTEXT_INITIALIZER;
        utext_openUChars(&utext, units.data(), static_cast<int64_t>(units.size()), &status);
        icu::BreakIterator& iterator = characterBreakIterator();
        iterator.setText(&utext, status);
        if (U_FAILURE(status)) {
            utext_close(&utext);
            failICU("character segmentation", status);
        }
        bool more = true;
        std::size_t previous = i;
        for (int32_t boundary = iterator.next(); more && boundary != icu::BreakIterator::DONE;
             boundary = iterator.next()) {
            // Boundaries count UTF-16 units from the start of the stretch, and `offsets` turns
            // them into bytes. The last boundary equals units.size(), so the table needs an entry
            // for the end as well as one per unit.
            const std::size_t at = i + offsets[static_cast<std::size_t>(boundary)];
            more = emit(previous, at);
            previous = at;
        }
        utext_close(&utext);
        if (!more) {
            return;
        }
        i = stretchEnd;
    }
}

} // namespace

// --- UTF-8
// -------------------------------------------------------------------------------------

bool isASCII(std::string_view text) noexcept {
    return asciiPrefixLength(text) == text.size();
}

bool isValidUTF8(std::string_view text) noexcept {
    return UTF8::isWellFormed(text);
}

char32_t decodeNext(std::string_view text, std::size_t& index) noexcept {
    return UTF8::decodeNext(text, index);
}

std::string wellFormedUTF8(std::string_view text) {
    // The text is copied into the returned string while `storage` is still alive, as the result of
    // wellFormed may refer to it.
    std::string storage;
    return std::string(wellFormed(text, storage));
}

void appendUTF8(std::string& out, char32_t codePoint) {
    UTF8::append(out, codePoint);
}

// Counts without converting: an ASCII run adds its length, a code point from U+10000 up adds a
// surrogate pair, any other adds 1, and so does each ill-formed byte, read as U+FFFD. "aé😀" gives
// 1 + 1 + 2 = 4.
std::size_t utf16Length(std::string_view text) noexcept {
    std::size_t length = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run = asciiPrefixLength(text.substr(i));
        length += run;
        i += run;
        if (i < text.size()) {
            length += decodeNext(text, i) >= 0x10000 ? 2 : 1;
        }
    }
    return length;
}

// --- Characters
// ----------------------------------------------------------------------------------

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    // A character takes at least one byte, so the byte count is an upper bound and the vector does
    // not reallocate.
    result.reserve(text.size());
    forEachCharacter(text, [&](std::size_t start, std::size_t end) {
        result.push_back(text.substr(start, end - start));
        return true;
    });
    return result;
}

std::size_t characterCount(std::string_view text) {
    if (isASCII(text)) {
        // In ASCII every byte is a character except that CR LF is one, so the count starts at the
        // size and drops by one per pair: "a\r\nb" gives 4 - 1 = 3. A CR without LF after it takes
        // nothing off.
        std::size_t count = text.size();
        for (const char* cr = static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
             cr != nullptr;) {
            const auto next = static_cast<std::size_t>(cr - text.data()) + 1;
            if (next < text.size() && text[next] == '\n') {
                --count;
            }
            cr = next < text.size()
                     ? static_cast<const char*>(std::memchr(text.data() + next, '\r', text.size() - next))
                     : nullptr;
        }
        return count;
    }
    std::size_t count = 0;
    forEachCharacter(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view characterPrefix(std::string_view text, std::size_t count) {
    // Needed because `seen` is already 1 at its first comparison: a count of 0 would never match
    // and the whole text would come back.
    if (count == 0) {
        return text.substr(0, 0);
    }
    std::size_t seen = 0;
    // Stays at the full size when the text has fewer than `count` characters, so a large count
    // returns everything.
    std::size_t end = text.size();
    forEachCharacter(text, [&](std::size_t, std::size_t characterEnd) {
        if (++seen == count) {
            end = characterEnd;
            return false;
        }
        return true;
    });
    return text.substr(0, end);
}

// --- Character classes
// -----------------------------------------------------------------------------

bool isLetter(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return (codePoint >= 'a' && codePoint <= 'z') || (codePoint >= 'A' && codePoint <= 'Z');
    }
    // Alphabetic is wider than the letter categories: it also takes in letter-like numbers such as
    // the Roman numeral U+2163.
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_ALPHABETIC);
}

bool isNumber(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return codePoint >= '0' && codePoint <= '9';
    }
    // Any numeric type counts, not just decimal digits, so U+00BD (one half) is a number too.
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return codePoint == ' ' || (codePoint >= 0x09 && codePoint <= 0x0D);
    }
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

bool isWhiteSpaceOrLineBreak(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return codePoint == ' ' || (codePoint >= 0x09 && codePoint <= 0x0D);
    }
    // U+0085 has the general category of a control character, so the category test below would
    // miss it.
    if (codePoint == 0x85) {
        return true;
    }
    const auto type = u_charType(static_cast<UChar32>(codePoint));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isSpaceOrTab(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return codePoint == ' ' || codePoint == '\t';
    }
    // The category holds the no-break space U+00A0 but not the line and paragraph separators
    // U+2028 and U+2029, which have categories of their own.
    return u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

namespace {

// A character of the case `property` names: a single code point with that
// property, or one that mapping to `same` leaves unchanged while mapping to
// `other` changes it.
bool isCharacterOfCase(std::string_view character, UProperty property, char asciiFirst, char asciiLast,
                       std::string (*same)(std::string_view), std::string (*other)(std::string_view)) {
    if (character.empty()) {
        return false;
    }
    if (character.size() == 1 && isASCIIByte(character[0])) {
        return character[0] >= asciiFirst && character[0] <= asciiLast;
    }
    std::size_t index = 0;
    const char32_t first = decodeNext(character, index);
    // The property speaks for one code point, so it counts only when decoding the first one used
    // up the whole character.
    if (index == character.size() && u_hasBinaryProperty(static_cast<UChar32>(first), property)) {
        return true;
    }
    // Decides characters of several code points: 'E' + U+0301 is unchanged by uppercasing and
    // changed by lowercasing, so it is uppercase. An uncased character is changed by neither
    // mapping and fails the second test; the titlecase U+01C5 is changed by both and fails the
    // first.
    return same(character) == character && other(character) != character;
}

} // namespace

bool isUppercaseCharacter(std::string_view character) {
    return isCharacterOfCase(character, UCHAR_UPPERCASE, 'A', 'Z', uppercased, lowercased);
}

bool isLowercaseCharacter(std::string_view character) {
    return isCharacterOfCase(character, UCHAR_LOWERCASE, 'a', 'z', lowercased, uppercased);
}

// --- Trimming
// ----------------------------------------------------------------------------------------

namespace {

// The start of the last code point of text[floor, end): the nearest lead byte
// within three continuation bytes when it decodes exactly up to `end`, else the
// last byte alone (an ill-formed byte, read as U+FFFD). This agrees with
// decoding forwards, because no well-formed sequence spans a lead byte.
std::size_t lastCodePointStart(std::string_view text, std::size_t floor, std::size_t end) noexcept {
    // Requires end > floor. For C3 A9 the search steps back from A9 to C3, which decodes exactly
    // to `end`. For 'a' followed by a stray 80 it steps back to 'a', which decodes to one byte
    // short of `end`, so the stray byte stands alone.
    std::size_t start = end - 1;
    for (int steps = 0; start > floor && steps < 3 && isContinuationByte(text[start]); ++steps) {
        --start;
    }
    std::size_t index = start;
    decodeNext(text.substr(0, end), index);
    return index == end ? start : end - 1;
}

// Trims forwards, then backwards, and returns a view into `text`. `inSet` sees decoded code
// points; an ill-formed byte arrives as U+FFFD, which neither set used here contains, so trimming
// stops at it.
template <class InSet> std::string_view trimmedBy(std::string_view text, InSet inSet) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!inSet(decodeNext(text, next))) {
            break;
        }
        start = next;
    }
    std::size_t end = text.size();
    // Stopping at `start` keeps the backward pass off what the forward pass removed; text wholly
    // in the set leaves end == start and gives an empty view.
    while (end > start) {
        const std::size_t last = lastCodePointStart(text, start, end);
        std::size_t index = last;
        // The text is cut at `end` so that decoding cannot run into bytes already trimmed.
        if (!inSet(decodeNext(text.substr(0, end), index))) {
            break;
        }
        end = last;
    }
    return text.substr(start, end - start);
}

} // namespace

std::string_view trimmed(std::string_view text) noexcept {
    return trimmedBy(text, isWhiteSpaceOrLineBreak);
}

std::string_view trimmedSpacesAndTabs(std::string_view text) noexcept {
    return trimmedBy(text, isSpaceOrTab);
}

// --- Equality, comparison and search
// ----------------------------------------------------------------

std::string nfc(std::string_view text) {
    if (isASCII(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        failICU("NFC normaliser", status);
    }
    std::string storage;
    const std::string_view valid = wellFormed(text, storage);
    const icu::StringPiece piece(valid.data(), static_cast<int32_t>(valid.size()));
    // Text already in NFC is returned without normalising. A failed check is not fatal: it falls
    // through to the full normalisation.
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
        return std::string(valid);
    }
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    // ICU functions do nothing when handed a failed status, so an error left by the check above
    // has to be cleared first.
    status = U_ZERO_ERROR;
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) {
        failICU("NFC normalisation", status);
    }
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    if (isASCII(a) && isASCII(b)) {
        return false; // ASCII is its own normal form
    }
    // One ASCII side is not enough to decide early: the Kelvin sign U+212A normalises to plain
    // "K", so those two are equal.
    return nfc(a) == nfc(b);
}

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t k = 0; k < common; ++k) {
            const auto x = static_cast<unsigned char>(asciiLower(a[k]));
            const auto y = static_cast<unsigned char>(asciiLower(b[k]));
            if (x != y) {
                return x < y ? -1 : 1;
            }
        }
        // With the common part equal, the shorter text sorts first: "Ab" against "abc" gives -1.
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    // Default case folding over canonically equivalent forms, in code point order
    // (which is also the byte order of UTF-8, as in the ASCII loop above).
    thread_local std::u16string left;
    // A second buffer, because both converted texts must exist at once for the comparison.
    thread_local std::u16string right;
    toUTF16(a, left, nullptr);
    toUTF16(b, right, nullptr);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t result = unorm_compare(
        left.data(), static_cast<int32_t>(left.size()), right.data(), static_cast<int32_t>(right.size()),
        U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &status);
    if (U_FAILURE(status)) {
        failICU("case-insensitive comparison", status);
    }
    // ICU promises only the sign of its result, while callers here get exactly -1, 0 or 1.
    return sign(result);
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        // Lowercasing ASCII keeps the length, so unequal sizes settle it. That holds only here:
        // "k" is one byte and the Kelvin sign three, yet they fold to the same letter.
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (asciiLower(a[k]) != asciiLower(b[k])) {
                return false;
            }
        }
        return true;
    }
    return caseInsensitiveCompare(a, b) == 0;
}

// --- Folding and case mapping
// ---------------------------------------------------------------------

std::string foldDiacritics(std::string_view text) {
    if (isASCII(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfcNormalizer = icu::Normalizer2::getNFCInstance(status);
    // One check covers both lookups, since the second leaves an earlier failure in place.
    if (U_FAILURE(status)) {
        failICU("normaliser", status);
    }
    // Decomposing splits an accented letter into base and marks, so that the loop below can drop
    // the marks: "é" becomes 'e' + U+0301, then "e". A letter without a decomposition, such as
    // "ø", passes unchanged.
    const icu::UnicodeString decomposed = nfd->normalize(unicodeString(text), status);
    if (U_FAILURE(status)) {
        failICU("NFD normalisation", status);
    }
    icu::UnicodeString stripped;
    for (int32_t k = 0; k < decomposed.length();) {
        const UChar32 codePoint = decomposed.char32At(k);
        // Nonspacing marks of every script are dropped, not only Latin accents; spacing and
        // enclosing marks remain.
        if (u_charType(codePoint) != U_NON_SPACING_MARK) {
            stripped.append(codePoint);
        }
        // Steps by one or two units, so a surrogate pair is read as one code point.
        k += U16_LENGTH(codePoint);
    }
    // Recomposed, so that what folding leaves alone (Hangul syllables, for one)
    // keeps its form.
    const icu::UnicodeString composed = nfcNormalizer->normalize(stripped, status);
    if (U_FAILURE(status)) {
        failICU("NFC normalisation", status);
    }
    return toUTF8(composed);
}

namespace {

// Chooses the direction of mapCase, which both public case functions call.
enum class Case { lower, upper };

// Full case mapping in the root locale; ASCII by a byte loop.
std::string mapCase(std::string_view text, Case target) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            c = target == Case::lower ? asciiLower(c) : asciiUpper(c);
        }
        return out;
    }
    std::string storage;
    const std::string_view valid = wellFormed(text, storage);
    std::string out;
    // Only a first estimate, as mapping can change the length: U+0390 takes two bytes and its
    // uppercase form six. The sink appends to `out`, which grows as needed.
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(valid.data(), static_cast<int32_t>(valid.size()));
    if (target == Case::lower) {
        // The empty locale name selects the root locale, so the result does not depend on the
        // user's language: 'I' lowercases to 'i' even on a Turkish system, as in the ASCII loop.
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    }
    if (U_FAILURE(status)) {
        failICU("case mapping", status);
    }
    return out;
}

} // namespace

std::string lowercased(std::string_view text) {
    return mapCase(text, Case::lower);
}

std::string uppercased(std::string_view text) {
    return mapCase(text, Case::upper);
}

} // namespace morvane::Unicode
