#include "MorvaneCore/Import/RTFPlainText.h"

#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneCore/Text/detail/ASCII.h"
#include "MorvaneCore/Text/detail/ICUText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <vector>

namespace morvane::RTFPlainText {

namespace {

// Far below the 32-bit positions of ICU's break iterators, so that a window always reaches at
// least this far past any position asked about.
constexpr std::size_t defaultSegmentationWindow = std::size_t{1} << 30;
constexpr std::size_t largestICUText = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

constexpr bool isASCII(unsigned char byte) noexcept {
    return byte < 0x80;
}
constexpr bool isASCIILetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isUnicodeScalar(std::int64_t value) noexcept {
    return value >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}
constexpr bool isHighSurrogate(std::int64_t value) noexcept {
    return value >= 0xD800 && value <= 0xDBFF;
}
constexpr bool isLowSurrogate(std::int64_t value) noexcept {
    return value >= 0xDC00 && value <= 0xDFFF;
}
constexpr bool isLineBreakCodePoint(char32_t c) noexcept {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A cursor over the input's bytes that moves one character (extended grapheme cluster) at a
// time, decoding UTF-8 as it goes. Two ASCII bytes always have a character boundary between
// them (CR LF excepted), so ASCII text is cut here; only a character that starts at, or is
// followed by, a non-ASCII byte is measured by ICU, whose segmentation runs over a window of the
// input opened at a character boundary and reopened when the cursor leaves it or jumps.
//
// Positions are byte offsets into the input and always lie on a character boundary, except
// after skipBytes, which starts the segmentation afresh where it lands.
class CharacterCursor {
public:
    CharacterCursor(std::string_view bytes, std::size_t window)
        : bytes_(bytes), window_(std::max<std::size_t>(window, 1)) {}
    ~CharacterCursor() {
        if (textOpen_) {
            utext_close(&text_);
        }
    }
    CharacterCursor(const CharacterCursor&) = delete;
    CharacterCursor& operator=(const CharacterCursor&) = delete;

    std::string_view bytes() const noexcept { return bytes_; }
    bool atEnd() const noexcept { return position_ >= bytes_.size(); }
    std::size_t position() const noexcept { return position_; }
    // Back to an earlier character boundary (or on to a later one).
    void setPosition(std::size_t position) noexcept { position_ = position; }
    // The first byte of the current character; not at the end.
    char byte() const noexcept { return bytes_[position_]; }

    // The end of the current character; not at the end.
    std::size_t characterEnd() {
        if (position_ == measuredStart_) {
            return measuredEnd_;
        }
        const std::size_t i = position_;
        const std::size_t size = bytes_.size();
        std::size_t end;
        if (isASCII(bytes_[i]) && (i + 1 == size || isASCII(bytes_[i + 1]))) {
            end = bytes_[i] == '\r' && i + 1 < size && bytes_[i + 1] == '\n' ? i + 2 : i + 1;
        } else {
            end = segmentedEnd(i);
        }
        measuredStart_ = i;
        measuredEnd_ = end;
        return end;
    }

    void advance() { position_ = characterEnd(); }

    // The current character is the single byte `c` (not, for one, `c` with a combining mark).
    bool is(char c) { return bytes_[position_] == c && characterEnd() == position_ + 1; }
    bool isASCIILetterCharacter() {
        return isASCIILetter(bytes_[position_]) && characterEnd() == position_ + 1;
    }
    // Whether the current character's first code point has a Unicode numeric type.
    bool isNumeric() {
        const auto first = static_cast<unsigned char>(bytes_[position_]);
        if (isASCII(first)) {
            return first >= '0' && first <= '9';
        }
        return Unicode::isNumber(firstCodePoint());
    }

    // The end of the run of characters from the current position that are single ASCII bytes
    // other than the RTF syntax bytes; the current position when there is none.
    std::size_t plainASCIIRunEnd() const noexcept {
        const std::size_t size = bytes_.size();
        std::size_t i = position_;
        while (i < size) {
            const char c = bytes_[i];
            if (!isASCII(static_cast<unsigned char>(c)) || c == '\\' || c == '{' || c == '}' || c == '\r' ||
                c == '\n') {
                break;
            }
            // A byte followed by a non-ASCII byte may start a longer character.
            if (i + 1 < size && !isASCII(static_cast<unsigned char>(bytes_[i + 1]))) {
                break;
            }
            ++i;
        }
        return i;
    }

    // Appends the current character as well-formed UTF-8.
    void appendCharacter(std::string& out) {
        const std::size_t end = characterEnd();
        if (end == position_ + 1 && isASCII(static_cast<unsigned char>(bytes_[position_]))) {
            out.push_back(bytes_[position_]);
            return;
        }
        const auto* s = reinterpret_cast<const uint8_t*>(bytes_.data() + position_);
        const auto length = static_cast<int32_t>(end - position_);
        for (int32_t i = 0; i < length;) {
            const int32_t start = i;
            UChar32 c;
            U8_NEXT_OR_FFFD(s, i, length, c);
            if (c == 0xFFFD) {
                Unicode::appendUTF8(out, 0xFFFD); // ill-formed bytes, or U+FFFD itself
            } else {
                out.append(reinterpret_cast<const char*>(s + start), static_cast<std::size_t>(i - start));
            }
        }
    }

    // Moves past `count` bytes (to the end at most), wherever that lands.
    void skipBytes(std::uint64_t count) noexcept {
        const std::size_t left = bytes_.size() - position_;
        position_ += count < left ? static_cast<std::size_t>(count) : left;
        restartSegmentation_ = true;
    }

private:
    char32_t firstCodePoint() {
        const std::size_t end = characterEnd();
        const auto* s = reinterpret_cast<const uint8_t*>(bytes_.data() + position_);
        int32_t i = 0;
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, static_cast<int32_t>(end - position_), c);
        return static_cast<char32_t>(c);
    }

    std::size_t segmentedEnd(std::size_t i) {
        if (!textOpen_ || restartSegmentation_ || i < windowStart_ || i - windowStart_ >= window_) {
            openWindow(i);
        }
        const int32_t boundary =
            ICUText::characterBreakIterator().following(static_cast<int32_t>(i - windowStart_));
        std::size_t end = boundary == icu::BreakIterator::DONE
                              ? windowEnd_
                              : windowStart_ + static_cast<std::size_t>(boundary);
        return std::clamp(end, i + 1, bytes_.size());
    }

    void openWindow(std::size_t start) {
        if (textOpen_) {
            utext_close(&text_);
            textOpen_ = false;
        }
        const std::size_t length = std::min(bytes_.size() - start, largestICUText);
        UErrorCode status = U_ZERO_ERROR;
        text_ = UTEXT_INITIALIZER;
        utext_openUTF8(&text_, bytes_.data() + start, static_cast<int64_t>(length), &status);
        if (U_SUCCESS(status)) {
            textOpen_ = true;
            ICUText::characterBreakIterator().setText(&text_, status);
        }
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("ICU character segmentation failed: ") +
                                     u_errorName(status));
        }
        windowStart_ = start;
        windowEnd_ = start + length;
        restartSegmentation_ = false;
    }

    std::string_view bytes_;
    std::size_t window_;
    std::size_t position_ = 0;
    std::size_t measuredStart_ = std::numeric_limits<std::size_t>::max();
    std::size_t measuredEnd_ = 0;
    UText text_ = UTEXT_INITIALIZER;
    bool textOpen_ = false;
    bool restartSegmentation_ = false;
    std::size_t windowStart_ = 0;
    std::size_t windowEnd_ = 0;
};

// The stack of group states, stored as runs of equal states: opening a group copies the top, so
// nested groups that change nothing share one entry, and deep nesting costs no memory. The bottom
// element is never removed.
class GroupStack {
public:
    const GroupState& top() const noexcept { return runs_.back().state; }

    void push() noexcept { ++runs_.back().count; }
    void pop() noexcept {
        if (runs_.size() == 1 && runs_.back().count == 1) {
            return; // the bottom element stays
        }
        if (--runs_.back().count == 0) {
            runs_.pop_back();
        }
    }
    void setTop(const GroupState& state) {
        Run& last = runs_.back();
        if (last.state == state) {
            return;
        }
        if (last.count > 1) {
            --last.count;
            runs_.push_back({state, 1});
            return;
        }
        last.state = state;
        if (runs_.size() > 1 && runs_[runs_.size() - 2].state == state) {
            ++runs_[runs_.size() - 2].count;
            runs_.pop_back();
        }
    }

private:
    struct Run {
        GroupState state;
        std::uint64_t count;
    };
    std::vector<Run> runs_{Run{GroupState{}, 1}};
};

constexpr std::array<std::string_view, 22> ignoredDestinations = {
    "fonttbl",
    "colortbl",
    "stylesheet",
    "info",
    "pict",
    "object",
    "header",
    "footer",
    "headerl",
    "headerr",
    "headerf",
    "footerl",
    "footerr",
    "footerf",
    "expandedcolortbl",
    "listtable",
    "listoverridetable",
    "rsidtbl",
    "generator",
    "themedata",
    "colorschememapping",
    "datastore",
};

struct TextWord {
    std::string_view word;
    std::string_view text;
};
constexpr std::array<TextWord, 10> textProducingWords = {{
    {"par", "\n"},
    {"line", "\n"},
    {"tab", "\t"},
    {"emdash", "\u2014"},
    {"endash", "\u2013"},
    {"lquote", "\u2018"},
    {"rquote", "\u2019"},
    {"ldblquote", "\u201C"},
    {"rdblquote", "\u201D"},
    {"bullet", "\u2022"},
}};

struct ControlWord {
    std::string_view word;
    std::optional<std::int64_t> parameter; // absent: none, or not readable as a decimal integer
};

// A signed decimal integer that fits 64 bits, and nothing else.
std::optional<std::int64_t> decimalValue(std::string_view text) noexcept {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

class Converter {
public:
    Converter(std::string_view rtf, std::size_t window) : cursor_(rtf, window) {
        // Half the input: RTF markup outweighs the text it carries.
        out_.reserve(rtf.size() / 2);
    }

    std::string run() && {
        while (!cursor_.atEnd()) {
            step();
        }
        return trimmedOfLineBreaks(std::move(out_));
    }

private:
    bool emitting() const noexcept { return !groups_.top().ignorable; }

    void step() {
        switch (cursor_.byte()) {
        case '{':
            if (cursor_.is('{')) {
                groups_.push();
                cursor_.advance();
                return;
            }
            break;
        case '}':
            if (cursor_.is('}')) {
                groups_.pop();
                cursor_.advance();
                return;
            }
            break;
        case '\r':
        case '\n':
            // CR, LF and CR LF are whole characters; line breaks in RTF source mean nothing.
            cursor_.advance();
            return;
        case '\\':
            if (cursor_.is('\\')) {
                cursor_.advance();
                escape();
                return;
            }
            break;
        default:
            if (const std::size_t runEnd = cursor_.plainASCIIRunEnd(); runEnd > cursor_.position()) {
                if (emitting()) {
                    out_.append(cursor_.bytes().substr(cursor_.position(), runEnd - cursor_.position()));
                }
                cursor_.setPosition(runEnd);
                return;
            }
            break;
        }
        if (emitting()) {
            cursor_.appendCharacter(out_);
        }
        cursor_.advance();
    }

    // After a backslash.
    void escape() {
        if (cursor_.atEnd()) {
            return; // a backslash as the last character
        }
        const char c = cursor_.byte();
        if (c == '\r' || c == '\n') {
            // An escaped line break (CR, LF or the pair) is a paragraph break.
            cursor_.advance();
            append("\n");
            return;
        }
        if (cursor_.characterEnd() != cursor_.position() + 1) {
            cursor_.advance(); // a symbol with a combining mark, or non-ASCII: dropped with the backslash
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            cursor_.advance();
            append(std::string_view(&c, 1));
            return;
        case '*':
            cursor_.advance();
            setTop(true, groups_.top().ucSkip);
            return;
        case '~':
            cursor_.advance();
            append(" ");
            return;
        case '_':
            cursor_.advance();
            append("-");
            return;
        case '\'':
            cursor_.advance();
            hexEscape();
            return;
        default:
            break;
        }
        if (isASCIILetter(c)) {
            apply(readControlWord());
            return;
        }
        cursor_.advance(); // "\-" (optional hyphen) and every unknown symbol produce nothing
    }

    // After a backslash and a quote: two characters read as a hexadecimal Windows-1252 byte.
    void hexEscape() {
        if (cursor_.atEnd()) {
            return;
        }
        const std::size_t first = cursor_.position();
        const std::size_t firstEnd = cursor_.characterEnd();
        if (firstEnd >= cursor_.bytes().size()) {
            return; // fewer than two characters: the quote meant nothing, the character stays
        }
        cursor_.setPosition(firstEnd);
        const std::size_t secondEnd = cursor_.characterEnd();
        cursor_.setPosition(secondEnd);
        const auto digit = [&](std::size_t start, std::size_t end) {
            return end == start + 1 ? ASCII::hexDigitValue(cursor_.bytes()[start]) : -1;
        };
        const int high = digit(first, firstEnd);
        const int low = digit(firstEnd, secondEnd);
        if (high >= 0 && low >= 0 && emitting()) {
            Unicode::appendUTF8(out_, decodeWindows1252Byte(static_cast<unsigned char>(high * 16 + low)));
        }
    }

    // At the first letter of a control word: the word, its parameter and one space delimiter.
    ControlWord readControlWord() {
        const std::size_t start = cursor_.position();
        while (!cursor_.atEnd() && cursor_.isASCIILetterCharacter()) {
            cursor_.advance();
        }
        ControlWord word{cursor_.bytes().substr(start, cursor_.position() - start), std::nullopt};
        if (!cursor_.atEnd() && (cursor_.is('-') || cursor_.isNumeric())) {
            const std::size_t parameterStart = cursor_.position();
            if (cursor_.is('-')) {
                cursor_.advance();
            }
            while (!cursor_.atEnd() && cursor_.isNumeric()) {
                cursor_.advance();
            }
            word.parameter =
                decimalValue(cursor_.bytes().substr(parameterStart, cursor_.position() - parameterStart));
        }
        if (!cursor_.atEnd() && cursor_.is(' ')) {
            cursor_.advance();
        } else if (!cursor_.atEnd() && cursor_.byte() == ' ' && word.word == "bin" &&
                   word.parameter.value_or(0) > 0) {
            // Binary data starts after the one space byte, even when its first bytes would make
            // that space part of a longer character (a combining mark).
            cursor_.skipBytes(1);
        }
        return word;
    }

    void apply(const ControlWord& word) {
        if (std::find(ignoredDestinations.begin(), ignoredDestinations.end(), word.word) !=
            ignoredDestinations.end()) {
            setTop(true, groups_.top().ucSkip);
            return;
        }
        if (word.parameter) {
            if (word.word == "uc") {
                setTop(groups_.top().ignorable, std::max<std::int64_t>(*word.parameter, 0));
                return;
            }
            if (word.word == "u") {
                unicodeEscape(*word.parameter);
                return;
            }
            if (word.word == "bin") {
                // Raw bytes follow the delimiter; they are data, never text or syntax.
                if (*word.parameter > 0) {
                    cursor_.skipBytes(static_cast<std::uint64_t>(*word.parameter));
                }
                return;
            }
        }
        for (const TextWord& entry : textProducingWords) {
            if (entry.word == word.word) {
                append(entry.text);
                return;
            }
        }
    }

    void unicodeEscape(std::int64_t value) {
        const std::int64_t codePoint = value < 0 ? value + 65536 : value;
        if (isHighSurrogate(codePoint)) {
            // A character beyond U+FFFF is written as two escapes, each with its
            // fallback: "\u-10179?\u-8704?" is U+1F600.
            skipFallback(groups_.top().ucSkip);
            if (const std::optional<LowSurrogate> low = lowSurrogateEscape()) {
                if (low->ucSkip) {
                    setTop(groups_.top().ignorable, *low->ucSkip);
                }
                const std::int64_t combined =
                    0x10000 + ((codePoint - 0xD800) << 10) + (low->codeUnit - 0xDC00);
                if (emitting()) {
                    Unicode::appendUTF8(out_, static_cast<char32_t>(combined));
                }
                skipFallback(groups_.top().ucSkip);
            }
            return;
        }
        if (emitting() && isUnicodeScalar(codePoint)) {
            Unicode::appendUTF8(out_, static_cast<char32_t>(codePoint));
        }
        skipFallback(groups_.top().ucSkip);
    }

    struct LowSurrogate {
        std::int64_t codeUnit;
        std::optional<std::int64_t> ucSkip; // set by \ucN words before the escape
    };

    // A \u escape for a low surrogate at the current position, with nothing before it but \ucN
    // words (LibreOffice writes "\uc0 \u55357\uc1 \u56960\'3f"): consumed, and its code unit and
    // the fallback count those words set returned. Anything else is left where it is.
    std::optional<LowSurrogate> lowSurrogateEscape() {
        const std::size_t start = cursor_.position();
        std::optional<std::int64_t> ucSkip;
        while (!cursor_.atEnd() && cursor_.is('\\')) {
            cursor_.advance();
            if (cursor_.atEnd() || !cursor_.isASCIILetterCharacter()) {
                break;
            }
            const ControlWord word = readControlWord();
            if (!word.parameter) {
                break;
            }
            if (word.word == "uc") {
                ucSkip = std::max<std::int64_t>(*word.parameter, 0);
                continue;
            }
            if (word.word == "u") {
                const std::int64_t codeUnit = *word.parameter < 0 ? *word.parameter + 65536 : *word.parameter;
                if (isLowSurrogate(codeUnit)) {
                    return LowSurrogate{codeUnit, ucSkip};
                }
            }
            break;
        }
        cursor_.setPosition(start);
        return std::nullopt;
    }

    // Skips up to `units` fallback units after a Unicode escape: a hexadecimal escape (backslash,
    // quote and two characters) or any one character. Stops at the end and before a brace.
    void skipFallback(std::int64_t units) {
        for (; units > 0 && !cursor_.atEnd(); --units) {
            if (cursor_.is('{') || cursor_.is('}')) {
                return;
            }
            if (cursor_.is('\\')) {
                const std::size_t backslash = cursor_.position();
                cursor_.advance();
                if (!cursor_.atEnd() && cursor_.is('\'')) {
                    cursor_.advance();
                    if (!cursor_.atEnd() && cursor_.characterEnd() < cursor_.bytes().size()) {
                        cursor_.advance();
                        cursor_.advance();
                        continue;
                    }
                }
                cursor_.setPosition(backslash); // the backslash alone is the unit
            }
            cursor_.advance();
        }
    }

    void setTop(bool ignorable, std::int64_t ucSkip) { groups_.setTop(GroupState{ucSkip, ignorable}); }

    void append(std::string_view text) {
        if (emitting()) {
            out_.append(text);
        }
    }

    static std::string trimmedOfLineBreaks(std::string text) {
        std::size_t begin = 0;
        while (begin < text.size()) {
            std::size_t next = begin;
            if (!isLineBreakCodePoint(Unicode::decodeNext(text, next))) {
                break;
            }
            begin = next;
        }
        std::size_t end = text.size();
        while (end > begin) {
            // The last code point: back over continuation bytes (the text is well-formed).
            std::size_t start = end - 1;
            while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
                --start;
            }
            std::size_t next = start;
            if (!isLineBreakCodePoint(Unicode::decodeNext(text, next))) {
                break;
            }
            end = start;
        }
        text.erase(end);
        text.erase(0, begin);
        return text;
    }

    CharacterCursor cursor_;
    GroupStack groups_;
    std::string out_;
};

} // namespace

char32_t decodeWindows1252Byte(unsigned char byte) noexcept {
    switch (byte) {
    case 0x85:
        return 0x2026;
    case 0x91:
        return 0x2018;
    case 0x92:
        return 0x2019;
    case 0x93:
        return 0x201C;
    case 0x94:
        return 0x201D;
    case 0x95:
        return 0x2022;
    case 0x96:
        return 0x2013;
    case 0x97:
        return 0x2014;
    default:
        return byte;
    }
}

namespace detail {

std::string extractPlainTextFromRTF(std::string_view rtf, std::size_t segmentationWindow) {
    if (rtf.starts_with("\xEF\xBB\xBF")) {
        rtf.remove_prefix(3); // a UTF-8 byte-order mark would hide the "{\rtf" header
    }
    return Converter(rtf, segmentationWindow).run();
}

} // namespace detail

std::string extractPlainTextFromRTF(std::string_view rtf) {
    return detail::extractPlainTextFromRTF(rtf, defaultSegmentationWindow);
}

} // namespace morvane::RTFPlainText
