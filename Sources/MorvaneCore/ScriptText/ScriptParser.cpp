#include "MorvaneCore/ScriptText/ScriptParser.h"

#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/ScriptText/detail/ScriptTextScan.h"
#include "MorvaneCore/Text/UTF8.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <utility>
#include <vector>

// The parser reads a text in one pass, line by line, byte by byte on ASCII and
// code point by code point elsewhere. Its rules speak of characters (extended
// grapheme clusters), but every character it must recognise is a single ASCII
// mark ("#", "*", "[", ...) or starts with a white space code point. So it
// never segments a line: it only asks, where such a mark or a white space code
// point stands, whether a neighbouring non-ASCII code point joins it into a
// longer character. Under the cluster rules only two things can: a following
// Extend, ZWJ or SpacingMark code point, and a preceding Prepend code point
// (for characters that are not controls). On ASCII text neither question ever
// reaches ICU: a paragraph line of ASCII is read by a reader made for it, in
// which every such question is answered at compile time. So is a "plain" line,
// whose code points above ASCII, found by one scan of the line, include none
// that could change an answer (prose with curly quotes, dashes, accented
// letters, most emoji); those code points only ever continue a token there.
// On any other line the code points that could have either property are told
// apart from the rest before ICU is asked.
namespace morvane::ScriptParser {

namespace {

using namespace ScriptTextScan;

// Whether `text`, trimmed and lower-cased, is one of the parenthetical stage
// cues.
bool isParentheticalStageCue(std::string_view text) {
    constexpr std::size_t longestCue = 14; // "look at camera"
    // Lower-casing shortens a text to no less than a third of its bytes (U+212A
    // KELVIN SIGN to "k").
    if (text.empty() || text.size() > 3 * longestCue) {
        return false;
    }
    char buffer[longestCue];
    std::string_view lowered;
    std::string nonASCII;
    if (isASCII(text)) {
        if (text.size() > longestCue) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        lowered = std::string_view(buffer, text.size());
    } else {
        nonASCII = Unicode::lowercased(text);
        lowered = nonASCII;
    }
    return std::find(parentheticalStageCues.begin(), parentheticalStageCues.end(), lowered) !=
           parentheticalStageCues.end();
}

// Remove every white-space character; a rule is at least 3 remaining
// characters, all "-", all "*" or all "_".
bool isHorizontalRule(std::string_view line) noexcept {
    const unsigned char mark = byteAt(line, 0);
    if (mark != '-' && mark != '*' && mark != '_') {
        return false;
    }
    std::size_t marks = 0;
    std::size_t index = 0;
    while (index < line.size()) {
        if (byteAt(line, index) == mark && standsAlone(line, index)) {
            ++marks;
            ++index;
            continue;
        }
        const CodePoint codePoint = codePointAt(line, index);
        if (!isWhiteSpace(codePoint.value)) {
            return false;
        }
        index = whiteSpaceCharacterEnd(line, index, codePoint);
    }
    return marks >= 3;
}

struct Heading {
    std::int64_t level;
    std::string_view title;
};

std::optional<Heading> parseHeading(std::string_view line) noexcept {
    std::size_t marks = 0;
    while (marks < line.size() && line[marks] == '#') {
        ++marks;
    }
    // A last "#" that a mark joins is no "#", and then no space follows the "#"
    // characters.
    constexpr std::size_t deepestLevel = 6;
    if (marks == 0 || marks == line.size() || marks > deepestLevel || !standsAlone(line, marks - 1) ||
        line[marks] != ' ' || !standsAlone(line, marks)) {
        return std::nullopt;
    }
    std::string_view title = trimmedLine(line.substr(marks));
    // Closing marks: 'Title #' and 'Title # #' lose them, 'Title ##' and 'C#'
    // keep theirs.
    while (true) {
        const std::size_t size = title.size();
        if (title == "#") {
            title = {};
        } else if (size >= 2 && title[size - 1] == '#' && title[size - 2] == ' ' &&
                   startsCharacter(title, size - 2)) {
            title = trimmedSpaces(title.substr(0, size - 1));
        } else {
            break;
        }
    }
    if (title.empty()) {
        return std::nullopt;
    }
    return Heading{static_cast<std::int64_t>(marks), title};
}

// What the paragraph reader asks about the characters of a line. On a line of ASCII every byte is a
// whole character (a line holds no line feed, so a carriage return in it stands alone), and so is
// every ASCII byte of a plain line: every answer is known without looking, and the readers made for
// such lines do no work for them.
template <LineKind kind> struct LineCharacters {
    static constexpr bool general = kind == LineKind::general;

    static bool standsAlone(std::string_view line, std::size_t index) noexcept {
        return !general || ScriptParser::standsAlone(line, index);
    }
    static bool startsCharacter(std::string_view line, std::size_t index) noexcept {
        return !general || ScriptParser::startsCharacter(line, index);
    }
    static bool isVariaAt(std::string_view line, std::size_t index) noexcept {
        return general && ScriptParser::isVariaAt(line, index) && !joinsPrevious(line, index + variaLength);
    }
    static std::size_t whiteSpaceRunEnd(std::string_view line, std::size_t index) noexcept {
        if constexpr (kind == LineKind::ascii) {
            while (index < line.size() && (asciiClasses[byteAt(line, index)] & asciiWhiteSpace) != 0) {
                ++index;
            }
            return index;
        } else if constexpr (kind == LineKind::plain) {
            while (index < line.size() && hasASCIIClass(byteAt(line, index), asciiWhiteSpace)) {
                ++index;
            }
            return index;
        } else {
            return ScriptParser::whiteSpaceRunEnd(line, index);
        }
    }
};

// Finds, from a position that only grows, the next "[", "]" or ")" that is a
// character of its own. Remembers its last answer, so that a line is searched
// once however many marks it has.
template <LineKind kind> class MarkFinder {
public:
    explicit MarkFinder(char mark) noexcept : mark_(mark) {}

    std::size_t next(std::string_view line, std::size_t from) noexcept {
        if (searched_ && from >= searchedFrom_ && (found_ == npos || found_ >= from)) {
            return found_;
        }
        searched_ = true;
        searchedFrom_ = from;
        found_ = npos;
        while (from < line.size()) {
            const void* hit = std::memchr(line.data() + from, mark_, line.size() - from);
            if (hit == nullptr) {
                break;
            }
            const auto index = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
            if (LineCharacters<kind>::startsCharacter(line, index) &&
                LineCharacters<kind>::standsAlone(line, index)) {
                found_ = index;
                break;
            }
            from = index + 1;
        }
        return found_;
    }

private:
    char mark_;
    bool searched_ = false;
    std::size_t searchedFrom_ = 0;
    std::size_t found_ = npos;
};

// Whether a token that has reached `index` ends there: at a white-space
// character, "[", "`", or
// "*" or "_" directly followed by the same character.
inline bool endsToken(std::string_view line, std::size_t index, const CodePoint& codePoint) noexcept {
    const char32_t value = codePoint.value;
    if (value < 0x80) {
        const unsigned char classes = asciiClasses[value];
        if ((classes & asciiTokenBreak) == 0) {
            return false;
        }
        if ((classes & asciiControlSpace) != 0) {
            return true;
        }
        if (!startsCharacter(line, index)) {
            return false;
        }
        if (value == ' ') {
            return true;
        }
        if (value == '[' || value == '`') {
            return standsAlone(line, index);
        }
        return index + 1 < line.size() && byteAt(line, index + 1) == value && standsAlone(line, index + 1);
    }
    if (value == 0x1FEF) {
        return startsCharacter(line, index) && !joinsPrevious(line, index + variaLength);
    }
    return isWhiteSpace(value) && (isControlSpace(value) || startsCharacter(line, index));
}

// Reads the runs of one paragraph line and hands them to `sink`:
//   sink.whitespace(text), sink.punctuation(text, isEmphasized),
//   sink.stageCue(text), sink.word(text, isEmphasized, lineRange) with the
//   token's UTF-16 range within the line.
// Returns the line's length in UTF-16 code units. `kind` must be the line's kind.
template <LineKind kind, typename Sink> std::int64_t readParagraphRuns(std::string_view line, Sink& sink) {
    using Characters = LineCharacters<kind>;
    constexpr bool ascii = kind == LineKind::ascii;
    constexpr bool general = kind == LineKind::general;
    const std::size_t size = line.size();
    std::size_t index = 0;
    std::int64_t offset = 0; // UTF-16 offset of `index` in the line
    const auto advanceTo = [&](std::size_t end) {
        if constexpr (ascii) {
            offset += static_cast<std::int64_t>(end - index);
            index = end;
        } else if constexpr (!general) {
            offset += wellFormedUTF16Length(line.substr(index, end - index));
            index = end;
        } else {
            for (; index < end; ++index) {
                const unsigned char byte = byteAt(line, index);
                if (byte >= 0x80) {
                    const CodePoint codePoint = codePointAt(line, index);
                    index += codePoint.length - 1;
                    offset += codePoint.units;
                } else {
                    ++offset;
                }
            }
        }
    };

    // A quote marker is dropped; so is the white space around it.
    const std::size_t firstVisible = Characters::whiteSpaceRunEnd(line, 0);
    if (firstVisible < size && line[firstVisible] == '>' && Characters::standsAlone(line, firstVisible)) {
        const std::size_t afterMarker = firstVisible + 1;
        if (afterMarker == size || isWhiteSpace(codePointAt(line, afterMarker).value)) {
            advanceTo(Characters::whiteSpaceRunEnd(line, afterMarker));
        } else {
            advanceTo(firstVisible);
        }
    }

    bool isEmphasized = false;
    MarkFinder<kind> openBrackets('[');
    MarkFinder<kind> closeBrackets(']');
    MarkFinder<kind> closeParentheses(')');
    while (index < size) {
        const unsigned char byte = byteAt(line, index);
        if (hasASCIIClass(byte, asciiWhiteSpace)) { // none of the marks below
            const std::size_t start = index;
            const std::size_t end = Characters::whiteSpaceRunEnd(line, index);
            if constexpr (general) {
                advanceTo(end);
            } else { // white space of ASCII only
                offset += static_cast<std::int64_t>(end - index);
                index = end;
            }
            sink.whitespace(line.substr(start, index - start));
            continue;
        }
        // Most other runs begin with a byte that can only start a token: no mark to try.
        if (plainTokenBytes[byte] == 0 || byte == '(') {
            if ((byte == '*' || byte == '_') && index + 1 < size && byteAt(line, index + 1) == byte &&
                Characters::standsAlone(line, index + 1)) {
                isEmphasized = !isEmphasized;
                index += 2;
                offset += 2;
                continue;
            }
            if (byte == '`' && Characters::standsAlone(line, index)) {
                ++index;
                ++offset;
                continue;
            }
            if (Characters::isVariaAt(line, index)) {
                index += variaLength;
                ++offset;
                continue;
            }
            if (byte == '[' && Characters::standsAlone(line, index)) {
                const std::size_t close = closeBrackets.next(line, index + 1);
                if (close == npos || openBrackets.next(line, index + 1) < close) {
                    sink.punctuation(line.substr(index, 1), isEmphasized);
                    ++index;
                    ++offset;
                    continue;
                }
                const std::string_view direction = trimmedSpaces(line.substr(index + 1, close - index - 1));
                if (!direction.empty()) {
                    sink.stageCue(direction);
                }
                advanceTo(close + 1);
                continue;
            }
            if (byte == '(' && Characters::standsAlone(line, index)) {
                const std::size_t close = closeParentheses.next(line, index + 1);
                if (close != npos && close > index + 1) {
                    const std::string_view direction =
                        trimmedSpaces(line.substr(index + 1, close - index - 1));
                    if (isParentheticalStageCue(direction)) {
                        sink.stageCue(direction);
                        advanceTo(close + 1);
                        continue;
                    }
                }
            }
        }
        const CodePoint first = codePointAt(line, index);
        if (general && isWhiteSpace(first.value)) { // elsewhere only ASCII white space, taken above
            const std::size_t start = index;
            advanceTo(Characters::whiteSpaceRunEnd(line, index));
            sink.whitespace(line.substr(start, index - start));
            continue;
        }

        // A token: up to the end of the line or the first character that ends one.
        const std::size_t start = index;
        const std::int64_t startOffset = offset;
        bool hasAlphanumeric = isAlphanumeric(first.value);
        index += first.length;
        offset += first.units;
        while (index < size) {
            const unsigned char next = byteAt(line, index);
            if (plainTokenBytes[next] != 0) {
                unsigned char seen = 0;
                const std::size_t plainStart = index;
                while (index < size && plainTokenBytes[byteAt(line, index)] != 0) {
                    seen |= plainTokenBytes[byteAt(line, index)];
                    ++index;
                }
                hasAlphanumeric |= (seen & 2) != 0;
                offset += static_cast<std::int64_t>(index - plainStart);
                continue;
            }
            // No Prepend before: an ASCII `next` starts a character.
            if ((ascii || next < 0x80) && (!general || byteAt(line, index - 1) < 0x80)) {
                if ((asciiClasses[next] & asciiWhiteSpace) != 0 ||
                    ((next == '[' || next == '`') && Characters::standsAlone(line, index)) ||
                    ((next == '*' || next == '_') && index + 1 < size && byteAt(line, index + 1) == next &&
                     Characters::standsAlone(line, index + 1))) {
                    break;
                }
                ++index;
                ++offset;
                continue;
            }
            const CodePoint codePoint = codePointAt(line, index);
            // Above ASCII on a plain line: neither white space nor GREEK VARIA, so never an end.
            if (general && endsToken(line, index, codePoint)) {
                break;
            }
            if (!hasAlphanumeric) {
                hasAlphanumeric = isAlphanumeric(codePoint.value);
            }
            index += codePoint.length;
            offset += codePoint.units;
        }
        const std::string_view token = line.substr(start, index - start);
        const std::size_t last = index - 1;
        // '*soft*': the inner text, emphasized. Both asterisks are whole characters
        // and something lies between them, so the token has more than 2 characters;
        // the alphanumeric code point can only be inside.
        if (hasAlphanumeric && token.size() > 2 && token.front() == '*' &&
            Characters::standsAlone(line, start) && token.back() == '*' &&
            Characters::startsCharacter(line, last)) {
            sink.word(token.substr(1, token.size() - 2), true, UTF16Range{startOffset + 1, offset - 1});
        } else if (hasAlphanumeric || token == "&" || token == "+") {
            sink.word(token, isEmphasized, UTF16Range{startOffset, offset});
        } else {
            sink.punctuation(token, isEmphasized);
        }
    }
    return offset;
}

template <typename Sink> std::int64_t readParagraphRuns(std::string_view line, LineKind kind, Sink& sink) {
    switch (kind) {
    case LineKind::ascii:
        return readParagraphRuns<LineKind::ascii>(line, sink);
    case LineKind::plain:
        return readParagraphRuns<LineKind::plain>(line, sink);
    case LineKind::general:
        break;
    }
    return readParagraphRuns<LineKind::general>(line, sink);
}

// Calls the sink for every line: sink.heading(heading, lineStart, lineNumber)
// and sink.paragraph(line, kind, lineStart), which returns the line's UTF-16 length.
// lineStart is the UTF-16 offset of the line's start (only computed when Sink::needsOffsets).
template <typename Sink> void readLines(std::string_view text, Sink& sink) {
    std::int64_t lineStart = 0;
    std::int64_t lineNumber = 1;
    std::size_t start = 0;
    while (true) {
        const void* feed = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t end = feed == nullptr
                                    ? text.size()
                                    : static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
        const std::string_view cut = text.substr(start, end - start);
        const LineKind kind = lineKind(cut); // a carriage return at the end changes nothing
        std::string_view line = cut;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::int64_t lineLength = -1; // unknown until measured
        const std::string_view trimmed = trimmedLine(line);
        if (!trimmed.empty() && !isHorizontalRule(trimmed)) {
            if (const std::optional<Heading> heading =
                    trimmed[0] == '#' ? parseHeading(trimmed) : std::nullopt) {
                sink.heading(*heading, lineStart, lineNumber);
            } else {
                lineLength = sink.paragraph(line, kind, lineStart);
                lineLength += static_cast<std::int64_t>(cut.size() - line.size()); // the carriage return
            }
        }
        if (feed == nullptr) {
            break;
        }
        if constexpr (Sink::needsOffsets) {
            if (kind == LineKind::ascii) {
                lineLength = static_cast<std::int64_t>(cut.size());
            } else if (lineLength < 0 && kind == LineKind::plain) {
                lineLength = wellFormedUTF16Length(cut);
            } else if (lineLength < 0) {
                lineLength = static_cast<std::int64_t>(Unicode::utf16Length(cut));
            }
            lineStart += lineLength + 1;
        }
        ++lineNumber;
        start = end + 1;
    }
}

class ParseSink {
public:
    static constexpr bool needsOffsets = true;

    explicit ParseSink(std::size_t textSize) {
        // About one word in six bytes of prose and a block in 64; guesses that save most regrowth.
        const std::size_t expectedWords = textSize / 6 + 1;
        result_.plainSpokenWords.reserve(expectedWords);
        result_.wordSourceRanges.reserve(expectedWords);
        result_.blocks.reserve(textSize / 64 + 1);
    }

    void heading(const Heading& heading, std::int64_t lineStart, std::int64_t lineNumber) {
        ScriptCueMarker marker{UUID::random(), std::string(heading.title), heading.level,
                               lineStart,      result_.spokenWordCount,    lineNumber};
        result_.cues.push_back(marker);
        result_.blocks.push_back(ScriptBlock::cueHeader(std::move(marker)));
    }

    std::int64_t paragraph(std::string_view line, LineKind kind, std::int64_t lineStart) {
        lineStart_ = lineStart;
        const std::int64_t firstWordIndex = result_.spokenWordCount;
        // About one run in three bytes of prose (a word and the space after it).
        runs_.reserve(line.size() / 3 + 1);
        const std::int64_t length = readParagraphRuns(line, kind, *this);
        if (!runs_.empty()) {
            const std::int64_t lastWordIndex = std::max(firstWordIndex, result_.spokenWordCount - 1);
            result_.blocks.push_back(ScriptBlock::paragraph(nextParagraph_++, std::exchange(runs_, {}),
                                                            firstWordIndex, lastWordIndex));
        }
        return length;
    }

    // Runs are built in place, so that each text is copied once. Texts come by reference: copying
    // the scanner's string_view into a parameter went through the stack and stalled like the word
    // range below.
    void whitespace(const std::string_view& text) {
        runs_.emplace_back(std::in_place_type<ScriptTextRun::Whitespace>, text);
    }
    void punctuation(const std::string_view& text, bool isEmphasized) {
        runs_.emplace_back(std::in_place_type<ScriptTextRun::Punctuation>, text, isEmphasized);
    }
    void stageCue(const std::string_view& text) {
        runs_.emplace_back(std::in_place_type<ScriptTextRun::StageCue>, text);
        ++result_.stageCueCount;
    }
    [[gnu::always_inline]] void word(const std::string_view& text, bool isEmphasized, UTF16Range lineRange) {
        addWord(text, isEmphasized, lineStart_ + lineRange.lowerBound, lineStart_ + lineRange.upperBound);
    }
    // A word arrives here in registers and is stored with everything inlined. Handed by reference
    // to an out-of-line emplace_back instead, its range was written as two 8-byte halves and read
    // back at once as one 16-byte value, a load the processor cannot serve from its store buffer;
    // that stall cost about a fifth of the parse of English prose.
    [[gnu::noinline, gnu::flatten]] void addWord(std::string_view text, bool isEmphasized, std::int64_t lower,
                                                 std::int64_t upper) {
        const UTF16Range range{lower, upper};
        runs_.emplace_back(std::in_place_type<ScriptTextRun::Word>, result_.spokenWordCount, text,
                           isEmphasized, range);
        result_.plainSpokenWords.emplace_back(text);
        result_.wordSourceRanges.push_back(range);
        ++result_.spokenWordCount;
    }

    ParsedScript take() { return std::move(result_); }

private:
    ParsedScript result_;
    std::vector<ScriptTextRun> runs_;
    std::int64_t lineStart_ = 0;
    std::int64_t nextParagraph_ = 0;
};

class CountSink {
public:
    static constexpr bool needsOffsets = false;

    void heading(const Heading&, std::int64_t, std::int64_t) noexcept { ++counts.sectionCount; }
    std::int64_t paragraph(std::string_view line, LineKind kind, std::int64_t) {
        return readParagraphRuns(line, kind, *this);
    }
    void whitespace(std::string_view) noexcept {}
    void punctuation(std::string_view, bool) noexcept {}
    void stageCue(std::string_view) noexcept { ++counts.stageCueCount; }
    void word(std::string_view, bool, UTF16Range) noexcept { ++counts.spokenWordCount; }

    Counts counts;
};

} // namespace

ParsedScript parse(std::string_view text) {
    ParseSink sink(text.size());
    readLines(text, sink);
    return sink.take();
}

Counts count(std::string_view text) {
    CountSink sink;
    readLines(text, sink);
    return sink.counts;
}

} // namespace morvane::ScriptParser
