#pragma once

// The character scanning of the script parser: byte classes of ASCII, code points read with their
// UTF-16 lengths, the few Unicode properties the parser's rules ask about (white space, letters and
// numbers, grapheme cluster breaks), filters that rule most code points out without asking ICU, and
// the line kinds that decide how much of that a line needs. Inline, for the parser's inner loops;
// pure and stateless apart from tables built once (safely from any thread).

#include "MorvaneCore/Text/UTF8.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <utility>
#include <vector>

namespace morvane::ScriptTextScan {

constexpr std::size_t npos = std::string_view::npos;

inline unsigned char byteAt(std::string_view text, std::size_t index) noexcept {
    return static_cast<unsigned char>(text[index]);
}

// Per-byte classes of ASCII.
enum : unsigned char {
    asciiAlphanumeric = 1,
    asciiWhiteSpace = 2,   // tab, line feed, vertical tab, form feed, carriage return, space
    asciiControlSpace = 4, // the white space above that stands alone as a
                           // character: all but space
    asciiTokenBreak = 8,   // white space, "[", "`", "*", "_": may end a token
};

constexpr std::array<unsigned char, 128> asciiClasses = [] {
    std::array<unsigned char, 128> classes{};
    for (int c = '0'; c <= '9'; ++c) {
        classes[c] |= asciiAlphanumeric;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        classes[c] |= asciiAlphanumeric;
        classes[c - 'a' + 'A'] |= asciiAlphanumeric;
    }
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) {
        classes[c] |= asciiWhiteSpace | asciiTokenBreak;
    }
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r'}) {
        classes[c] |= asciiControlSpace;
    }
    for (unsigned char c : {'[', '`', '*', '_'}) {
        classes[c] |= asciiTokenBreak;
    }
    return classes;
}();

// Bytes that continue a token whatever surrounds them: ASCII other than white space, "[", "`",
// "*" and "_". 1 for those, 3 for alphanumeric ones, 0 for every other byte.
constexpr std::array<unsigned char, 256> plainTokenBytes = [] {
    std::array<unsigned char, 256> bytes{};
    for (int c = 0; c < 128; ++c) {
        if ((asciiClasses[c] & asciiTokenBreak) == 0) {
            bytes[c] = (asciiClasses[c] & asciiAlphanumeric) != 0 ? 3 : 1;
        }
    }
    return bytes;
}();

inline bool hasASCIIClass(unsigned char byte, unsigned char mask) noexcept {
    return byte < 0x80 && (asciiClasses[byte] & mask) != 0;
}

struct CodePoint {
    char32_t value;
    std::size_t length; // bytes
    std::int64_t units; // UTF-16 code units
};

using UTF8::isContinuationByte;

// The code point at `index` as UTF8::decodeNext reads it, with its lengths.
inline CodePoint codePointAt(std::string_view text, std::size_t index) noexcept {
    char32_t value = UTF8::replacementCharacter;
    const std::size_t length = UTF8::wellFormedLength(text, index, value);
    if (length == 0) {
        return {UTF8::replacementCharacter, 1, 1};
    }
    return {value, length, value >= 0x10000 ? 2 : 1};
}

// The code points above ASCII that may have a property, read from ICU once, so that most code points
// are ruled out without asking ICU: a bit per block of 64 code points says whether the block holds
// any of them, then sorted ranges. The ranges need only cover the property (the last one widens
// when there are more than `capacity`); when ICU cannot give them, one range covers everything.
// Every code point that passes is still asked of ICU itself.
template <std::size_t capacity> class CodePointFilter {
public:
    CodePointFilter(const USet* set, UErrorCode status) noexcept {
        const std::int32_t items = set != nullptr && U_SUCCESS(status) ? uset_getItemCount(set) : 0;
        for (std::int32_t item = 0; item < items && U_SUCCESS(status); ++item) {
            UChar32 start = 0;
            UChar32 end = 0;
            if (uset_getItem(set, item, &start, &end, nullptr, 0, &status) == 0 && end >= 0x80) {
                add(static_cast<char32_t>(std::max<UChar32>(start, 0x80)), static_cast<char32_t>(end));
            }
        }
        if (set == nullptr || U_FAILURE(status)) {
            count_ = 0;
            add(0x80, 0x10FFFF);
        }
    }

    bool mayContain(char32_t codePoint) const noexcept {
        if (codePoint > 0x10FFFF || !blocks_[codePoint / blockSize]) {
            return false;
        }
        const Range* after =
            std::upper_bound(ranges_.data(), ranges_.data() + count_, codePoint,
                             [](char32_t value, const Range& range) { return value < range.first; });
        return after != ranges_.data() && codePoint <= after[-1].last;
    }

private:
    struct Range {
        char32_t first;
        char32_t last;
    };

    void add(char32_t first, char32_t last) noexcept {
        if (count_ == capacity) {
            first = ranges_[--count_].first;
        }
        ranges_[count_++] = {first, last};
        for (char32_t block = first / blockSize; block <= last / blockSize; ++block) {
            blocks_.set(block);
        }
    }

    static constexpr char32_t blockSize = 64;
    std::bitset<0x110000 / blockSize> blocks_;
    std::array<Range, capacity> ranges_{}; // ascending, disjoint
    std::size_t count_ = 0;
};

// The White_Space code points.
inline const auto& whiteSpaceFilter() noexcept {
    static const CodePointFilter<32> filter = [] {
        UErrorCode status = U_ZERO_ERROR;
        const USet* set = u_getBinaryPropertySet(UCHAR_WHITE_SPACE, &status); // owned by ICU
        return CodePointFilter<32>(set, status);
    }();
    return filter;
}

// The code points of the given grapheme cluster break kinds.
template <std::size_t capacity>
CodePointFilter<capacity>
graphemeClusterBreakFilter(std::initializer_list<UGraphemeClusterBreak> kinds) noexcept {
    UErrorCode status = U_ZERO_ERROR;
    USet* set = uset_openEmpty();
    USet* kindSet = uset_openEmpty();
    for (const UGraphemeClusterBreak kind : kinds) {
        uset_applyIntPropertyValue(kindSet, UCHAR_GRAPHEME_CLUSTER_BREAK, kind, &status);
        uset_addAll(set, kindSet);
    }
    CodePointFilter<capacity> filter(set != nullptr && kindSet != nullptr ? set : nullptr, status);
    uset_close(kindSet);
    uset_close(set);
    return filter;
}

inline const auto& prependFilter() noexcept {
    static const auto filter = graphemeClusterBreakFilter<64>({U_GCB_PREPEND});
    return filter;
}

// The code points that continue the character before them.
inline const auto& extendingFilter() noexcept {
    static const auto filter =
        graphemeClusterBreakFilter<1024>({U_GCB_EXTEND, U_GCB_ZWJ, U_GCB_SPACING_MARK});
    return filter;
}

inline bool isASCII(std::string_view text) noexcept {
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    std::size_t index = 0;
    std::uint64_t seen = 0;
    for (; index + 8 <= text.size(); index += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + index, 8);
        seen |= word;
    }
    for (; index < text.size(); ++index) {
        seen |= byteAt(text, index);
    }
    return (seen & highBits) == 0;
}

// The index of the first byte at or after `index` that is not ASCII (the size when none is).
inline std::size_t nextNonASCII(std::string_view text, std::size_t index) noexcept {
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    for (; index + 8 <= text.size(); index += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + index, 8);
        word &= highBits;
        if (word != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return index + static_cast<std::size_t>(std::countr_zero(word)) / 8;
            } else {
                return index + static_cast<std::size_t>(std::countl_zero(word)) / 8;
            }
        }
    }
    while (index < text.size() && byteAt(text, index) < 0x80) {
        ++index;
    }
    return index;
}

// The UTF-16 length of well-formed UTF-8: a unit per byte, less the continuation bytes, plus one
// for each four-byte form.
inline std::int64_t wellFormedUTF16Length(std::string_view text) noexcept {
    auto units = static_cast<std::int64_t>(text.size());
    for (std::size_t index = nextNonASCII(text, 0); index < text.size();
         index = nextNonASCII(text, index + 1)) {
        const unsigned char byte = byteAt(text, index);
        units +=
            static_cast<std::int64_t>(byte >= 0xF0) - static_cast<std::int64_t>(isContinuationByte(byte));
    }
    return units;
}

// How much of the character machinery a paragraph line needs.
enum class LineKind {
    ascii, // every byte is ASCII, so every byte is a character
    // Well-formed, and every code point above ASCII is a character boundary wherever the reader
    // would ask: none is white space, GREEK VARIA or a Prepend, and none that continues the
    // character before it (Extend, ZWJ, SpacingMark) follows an ASCII byte. Every ASCII mark on
    // such a line is then a whole character, and only ASCII white space occurs, as on an ASCII
    // line; the code points above ASCII only ever continue a token.
    plain,
    general, // anything else: every question is asked where it arises
};

// The code points above ASCII that can make a line other than plain, read from ICU once: a mask
// pair for each block of 64 code points that holds any, found through a table by block.
class LineHazards {
public:
    enum : unsigned {
        always = 1,     // White_Space, Prepend, GREEK VARIA
        afterASCII = 2, // Extend, ZWJ, SpacingMark: a hazard when an ASCII byte precedes them
    };

    LineHazards() {
        masks_.push_back({}); // block 0 holds ASCII, so index 0 can mean "no hazard"
        UErrorCode status = U_ZERO_ERROR;
        add(u_getBinaryPropertySet(UCHAR_WHITE_SPACE, &status), always, status); // owned by ICU
        USet* kindSet = uset_openEmpty();
        for (const auto& [kind, hazard] :
             {std::pair{U_GCB_PREPEND, always}, std::pair{U_GCB_EXTEND, afterASCII},
              std::pair{U_GCB_ZWJ, afterASCII}, std::pair{U_GCB_SPACING_MARK, afterASCII}}) {
            if (kindSet == nullptr) {
                status = U_MEMORY_ALLOCATION_ERROR;
                break;
            }
            uset_applyIntPropertyValue(kindSet, UCHAR_GRAPHEME_CLUSTER_BREAK, kind, &status);
            add(kindSet, hazard, status);
        }
        uset_close(kindSet);
        mark(0x1FEF, always);
        available_ = U_SUCCESS(status);
    }

    // Whether the property sets could be read; without them no line is plain.
    bool available() const noexcept { return available_; }

    unsigned of(char32_t codePoint) const noexcept {
        const std::uint16_t block = blocks_[codePoint / blockSize];
        if (block == 0) {
            return 0;
        }
        const std::uint64_t bit = std::uint64_t{1} << (codePoint % blockSize);
        const Masks& masks = masks_[block];
        return ((masks.always & bit) != 0 ? always : 0u) | ((masks.afterASCII & bit) != 0 ? afterASCII : 0u);
    }

private:
    struct Masks {
        std::uint64_t always = 0;
        std::uint64_t afterASCII = 0;
    };

    void add(const USet* set, unsigned hazard, UErrorCode& status) {
        const std::int32_t items = set != nullptr && U_SUCCESS(status) ? uset_getItemCount(set) : 0;
        for (std::int32_t item = 0; item < items && U_SUCCESS(status); ++item) {
            UChar32 start = 0;
            UChar32 end = 0;
            if (uset_getItem(set, item, &start, &end, nullptr, 0, &status) == 0) {
                for (UChar32 codePoint = std::max<UChar32>(start, 0x80); codePoint <= end; ++codePoint) {
                    mark(static_cast<char32_t>(codePoint), hazard);
                }
            }
        }
    }

    void mark(char32_t codePoint, unsigned hazard) {
        std::uint16_t& block = blocks_[codePoint / blockSize];
        if (block == 0) {
            block = static_cast<std::uint16_t>(masks_.size());
            masks_.push_back({});
        }
        const std::uint64_t bit = std::uint64_t{1} << (codePoint % blockSize);
        (hazard == always ? masks_[block].always : masks_[block].afterASCII) |= bit;
    }

    static constexpr char32_t blockSize = 64;
    std::array<std::uint16_t, 0x110000 / blockSize> blocks_{}; // 17408 blocks: indices fit
    std::vector<Masks> masks_;
    bool available_ = false;
};

inline const LineHazards& lineHazards() {
    static const LineHazards hazards;
    return hazards;
}

inline LineKind lineKind(std::string_view line) {
    std::size_t index = nextNonASCII(line, 0);
    if (index == line.size()) {
        return LineKind::ascii;
    }
    const LineHazards& hazards = lineHazards();
    if (!hazards.available()) {
        return LineKind::general;
    }
    do {
        char32_t codePoint = 0;
        const std::size_t length = UTF8::wellFormedLength(line, index, codePoint);
        if (length == 0) {
            return LineKind::general;
        }
        const unsigned hazard = hazards.of(codePoint);
        if ((hazard & LineHazards::always) != 0 ||
            ((hazard & LineHazards::afterASCII) != 0 && (index == 0 || byteAt(line, index - 1) < 0x80))) {
            return LineKind::general;
        }
        index = nextNonASCII(line, index + length);
    } while (index < line.size());
    return LineKind::plain;
}

// Letters, marks and numbers (general categories L, M and N).
inline bool isAlphanumeric(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return (asciiClasses[codePoint] & asciiAlphanumeric) != 0;
    }
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

inline bool isWhiteSpace(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return (asciiClasses[codePoint] & asciiWhiteSpace) != 0;
    }
    return whiteSpaceFilter().mayContain(codePoint) && Unicode::isWhiteSpace(codePoint);
}

inline int graphemeClusterBreak(char32_t codePoint) noexcept {
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// A white space code point that is a control, after which every character ends.
inline bool isControlSpace(char32_t codePoint) noexcept {
    if (codePoint < 0x80) {
        return (asciiClasses[codePoint] & asciiControlSpace) != 0;
    }
    const int kind = graphemeClusterBreak(codePoint);
    return kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF;
}

// Whether the code point at `index` continues the character before it.
inline bool joinsPrevious(std::string_view text, std::size_t index) noexcept {
    if (index >= text.size() || byteAt(text, index) < 0x80) {
        return false;
    }
    const char32_t codePoint = codePointAt(text, index).value;
    if (!extendingFilter().mayContain(codePoint)) {
        return false;
    }
    const int kind = graphemeClusterBreak(codePoint);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// Whether the code point that ends at `index` is a Prepend, which draws the
// next non-control code point into its character.
inline bool endsWithPrepend(std::string_view text, std::size_t index) noexcept {
    std::size_t start = index - 1;
    while (start > 0 && index - start < 4 && (byteAt(text, start) & 0xC0) == 0x80) {
        --start;
    }
    std::size_t end = start;
    const char32_t codePoint = Unicode::decodeNext(text, end);
    return end == index && prependFilter().mayContain(codePoint) &&
           graphemeClusterBreak(codePoint) == U_GCB_PREPEND;
}

inline bool followsPrepend(std::string_view text, std::size_t index) noexcept {
    return index > 0 && byteAt(text, index - 1) >= 0x80 && endsWithPrepend(text, index);
}

// Whether the ASCII mark at `index`, which starts a character, is that whole
// character.
inline bool standsAlone(std::string_view text, std::size_t index) noexcept {
    return !joinsPrevious(text, index + 1);
}

// Whether the ASCII mark, or non-control white space, at `index` starts a
// character.
inline bool startsCharacter(std::string_view text, std::size_t index) noexcept {
    return !followsPrepend(text, index);
}

// GREEK VARIA (U+1FEF) is canonically equivalent to "`", so it is the same
// character.
inline bool isVariaAt(std::string_view text, std::size_t index) noexcept {
    return index + 2 < text.size() && byteAt(text, index) == 0xE1 && byteAt(text, index + 1) == 0xBF &&
           byteAt(text, index + 2) == 0xAF;
}
constexpr std::size_t variaLength = 3;

// The end of the white-space character that starts at `index` with a white
// space code point.
inline std::size_t whiteSpaceCharacterEnd(std::string_view text, std::size_t index,
                                          const CodePoint& first) noexcept {
    std::size_t end = index + first.length;
    if (isControlSpace(first.value)) {
        return end;
    }
    while (joinsPrevious(text, end)) {
        end += codePointAt(text, end).length;
    }
    return end;
}

// The end of the run of white-space characters that starts at `index` (`index`
// when none does).
inline std::size_t whiteSpaceRunEnd(std::string_view text, std::size_t index) noexcept {
    // The common case first: one space between words.
    if (index < text.size() && byteAt(text, index) == ' ' &&
        (index + 1 == text.size() ||
         (byteAt(text, index + 1) < 0x80 && !hasASCIIClass(byteAt(text, index + 1), asciiWhiteSpace)))) {
        return index + 1;
    }
    while (index < text.size()) {
        const unsigned char byte = byteAt(text, index);
        if (byte < 0x80) {
            if ((asciiClasses[byte] & asciiWhiteSpace) == 0) {
                break;
            }
            if (byte != ' ' || byteAt(text, std::min(index + 1, text.size() - 1)) < 0x80) {
                ++index; // ASCII white space followed by ASCII: a character of its own
                continue;
            }
        }
        const CodePoint codePoint = codePointAt(text, index);
        if (!isWhiteSpace(codePoint.value)) {
            break;
        }
        index = whiteSpaceCharacterEnd(text, index, codePoint);
    }
    return index;
}

// Trimmed of white space and line breaks (general categories Zs, Zl, Zp, the
// tab, U+000A to U+000D and U+0085) at both ends.
inline std::string_view trimmedLine(std::string_view text) noexcept {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && hasASCIIClass(byteAt(text, start), asciiWhiteSpace)) {
        ++start;
    }
    while (end > start && hasASCIIClass(byteAt(text, end - 1), asciiWhiteSpace)) {
        --end;
    }
    text = text.substr(start, end - start);
    if (!text.empty() && (byteAt(text, 0) >= 0x80 || byteAt(text, text.size() - 1) >= 0x80)) {
        return Unicode::trimmed(text);
    }
    return text;
}

// Trimmed of tabs and space separators (general category Zs) at both ends.
inline std::string_view trimmedSpaces(std::string_view text) noexcept {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    text = text.substr(start, end - start);
    if (!text.empty() && (byteAt(text, 0) >= 0x80 || byteAt(text, text.size() - 1) >= 0x80)) {
        return Unicode::trimmedSpacesAndTabs(text);
    }
    return text;
}

} // namespace morvane::ScriptTextScan
