#include "MorvaneCore/Platform/Unicode.h"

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

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

constexpr bool isASCIIByte(char c) noexcept {
    return static_cast<unsigned char>(c) < 0x80;
}
constexpr bool isContinuationByte(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
constexpr bool inRange(char c, unsigned char low, unsigned char high) noexcept {
    return static_cast<unsigned char>(c) >= low && static_cast<unsigned char>(c) <= high;
}
constexpr char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr char asciiUpper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Length of the first ASCII run of `text` (word at a time).
std::size_t asciiPrefixLength(std::string_view text) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
    }
    while (i < text.size() && isASCIIByte(text[i])) {
        ++i;
    }
    return i;
}

// The length of the well-formed sequence at `i` (Unicode's table of well-formed
// UTF-8 byte sequences), storing its code point; 0 when the bytes there are
// ill-formed.
std::size_t wellFormedLength(std::string_view text, std::size_t i, char32_t& codePoint) noexcept {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const std::size_t left = text.size() - i;
    const auto bits = [&](std::size_t k) { return static_cast<char32_t>(text[i + k] & 0x3F); };
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    if (b0 < 0xC2) {
        return 0;
    }
    if (b0 < 0xE0) {
        if (left < 2 || !isContinuationByte(text[i + 1])) {
            return 0;
        }
        codePoint = (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1);
        return 2;
    }
    if (b0 < 0xF0) {
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF; // no surrogates
        if (left < 3 || !inRange(text[i + 1], low, high) || !isContinuationByte(text[i + 2])) {
            return 0;
        }
        codePoint = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
        return 3;
    }
    if (b0 < 0xF5) {
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        if (left < 4 || !inRange(text[i + 1], low, high) || !isContinuationByte(text[i + 2]) ||
            !isContinuationByte(text[i + 3])) {
            return 0;
        }
        codePoint = (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
        return 4;
    }
    return 0;
}

[[noreturn]] void failICU(const char* what, UErrorCode status) {
    throw std::runtime_error(std::string("ICU ") + what + " failed: " + u_errorName(status));
}

// Valid UTF-8 for ICU's UTF-8 interfaces: the text itself when it is valid,
// else a copy in `storage` with every ill-formed byte replaced by U+FFFD.
std::string_view wellFormed(std::string_view text, std::string& storage) {
    if (isValidUTF8(text)) {
        return text;
    }
    storage.clear();
    storage.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t codePoint = decodeNext(text, i);
        if (codePoint == replacementCharacter && i - start == 1) {
            appendUTF8(storage, replacementCharacter);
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
            units.push_back(static_cast<char16_t>(0xD7C0 + (codePoint >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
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
    return icu::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// --- Grapheme clusters
// ----------------------------------------------------------------------

icu::BreakIterator& characterBreakIterator() {
    // Break iterators are not thread-safe; one per thread, made once.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || made == nullptr) {
            failICU("character break iterator", status);
        }
        return made;
    }();
    return *iterator;
}

// Calls emit(start, end) with the byte range of every character in order, until
// it returns false. Between two ASCII characters there is always a boundary, CR
// LF excepted (no rule of extended grapheme clusters joins two ASCII characters
// otherwise), so ASCII stretches are cut here and ICU sees only the stretches
// around non-ASCII text, starting and ending at such sure boundaries.
template <class Emit> void forEachCharacter(std::string_view text, Emit&& emit) {
    const std::size_t size = text.size();
    // Reads the byte before `at`, so `at` must be at least 1; the end of the text counts as a
    // boundary.
    const auto sureBoundary = [&](std::size_t at) {
        return at == size || (isASCIIByte(text[at - 1]) && isASCIIByte(text[at]) &&
                              !(text[at - 1] == '\r' && text[at] == '\n'));
    };
    // Reused between calls to save allocations. `emit` must not start another walk on the same
    // thread: it would overwrite these buffers while the ICU loop below still reads them.
    thread_local std::u16string units;
    thread_local std::vector<std::uint32_t> offsets;
    std::size_t i = 0;
    while (i < size) {
        // An ASCII byte is cut off alone only when the next byte is ASCII too or the text ends. In
        // "e" followed by U+0301 the "e" has to go to ICU, because the mark joins it. After CR LF
        // the next byte may be non-ASCII, and the cut still holds since nothing attaches to a line
        // feed.
        if (isASCIIByte(text[i]) && (i + 1 == size || isASCIIByte(text[i + 1]))) {
            const std::size_t end = text[i] == '\r' && i + 1 < size && text[i + 1] == '\n' ? i + 2 : i + 1;
            if (!emit(i, end)) {
                return;
            }
            i = end;
            continue;
        }
        // Grows the stretch to the next sure boundary. For "aé b" (61 C3 A9 20 62) it starts at 0
        // and stops at 4, between the space and "b": ICU divides "aé " into three characters, and
        // "b" takes the ASCII path.
        std::size_t stretchEnd = i + 1;
        while (!sureBoundary(stretchEnd)) {
            ++stretchEnd;
        }
        // ICU reports boundaries in UTF-16 units, and `offsets` turns them back into bytes of the
        // stretch. The last boundary equals the number of units, so the table needs an entry for
        // that end position as well.
        toUTF16(text.substr(i, stretchEnd - i), units, &offsets);
        UErrorCode status = U_ZERO_ERROR;
        UText utext = UTEXT_INITIALIZER;
        utext_openUChars(&utext, units.data(), static_cast<int64_t>(units.size()), &status);
        icu::BreakIterator& iterator = characterBreakIterator();
        // ICU calls do nothing once the status holds a failure, so the single check below covers
        // opening the text as well. The iterator reads `units` in place, which must stay unchanged
        // until the loop ends.
        iterator.setText(&utext, status);
        if (U_FAILURE(status)) {
            utext_close(&utext);
            failICU("character segmentation", status);
        }
        bool more = true;
        std::size_t previous = i;
        // The first next() moves past boundary 0, so each boundary returned is the end of a
        // character and `previous` is its start.
        for (int32_t boundary = iterator.next(); more && boundary != icu::BreakIterator::DONE;
             boundary = iterator.next()) {
            const std::size_t at = i + offsets[static_cast<std::size_t>(boundary)];
            more = emit(previous, at);
            previous = at;
        }
        utext_close(&utext);
        // A stop asked for by `emit` ends the whole walk, not just this stretch.
        if (!more) {
            return;
        }
        i = stretchEnd;
    }
}

// --- Locale-aware comparison and search
// --------------------------------------------------------

// What the search without ICU knows of one code point outside ASCII in the
// current collation (see searchWithoutICU).
struct CodePointTraits {
    enum Kind : std::uint8_t {
        unknown,    // not classified yet
        contextual, // may collate otherwise beside some neighbour, or move a
                    // boundary: ICU's to judge
        ignorable,  // no collation element that a search at secondary strength sees
        opaque,     // some element that no ASCII character has
        spelled,    // every element is that of an ASCII character: it collates as
                    // `spelling`
    };
    Kind kind = unknown;
    // A match of ASCII characters that ends just before this code point ends
    // there for StringSearch: its first collation element is seen, and a grapheme
    // boundary precedes it.
    bool solid = false;
    std::uint16_t spelling = 0; // index into LocalizedCollation::spellings
};

// The code points outside ASCII whose collation elements may depend on their
// neighbours: the first of every contraction or prefix mapping, and all the
// others of those that start in ASCII (such a mapping applies only when all of
// its code points are present, so one of these is).
struct ContextualCodePoints {
    icu::UnicodeSet set;
    bool asciiOnlyMapping = false; // some contraction or prefix mapping is made of ASCII only
};

using TraitsPage = std::array<CodePointTraits, 256>;

// The collator of ICU's default locale at secondary strength, remade when the
// default changes.
struct LocalizedCollation {
    std::string localeName;
    std::unique_ptr<icu::RuleBasedCollator> collator;
    std::unique_ptr<icu::StringSearch> search;
    // True when ASCII text collates as in the root order (no tailoring touches an
    // ASCII character, no contraction is made of ASCII only): ASCII then matches
    // at secondary strength exactly when it matches byte for byte up to case.
    bool asciiAsRoot = false;

    // The search without ICU for ASCII needles, prepared on first use.
    bool fastSearchPrepared = false;
    bool fastSearch = false;
    std::unique_ptr<icu::CollationElementIterator> elements;
    std::shared_ptr<const ContextualCodePoints> contextual;
    std::array<std::uint32_t, 128> asciiKeys{};           // search key of each ASCII character; 0: ignored
    std::vector<std::unique_ptr<TraitsPage>> traitsPages; // by code point >> 8, made on demand
    std::vector<std::string> spellings;
    std::map<std::string, std::uint16_t, std::less<>> spellingIndex;
};

bool tailoringTouchesASCII(const icu::Collator& collator) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::UnicodeSet> tailored(collator.getTailoredSet(status));
    if (U_FAILURE(status) || tailored == nullptr) {
        return true;
    }
    if (tailored->containsSome(0, 0x7F)) {
        return true;
    }
    for (icu::UnicodeSetIterator it(*tailored); it.next();) {
        if (it.isString()) {
            const icu::UnicodeString& string = it.getString();
            bool allASCII = true;
            for (int32_t k = 0; k < string.length() && allASCII; ++k) {
                allASCII = string.charAt(k) < 0x80;
            }
            if (allASCII) {
                return true;
            }
        }
    }
    return false;
}

void resetFastSearch(LocalizedCollation& state) {
    state.fastSearchPrepared = false;
    state.fastSearch = false;
    state.elements.reset(); // it points at the collator
    state.contextual.reset();
    state.traitsPages.clear();
    state.spellings.clear();
    state.spellingIndex.clear();
}

LocalizedCollation& localizedCollation() {
    thread_local LocalizedCollation state;
    const icu::Locale& current = icu::Locale::getDefault();
    if (state.collator != nullptr && state.localeName == current.getName()) {
        return state;
    }
    // ICU reads the C and POSIX process locales as "en_US_POSIX", whose collation
    // orders ASCII by code point and so separates upper from lower case at the
    // primary level; that would make these comparisons case-sensitive. Its
    // language and region collate properly.
    icu::Locale locale = current;
    if (std::strcmp(current.getVariant(), "POSIX") == 0) {
        locale = icu::Locale(current.getLanguage(), current.getCountry());
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || made == nullptr) {
        failICU("collator", status);
    }
    auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(made.get());
    if (ruleBased == nullptr) {
        failICU("collator", U_UNSUPPORTED_ERROR);
    }
    made.release();
    state.search.reset(); // it points at the old collator
    resetFastSearch(state);
    state.localeName.clear();
    state.collator.reset(ruleBased);
    state.collator->setStrength(icu::Collator::SECONDARY);
    state.collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON,
                                 status); // canonical equivalence
    if (U_FAILURE(status)) {
        failICU("collator attributes", status);
    }
    state.asciiAsRoot = !tailoringTouchesASCII(*state.collator);
    state.localeName = current.getName();
    return state;
}

// Characters that root collation ignores completely: C0 controls other than
// tab..CR, and DEL.
constexpr bool isIgnorableControl(char c) noexcept {
    return (c >= 0 && c < 0x09) || (c > 0x0D && c < 0x20) || c == 0x7F;
}

// --- Word-at-a-time ASCII (every byte of the word below 0x80)

constexpr std::uint64_t everyByte(unsigned char value) noexcept {
    return 0x0101010101010101ULL * value;
}
// The high bit of every byte in [low, high]: adding 0x80 - low sets a byte's
// high bit exactly when it is >= low, and no sum carries into the next byte.
constexpr std::uint64_t bytesInRange(std::uint64_t word, unsigned char low, unsigned char high) noexcept {
    return ((word + everyByte(0x80 - low)) ^ (word + everyByte(0x7F - high))) & highBits;
}
constexpr std::uint64_t lowerWord(std::uint64_t word) noexcept {
    return word | (bytesInRange(word, 'A', 'Z') >> 2); // 0x80 >> 2 is the case bit
}
constexpr bool hasIgnorableControlWord(std::uint64_t word) noexcept {
    return (bytesInRange(word, 0x00, 0x08) | bytesInRange(word, 0x0E, 0x1F) |
            bytesInRange(word, 0x7F, 0x7F)) != 0;
}

// `ascii`: ASCII text.
bool hasIgnorableControl(std::string_view ascii) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= ascii.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, ascii.data() + i, sizeof word);
        if (hasIgnorableControlWord(word)) {
            return true;
        }
    }
    for (; i < ascii.size(); ++i) {
        if (isIgnorableControl(ascii[i])) {
            return true;
        }
    }
    return false;
}

// `text` (ASCII) lowered into `out`.
void foldASCII(std::string_view text, std::string& out) {
    out.resize(text.size());
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        word = lowerWord(word);
        std::memcpy(out.data() + i, &word, sizeof word);
    }
    for (; i < text.size(); ++i) {
        out[i] = asciiLower(text[i]);
    }
}

// The first occurrence of `needle` (not empty) in `text` at or after `from`.
std::size_t find(std::string_view text, std::string_view needle, std::size_t from) noexcept {
    const std::size_t size = needle.size();
    if (from > text.size() || text.size() - from < size) {
        return std::string_view::npos;
    }
    const char* const data = text.data();
    const std::size_t lastStart = text.size() - size;
    std::size_t at = from;
#if defined(__SSE2__)
    // Sixteen starts at a time: a candidate has the needle's first byte there and its
    // last byte where it would end (Muła's filter); candidates are compared in full.
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; at + 16 <= lastStart + 1; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + size - 1));
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (candidates != 0) {
            const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(candidates));
            if (size <= 2 || std::memcmp(data + start + 1, needle.data() + 1, size - 2) == 0) {
                return start;
            }
            candidates &= candidates - 1;
        }
    }
#endif
    for (; at <= lastStart; ++at) {
        if (data[at] == needle.front() && std::memcmp(data + at, needle.data(), size) == 0) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Whether `text` is ASCII without ignorable controls: text whose collation elements are those of
// its characters one by one, each matching only itself up to case.
bool isPlainASCII(std::string_view text) noexcept {
    const char* const data = text.data();
    std::size_t at = 0;
#if defined(__SSE2__)
    // A signed byte below 0x09 is a control or, negative, not ASCII.
    const __m128i belowTab = _mm_set1_epi8(0x09);
    const __m128i aboveReturn = _mm_set1_epi8(0x0D);
    const __m128i belowSpace = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i bad = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(block, belowTab), _mm_cmpeq_epi8(block, del)),
            _mm_and_si128(_mm_cmpgt_epi8(block, aboveReturn), _mm_cmplt_epi8(block, belowSpace)));
        if (_mm_movemask_epi8(bad) != 0) {
            return false;
        }
    }
#endif
    for (; at < text.size(); ++at) {
        if (!isASCIIByte(data[at]) || isIgnorableControl(data[at])) {
            return false;
        }
    }
    return true;
}

#if defined(__SSE2__)
// The block with 'A'...'Z' lowered; every byte ASCII.
inline __m128i lowerBlock(__m128i block) noexcept {
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(block, _mm_set1_epi8('Z' + 1)));
    return _mm_or_si128(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

// Whether plain ASCII `haystack` contains `foldedNeedle` (lowered, not empty) up to case, lowering
// the haystack as it goes instead of copying it.
bool asciiCaseInsensitiveContains(std::string_view haystack, std::string_view foldedNeedle) noexcept {
    const std::size_t size = foldedNeedle.size();
    if (haystack.size() < size) {
        return false;
    }
    const char* const data = haystack.data();
    const std::size_t lastStart = haystack.size() - size;
    const auto matchesAt = [&](std::size_t start) {
        for (std::size_t k = 0; k < size; ++k) {
            if (asciiLower(data[start + k]) != foldedNeedle[k]) {
                return false;
            }
        }
        return true;
    };
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen starts at a time (Muła's filter on lowered bytes): a candidate has the needle's first
    // byte there and its last byte where it would end; candidates are compared in full.
    const __m128i first = _mm_set1_epi8(foldedNeedle.front());
    const __m128i last = _mm_set1_epi8(foldedNeedle.back());
    for (; at + 16 <= lastStart + 1; at += 16) {
        const __m128i starts = lowerBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)));
        const __m128i ends =
            lowerBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + size - 1)));
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (candidates != 0) {
            if (matchesAt(at + static_cast<std::size_t>(__builtin_ctz(candidates)))) {
                return true;
            }
            candidates &= candidates - 1;
        }
    }
#endif
    for (; at <= lastStart; ++at) {
        if (matchesAt(at)) {
            return true;
        }
    }
    return false;
}

// --- Search without ICU
//
// StringSearch (collation element matching as ICU 72 does it) compares
// "processed" elements: each 32-bit collation element cut to its primary and
// secondary orders, elements that come out zero skipped. A candidate match is a
// run of the text's elements equal to the needle's; it is accepted when it
// starts at a character's first element on a grapheme boundary, the element
// after it is not a later element of the same character (those report an empty
// source range), and its end reaches a grapheme boundary before the next seen
// element. So an accepted match covers the seen elements of whole characters.
//
// The search below is for ASCII needles in collations that leave ASCII as in
// the root order (each ASCII character has exactly one element, equal only to
// that of its other case, or none for the ignorable controls; checked in
// prepareFastSearch). When no code point of the haystack is contextual, every
// character has the elements it has alone, and:
// - A match needs characters whose seen elements are all ASCII elements, so it
//   lies in the haystack "skeleton": ASCII characters lowered, spelled
//   characters as their spelling, ignorable ones dropped, opaque ones as a byte
//   no needle has. No occurrence of the lowered needle in the skeleton: no
//   match.
// - An occurrence of the needle in the haystack's own ASCII bytes (up to case)
//   is a run of whole characters with the needle's elements; it starts on a
//   grapheme boundary (no ASCII character follows a Prepend or ends a CR LF the
//   needle does not start with) and, when the next character is solid, ends on
//   one too, before a first element with a source range of its own.
//   StringSearch, which tries every start in turn, accepts it or an earlier
//   match.
// Everything else goes to ICU.

constexpr std::uint32_t searchKey(std::int32_t element) noexcept {
    return static_cast<std::uint32_t>(element) >> 8; // primary and secondary orders
}

// The search keys of the collation elements of `codePoint` alone.
void elementKeys(LocalizedCollation& collation, UChar32 codePoint, std::vector<std::uint32_t>& keys) {
    UErrorCode status = U_ZERO_ERROR;
    collation.elements->setText(icu::UnicodeString(codePoint), status);
    keys.clear();
    for (int32_t element = collation.elements->next(status);
         U_SUCCESS(status) && element != icu::CollationElementIterator::NULLORDER;
         element = collation.elements->next(status)) {
        keys.push_back(searchKey(element));
    }
    if (U_FAILURE(status)) {
        failICU("collation elements", status);
    }
}

// Made once per process and locale (it walks every contraction of the root
// collation).
std::shared_ptr<const ContextualCodePoints> contextualCodePoints(const std::string& localeName,
                                                                 const icu::RuleBasedCollator& collator) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const ContextualCodePoints>, std::less<>> cache;
    const std::lock_guard lock(mutex);
    if (const auto found = cache.find(localeName); found != cache.end()) {
        return found->second;
    }
    auto made = std::make_shared<ContextualCodePoints>();
    icu::UnicodeSet mappings;
    UErrorCode status = U_ZERO_ERROR;
    ucol_getContractionsAndExpansions(collator.toUCollator(), mappings.toUSet(), nullptr, true, &status);
    if (U_FAILURE(status)) {
        failICU("collation contractions", status);
    }
    for (icu::UnicodeSetIterator it(mappings); it.next();) {
        if (!it.isString()) {
            made->set.add(it.getCodepoint()); // not expected: kept conservatively
            continue;
        }
        const icu::UnicodeString& string = it.getString();
        const UChar32 first = string.char32At(0);
        bool allASCII = true;
        for (int32_t k = 0; k < string.length();) {
            const UChar32 codePoint = string.char32At(k);
            if (codePoint >= 0x80) {
                allASCII = false;
                if (first >= 0x80) {
                    made->set.add(first);
                    break;
                }
                made->set.add(codePoint);
            }
            k += U16_LENGTH(codePoint);
        }
        made->asciiOnlyMapping = made->asciiOnlyMapping || allASCII;
    }
    made->set.freeze();
    cache.emplace(localeName, made);
    return made;
}

// Whether ASCII needles may be searched without ICU in this collation; prepares
// it.
bool prepareFastSearch(LocalizedCollation& collation) {
    if (collation.fastSearchPrepared) {
        return collation.fastSearch;
    }
    collation.fastSearchPrepared = true;
    collation.fastSearch = false;
    const icu::RuleBasedCollator& collator = *collation.collator;
    UErrorCode status = U_ZERO_ERROR;
    // Shifted punctuation and numeric digit runs would make ASCII elements depend
    // on settings and neighbours.
    if (!collation.asciiAsRoot ||
        collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE ||
        collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_OFF || U_FAILURE(status)) {
        return false;
    }
    collation.elements.reset(collator.createCollationElementIterator(icu::UnicodeString()));
    if (collation.elements == nullptr) {
        failICU("collation elements", U_MEMORY_ALLOCATION_ERROR);
    }
    collation.contextual = contextualCodePoints(collation.localeName, collator);
    if (collation.contextual->asciiOnlyMapping) {
        return false;
    }
    std::vector<std::uint32_t> keys;
    for (int c = 0; c < 0x80; ++c) {
        elementKeys(collation, c, keys);
        if (isIgnorableControl(static_cast<char>(c))) {
            for (const std::uint32_t key : keys) {
                if (key != 0) {
                    return false;
                }
            }
            collation.asciiKeys[static_cast<std::size_t>(c)] = 0;
        } else if (keys.size() != 1 || keys[0] == 0) {
            return false;
        } else {
            collation.asciiKeys[static_cast<std::size_t>(c)] = keys[0];
        }
    }
    for (int c = 0; c < 0x80; ++c) {
        const std::uint32_t key = collation.asciiKeys[static_cast<std::size_t>(c)];
        for (int other = 0; other < c && key != 0; ++other) {
            const bool sameLetter = asciiLower(static_cast<char>(c)) == asciiLower(static_cast<char>(other));
            if ((collation.asciiKeys[static_cast<std::size_t>(other)] == key) != sameLetter) {
                return false;
            }
        }
    }
    collation.traitsPages.resize(0x110000 >> 8);
    collation.fastSearch = true;
    return true;
}

// The lowered ASCII character whose element has search key `key`, or 0.
char asciiWithKey(const LocalizedCollation& collation, std::uint32_t key) noexcept {
    for (std::size_t c = 0; c < collation.asciiKeys.size(); ++c) {
        if (collation.asciiKeys[c] == key) {
            return asciiLower(static_cast<char>(c));
        }
    }
    return 0;
}

CodePointTraits classify(LocalizedCollation& collation, char32_t codePoint) {
    const auto c = static_cast<UChar32>(codePoint);
    CodePointTraits traits;
    const auto breakClass = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    // A leading combining class means canonical reordering with what precedes; a
    // Prepend joins what follows into its grapheme.
    if (u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0 || breakClass == U_GCB_PREPEND ||
        collation.contextual->set.contains(c)) {
        traits.kind = CodePointTraits::contextual;
        return traits;
    }
    thread_local std::vector<std::uint32_t> keys;
    elementKeys(collation, c, keys);
    std::string spelling;
    bool seen = false;
    bool opaque = false;
    for (const std::uint32_t key : keys) {
        if (key == 0) {
            continue;
        }
        seen = true;
        const char ascii = asciiWithKey(collation, key);
        opaque = opaque || ascii == 0;
        spelling.push_back(ascii);
    }
    traits.solid = !keys.empty() && keys.front() != 0 && breakClass != U_GCB_EXTEND &&
                   breakClass != U_GCB_ZWJ && breakClass != U_GCB_SPACING_MARK;
    if (!seen) {
        traits.kind = CodePointTraits::ignorable;
    } else if (opaque) {
        traits.kind = CodePointTraits::opaque;
    } else {
        auto found = collation.spellingIndex.find(spelling);
        if (found == collation.spellingIndex.end()) {
            if (collation.spellings.size() > UINT16_MAX) {
                traits.kind = CodePointTraits::contextual; // out of room: left to ICU
                return traits;
            }
            found = collation.spellingIndex.emplace(spelling, collation.spellings.size()).first;
            collation.spellings.push_back(spelling);
        }
        traits.kind = CodePointTraits::spelled;
        traits.spelling = found->second;
    }
    return traits;
}

const CodePointTraits& traitsOf(LocalizedCollation& collation, char32_t codePoint) {
    std::unique_ptr<TraitsPage>& page = collation.traitsPages[codePoint >> 8];
    if (page == nullptr) {
        page = std::make_unique<TraitsPage>();
    }
    CodePointTraits& traits = (*page)[codePoint & 0xFF];
    if (traits.kind == CodePointTraits::unknown) {
        traits = classify(collation, codePoint);
    }
    return traits;
}

// The code point at `index`, as decodeNext reads it (and as the UTF-16 given to
// ICU has it), and its length.
char32_t codePointAt(std::string_view text, std::size_t index, std::size_t& length) noexcept {
    char32_t codePoint;
    length = wellFormedLength(text, index, codePoint);
    if (length == 0) {
        length = 1;
        return replacementCharacter;
    }
    return codePoint;
}

enum class Verdict { absent, present, undecided };

// `foldedNeedle`: the needle lowered, ASCII without ignorable controls, neither
// starting with LF nor ending with CR (a match there would split a CR LF).
Verdict searchWithoutICU(LocalizedCollation& collation, std::string_view haystack,
                         std::string_view foldedNeedle) {
    // The haystack with ASCII lowered, other bytes as they are: the needle occurs
    // in it exactly where it occurs in the haystack's ASCII up to case. `edits`
    // holds what the skeleton has otherwise: the ignorable and spelled characters.
    struct Edit {
        std::uint32_t at;
        std::uint32_t length;
        std::int32_t spelling; // index into the spellings; negative: dropped
    };
    thread_local std::string folded;
    thread_local std::vector<Edit> edits;
    folded.resize(haystack.size());
    edits.clear();
    const char* in = haystack.data();
    char* out = folded.data();
    const std::size_t size = haystack.size();
    const auto foldASCIIByte = [&](std::size_t at) {
        out[at] = asciiLower(in[at]);
        if (isIgnorableControl(in[at])) {
            edits.push_back({static_cast<std::uint32_t>(at), 1, -1});
        }
    };
    for (std::size_t i = 0; i < size;) {
        // ASCII a word at a time; in a word with other bytes, the bytes before the
        // first of them (sums only carry towards later bytes).
        std::size_t ascii = 8;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, in + i, sizeof word);
            const std::uint64_t high = word & highBits;
            ascii = high == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
            const std::uint64_t lowered = lowerWord(word);
            if (ascii < 8 || hasIgnorableControlWord(word)) {
                break;
            }
            std::memcpy(out + i, &lowered, sizeof lowered);
        }
        if (i + 8 > size) {
            ascii = 0;
            while (i + ascii < size && isASCIIByte(in[i + ascii])) {
                ++ascii;
            }
        }
        for (const std::size_t end = i + ascii; i < end; ++i) {
            foldASCIIByte(i);
        }
        if (i == size || isASCIIByte(in[i])) {
            continue; // a word with an ignorable control was done bytewise
        }
        std::size_t length;
        const CodePointTraits& traits = traitsOf(collation, codePointAt(haystack, i, length));
        switch (traits.kind) {
        case CodePointTraits::opaque:
            break; // bytes above ASCII: no needle byte matches them
        case CodePointTraits::ignorable:
            edits.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(length), -1});
            break;
        case CodePointTraits::spelled:
            edits.push_back(
                {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(length), traits.spelling});
            break;
        default:
            return Verdict::undecided;
        }
        std::memcpy(out + i, in + i, length);
        i += length;
    }

    const auto endsSolidly = [&](std::size_t end) {
        if (end == size) {
            return true;
        }
        if (isASCIIByte(in[end])) {
            return !isIgnorableControl(in[end]);
        }
        std::size_t length;
        return traitsOf(collation, codePointAt(haystack, end, length)).solid;
    };
    bool occurs = false;
    for (std::size_t at = find(folded, foldedNeedle, 0); at != std::string_view::npos;
         at = find(folded, foldedNeedle, at + 1)) {
        if (endsSolidly(at + foldedNeedle.size())) {
            return Verdict::present;
        }
        occurs = true;
    }
    if (occurs) {
        return Verdict::undecided;
    }
    if (edits.empty()) {
        return Verdict::absent; // the skeleton is the folded text (opaque characters aside)
    }
    thread_local std::string skeleton;
    skeleton.clear();
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        skeleton.append(folded, copied, edit.at - copied);
        if (edit.spelling >= 0) {
            skeleton += collation.spellings[static_cast<std::size_t>(edit.spelling)];
        }
        copied = edit.at + edit.length;
    }
    skeleton.append(folded, copied);
    return find(skeleton, foldedNeedle, 0) == std::string_view::npos ? Verdict::absent : Verdict::undecided;
}

bool searchWithICU(LocalizedCollation& collation, std::string_view haystack, std::string_view needle) {
    const icu::UnicodeString pattern = unicodeString(needle);
    const icu::UnicodeString text = unicodeString(haystack);
    UErrorCode status = U_ZERO_ERROR;
    if (collation.search == nullptr) {
        collation.search =
            std::make_unique<icu::StringSearch>(pattern, text, collation.collator.get(), nullptr, status);
    } else {
        collation.search->setText(text, status);
        collation.search->setPattern(pattern, status);
        collation.search->reset();
    }
    if (U_FAILURE(status)) {
        collation.search.reset();
        failICU("string search", status);
    }
    const int32_t found = collation.search->first(status);
    if (U_FAILURE(status)) {
        failICU("string search", status);
    }
    return found != USEARCH_DONE;
}

// Reduces a result whose magnitude means nothing to -1, 0 or 1.
int sign(int value) noexcept {
    return (value > 0) - (value < 0);
}

} // namespace

// --- UTF-8
// -------------------------------------------------------------------------------------

bool isASCII(std::string_view text) noexcept {
    return asciiPrefixLength(text) == text.size();
}

bool isValidUTF8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        i += asciiPrefixLength(text.substr(i));
        if (i == text.size()) {
            return true;
        }
        // Needed only as the output argument; validity depends on the length alone.
        char32_t codePoint;
        const std::size_t length = wellFormedLength(text, i, codePoint);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

char32_t decodeNext(std::string_view text, std::size_t& index) noexcept {
    if (index >= text.size()) {
        return replacementCharacter;
    }
    char32_t codePoint;
    const std::size_t length = wellFormedLength(text, index, codePoint);
    if (length == 0) {
        ++index;
        return replacementCharacter;
    }
    index += length;
    return codePoint;
}

std::string wellFormedUTF8(std::string_view text) {
    std::string storage;
    // The view may refer to `storage`, so it is copied while that string is still alive.
    return std::string(wellFormed(text, storage));
}

void appendUTF8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
        return;
    }
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = replacementCharacter; // not a scalar value: cannot be written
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

std::size_t utf16Length(std::string_view text) noexcept {
    std::size_t length = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run = asciiPrefixLength(text.substr(i));
        length += run;
        i += run;
        if (i < text.size()) {
            // Code points from U+10000 take a surrogate pair. "aé😀" is 7 bytes and counts 1 + 1 +
            // 2 = 4; an ill-formed byte counts 1, as U+FFFD does.
            length += decodeNext(text, i) >= 0x10000 ? 2 : 1;
        }
    }
    return length;
}

// --- Characters
// ----------------------------------------------------------------------------------

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    // An upper bound, since a character takes at least one byte. The slices stay valid only as
    // long as the bytes behind `text`.
    result.reserve(text.size());
    forEachCharacter(text, [&](std::size_t start, std::size_t end) {
        result.push_back(text.substr(start, end - start));
        return true;
    });
    return result;
}

std::size_t characterCount(std::string_view text) {
    if (isASCII(text)) {
        // In ASCII only CR LF joins two bytes, so the count is the size less the number of such
        // pairs: "a\r\nb" gives 4 - 1 = 3, and "\r\r\n" gives 2.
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
    // The callback below increments before it compares, so a count of 0 would never match and the
    // whole text would come back.
    if (count == 0) {
        return text.substr(0, 0);
    }
    std::size_t seen = 0;
    // Stays at the end of the text when the walk runs out before `count` characters.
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
    // Wider than the letter categories: the Roman numeral U+2167 is alphabetic, so it passes both
    // this test and isNumber.
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_ALPHABETIC);
}

bool isNumber(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return codePoint >= '0' && codePoint <= '9';
    }
    // Takes in more than decimal digits, for example the superscript U+00B2 and the fraction
    // U+00BD.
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
    // The no-break space U+00A0 is in this category and counts as a space; line and paragraph
    // separators are not.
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
    // Holds only if one code point fills the whole character. "E" with U+0301 leaves `index` at 1
    // of 3 bytes and is decided by the mappings below.
    if (index == character.size() && u_hasBinaryProperty(static_cast<UChar32>(first), property)) {
        return true;
    }
    // Both conditions are needed: a character without case is unchanged by both mappings, and the
    // titlecase U+01C5 is changed by both, so neither is upper or lower. A lone ill-formed byte
    // fails too, as mapping turns it into U+FFFD.
    return same(character) == character && other(character) != character;
}

} // namespace

// The first mapping passed must leave the character alone and the second must change it; the
// lower-case test swaps them.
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
    // Requires `end` > `floor`. For a final U+3000 (E3 80 80) the walk goes back two bytes to E3,
    // which decodes exactly to `end`. For "a" followed by a stray 80 it reaches "a", whose
    // decoding stops one byte short, so the stray byte is returned alone.
    std::size_t start = end - 1;
    for (int steps = 0; start > floor && steps < 3 && isContinuationByte(text[start]); ++steps) {
        --start;
    }
    std::size_t index = start;
    decodeNext(text.substr(0, end), index);
    return index == end ? start : end - 1;
}

// An ill-formed byte reads as U+FFFD, which is in neither trim set, so trimming stops there and
// keeps it.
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
    // Bounded by `start`, so text made up wholly of trimmed characters yields an empty slice and
    // no byte is removed twice.
    while (end > start) {
        const std::size_t last = lastCodePointStart(text, start, end);
        std::size_t index = last;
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
    // Text already in NFC is returned without rewriting. An error in this check is not final: the
    // status is reset below, as a failed one would turn the normalisation into a no-op.
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
        return std::string(valid);
    }
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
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
    // Both sides must be ASCII for this shortcut: the Kelvin sign U+212A normalises to a plain
    // "K", so an ASCII text can equal a non-ASCII one.
    if (isASCII(a) && isASCII(b)) {
        return false; // ASCII is its own normal form
    }
    return nfc(a) == nfc(b);
}

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t k = 0; k < common; ++k) {
            // Lower case, not upper, matches the order of case folding: "_" (5F) sorts before "a"
            // (61), but would sort after "A" (41).
            const auto x = static_cast<unsigned char>(asciiLower(a[k]));
            const auto y = static_cast<unsigned char>(asciiLower(b[k]));
            if (x != y) {
                return x < y ? -1 : 1;
            }
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    // Default case folding over canonically equivalent forms, in code point order
    // (which is also the byte order of UTF-8, as in the ASCII loop above).
    thread_local std::u16string left;
    thread_local std::u16string right;
    toUTF16(a, left, nullptr);
    toUTF16(b, right, nullptr);
    UErrorCode status = U_ZERO_ERROR;
    // Without code point order, surrogates would sort by unit value and put U+1F600 (D83D DE00)
    // before U+FFFD. Full folding can change lengths, so "straße" equals "STRASSE".
    const int32_t result = unorm_compare(
        left.data(), static_cast<int32_t>(left.size()), right.data(), static_cast<int32_t>(right.size()),
        U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &status);
    if (U_FAILURE(status)) {
        failICU("case-insensitive comparison", status);
    }
    return sign(result);
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        // Differing sizes settle the matter only for ASCII. Elsewhere equal texts can differ in
        // bytes: the three-byte Kelvin sign equals "k".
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

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    LocalizedCollation& collation = localizedCollation();
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result;
    if (isValidUTF8(a) && isValidUTF8(b)) {
        result = collation.collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                 icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                                 status);
    } else {
        thread_local std::u16string left;
        thread_local std::u16string right;
        toUTF16(a, left, nullptr);
        toUTF16(b, right, nullptr);
        result = collation.collator->compare(left.data(), static_cast<int32_t>(left.size()), right.data(),
                                             static_cast<int32_t>(right.size()), status);
    }
    if (U_FAILURE(status)) {
        failICU("collation", status);
    }
    return static_cast<int>(result);
}

bool localizedCaseInsensitiveContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty() || haystack.empty()) {
        return false; // as the platform has it: the empty text is found nowhere
    }
    LocalizedCollation& collation = localizedCollation();
    // A CR LF pair is one character, and a match starting or ending inside it is
    // ICU's to judge; ignorable controls in the needle match nothing at all.
    if (collation.asciiAsRoot && needle.front() != '\n' && needle.back() != '\r' && isASCII(needle) &&
        !hasIgnorableControl(needle)) {
        thread_local std::string foldedNeedle;
        foldASCII(needle, foldedNeedle);
        if (isPlainASCII(haystack)) {
            return asciiCaseInsensitiveContains(haystack, foldedNeedle);
        }
        if (prepareFastSearch(collation)) {
            const Verdict verdict = searchWithoutICU(collation, haystack, foldedNeedle);
            if (verdict != Verdict::undecided) {
                return verdict == Verdict::present;
            }
        }
    }
    return searchWithICU(collation, haystack, needle);
}

namespace detail {

bool localizedCaseInsensitiveContainsICU(std::string_view haystack, std::string_view needle) {
    if (needle.empty() || haystack.empty()) {
        return false;
    }
    return searchWithICU(localizedCollation(), haystack, needle);
}

} // namespace detail

// --- Folding and case mapping
// ---------------------------------------------------------------------

std::string foldDiacritics(std::string_view text) {
    if (isASCII(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfcNormalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        failICU("normaliser", status);
    }
    const icu::UnicodeString decomposed = nfd->normalize(unicodeString(text), status);
    if (U_FAILURE(status)) {
        failICU("NFD normalisation", status);
    }
    icu::UnicodeString stripped;
    for (int32_t k = 0; k < decomposed.length();) {
        const UChar32 codePoint = decomposed.char32At(k);
        // Only separable marks go: "é" becomes "e" plus U+0301 and loses the mark, while "ø" has
        // no decomposition and stays. Spacing marks are kept too.
        if (u_charType(codePoint) != U_NON_SPACING_MARK) {
            stripped.append(codePoint);
        }
        // Steps over both units of a surrogate pair, so that no code point is read in halves.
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

enum class Case { lower, upper };

// Full case mapping in the root locale; ASCII by a byte loop.
std::string mapCase(std::string_view text, Case target) {
    // The byte loop agrees with ICU because the root locale maps ASCII letters one to one; a
    // Turkish locale would not.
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
    // Only an estimate, as mapping can lengthen the text (U+0149 grows from two bytes to three in
    // upper case); the sink lets the string grow.
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(valid.data(), static_cast<int32_t>(valid.size()));
    if (target == Case::lower) {
        // The empty name selects the root locale, so the process's default locale has no effect.
        // The text goes in whole because context matters: a capital sigma at the end of a word
        // becomes "ς", elsewhere "σ".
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
