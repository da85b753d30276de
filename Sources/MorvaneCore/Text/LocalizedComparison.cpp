#include "MorvaneCore/Text/LocalizedComparison.h"

#include "MorvaneCore/Text/UTF8.h"
#include "MorvaneCore/Text/Unicode.h"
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

using UTF8::replacementCharacter;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

using ASCII::isASCIIByte;
constexpr char asciiLower(char c) noexcept {
    return ASCII::lower(c);
}

using UTF8::asciiPrefixLength;
using UTF8::wellFormedLength;
using namespace ICUText;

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
    state.search.reset(); // it points at the old collator
    resetFastSearch(state);
    state.localeName.clear();
    state.collator.reset(static_cast<icu::RuleBasedCollator*>(made.release())); // ruleBased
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

} // namespace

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

} // namespace morvane::Unicode
