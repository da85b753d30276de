// The pure text operations behind edit_script.

#include "MorvaneCore/ScriptText/ScriptEditing.h"

#include "MorvaneCore/Text/Unicode.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace morvane::ScriptEditing {

namespace {

// --- Text replacement ---------------------------------------------------------------------------

// A match in ASCII text must not start or end between the two bytes of a CR LF, which is one character.
bool splitsLineEnd(std::string_view text, std::size_t position) noexcept {
    // In "a\r\nb" only position 2 splits the pair; position 0 and the end of the text have a
    // neighbour on one side only and never do.
    return position > 0 && position < text.size() && text[position - 1] == '\r' && text[position] == '\n';
}

// Copies the gap before each accepted match, then the new text, and finally the rest of the body.
// Inserted text is not searched again, and matches do not overlap: replacing "aa" by "b" in "aaa"
// gives "ba".
std::optional<std::string> replacingASCII(std::string_view body, std::string_view oldText,
                                          std::string_view newText, bool replaceAll) {
    std::string result;
    std::size_t copiedUpTo = 0;
    std::size_t searchFrom = 0;
    bool found = false;
    // After a match at the very end, searchFrom equals the body's size; find then reports nothing
    // and the loop ends.
    while (searchFrom <= body.size()) {
        std::size_t position = body.find(oldText, searchFrom);
        if (position == std::string_view::npos) {
            break;
        }
        std::size_t end = position + oldText.size();
        if (splitsLineEnd(body, position) || splitsLineEnd(body, end)) {
            // Advances by one byte only, since a valid match may overlap the rejected one: in
            // "\r\n\n\n", "\n\n" is refused at position 1 and accepted at 2. copiedUpTo stays put,
            // so the skipped bytes are copied with the next gap.
            searchFrom = position + 1;
            continue;
        }
        if (!found) {
            result.reserve(body.size() + newText.size());
            found = true;
        }
        result.append(body.substr(copiedUpTo, position - copiedUpTo));
        result.append(newText);
        copiedUpTo = end;
        searchFrom = end;
        if (!replaceAll) {
            break;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    result.append(body.substr(copiedUpTo));
    return result;
}

// One character of the body with its NFC form (empty when the character is ASCII, which is its own NFC form),
// so that canonically equivalent characters compare equal.
struct NormalizedCharacter {
    // Views the searched text, which must outlive the entry; its address also tells
    // replacingUnicode where a match lies in the body.
    std::string_view original;
    std::string normalized;

    // The view may point into this entry's own string, so it must not be kept after the entry is
    // moved or destroyed.
    std::string_view form() const noexcept { return normalized.empty() ? original : normalized; }
};

std::vector<NormalizedCharacter> normalizedCharacters(std::string_view text) {
    std::vector<std::string_view> characters = Unicode::characters(text);
    std::vector<NormalizedCharacter> result;
    result.reserve(characters.size());
    for (std::string_view character : characters) {
        NormalizedCharacter entry{character, {}};
        if (!Unicode::isASCII(character)) {
            entry.normalized = Unicode::nfc(character);
        }
        result.push_back(std::move(entry));
    }
    return result;
}

// Character-wise search (Knuth-Morris-Pratt over the characters' NFC forms), linear in the sizes of both
// texts.
std::optional<std::string> replacingUnicode(std::string_view body, std::string_view oldText,
                                            std::string_view newText, bool replaceAll) {
    // The needle's views point into `pattern`, which therefore has to live until the search ends.
    // Normalizing both sides lets an "e" followed by a combining acute accent match the
    // precomposed letter.
    const std::string pattern = Unicode::nfc(oldText);
    const std::vector<std::string_view> needle = Unicode::characters(pattern);
    const std::vector<NormalizedCharacter> haystack = normalizedCharacters(body);

    // Entry k is the length of the longest proper prefix of needle[0..k] that is also its suffix;
    // "abab" gives 0, 0, 1, 2.
    std::vector<std::size_t> failure(needle.size(), 0);
    for (std::size_t index = 1, length = 0; index < needle.size(); ++index) {
        while (length > 0 && needle[index] != needle[length]) {
            length = failure[length - 1];
        }
        if (needle[index] == needle[length]) {
            ++length;
        }
        failure[index] = length;
    }

    std::string result;
    // Points into the body itself, so text outside the matches is copied with its original bytes,
    // not in normalized form.
    const char* copiedUpTo = body.data();
    bool found = false;
    std::size_t matched = 0;
    for (std::size_t index = 0; index < haystack.size(); ++index) {
        std::string_view form = haystack[index].form();
        // Falls back within the needle and never steps back in the body. Searching "aab" in
        // "aaab", the third "a" lowers matched from 2 to 1, then raises it to 2 again, and the "b"
        // completes the match.
        while (matched > 0 && form != needle[matched]) {
            matched = failure[matched - 1];
        }
        // Indexing needs a needle that is not empty; a full match resets matched below, so it is
        // less than the needle's size here.
        if (form == needle[matched]) {
            ++matched;
        }
        if (matched < needle.size()) {
            continue;
        }
        // A whole match ends at this character.
        const char* start = haystack[index + 1 - needle.size()].original.data();
        const std::string_view last = haystack[index].original;
        if (!found) {
            result.reserve(body.size() + newText.size());
            found = true;
        }
        result.append(copiedUpTo, start);
        result.append(newText);
        // The end is taken from the original bytes because lengths can differ: a decomposed "é"
        // has three bytes, its NFC form two.
        copiedUpTo = last.data() + last.size();
        matched = 0; // occurrences do not overlap
        if (!replaceAll) {
            break;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    result.append(copiedUpTo, body.data() + body.size());
    return result;
}

// --- Sections -----------------------------------------------------------------------------------

std::vector<std::string_view> lines(std::string_view text) {
    // Text ending in a line feed yields a last empty line, and empty text yields one empty line,
    // so joining the lines with line feeds restores the text exactly. A carriage return stays at
    // the end of its line.
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The line-break characters removed from both ends of new section content: line feed, carriage return,
// U+000B, U+000C, U+0085, U+2028 and U+2029, in UTF-8.
constexpr std::string_view contentLineBreaks[] = {"\n",       "\r",           "\v",          "\f",
                                                  "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// The length of the line-break character at the start (or the end) of `text`, 0 when there is none. In valid
// UTF-8 a multi-byte suffix match is always a whole character.
std::size_t lineBreakLength(std::string_view text, bool atEnd) noexcept {
    for (std::string_view lineBreak : contentLineBreaks) {
        if (atEnd ? text.ends_with(lineBreak) : text.starts_with(lineBreak)) {
            return lineBreak.size();
        }
    }
    return 0;
}

std::string_view trimmedLineBreaks(std::string_view text) noexcept {
    // Each round removes at least one byte, so both loops end, and breaks inside the text stay:
    // "\r\n\nOne\nTwo\n" becomes "One\nTwo".
    while (std::size_t length = lineBreakLength(text, false)) {
        text.remove_prefix(length);
    }
    while (std::size_t length = lineBreakLength(text, true)) {
        text.remove_suffix(length);
    }
    return text;
}

// Whether the last character is a line feed; a CR LF pair is one character, a carriage return.
bool endsWithLineFeed(std::string_view text) noexcept {
    return text.ends_with('\n') && !text.ends_with("\r\n");
}

} // namespace

// "## Intro" gives level 2 and "Intro"; "#Intro" is no heading, nor is a line with seven marks or
// with a tab straight after the marks.
std::optional<Heading> headingInfo(std::string_view line) noexcept {
    std::string_view text = Unicode::trimmedSpacesAndTabs(line);
    std::size_t marks = text.find_first_not_of('#');
    // The npos case, an empty line or one of marks alone, has to be ruled out before text[marks]
    // is read.
    if (marks == 0 || marks == std::string_view::npos || marks > 6 || text[marks] != ' ') {
        return std::nullopt;
    }
    std::string_view title = Unicode::trimmedSpacesAndTabs(text.substr(marks));
    if (title.empty()) {
        return std::nullopt;
    }
    return Heading{static_cast<int>(marks), title};
}

std::optional<std::string> replacingText(std::string_view body, std::string_view oldText,
                                         std::string_view newText, bool replaceAll) {
    // Both searches depend on this check: with an empty oldText and replaceAll, the ASCII loop
    // would find the same position forever.
    if (oldText.empty()) {
        return std::nullopt;
    }
    // Bytes can stand for characters only when both texts are ASCII, with CR LF as the one
    // exception handled there. newText is merely inserted, so its encoding does not affect the
    // choice.
    if (Unicode::isASCII(body) && Unicode::isASCII(oldText)) {
        return replacingASCII(body, oldText, newText, replaceAll);
    }
    return replacingUnicode(body, oldText, newText, replaceAll);
}

std::string appendingText(std::string_view body, std::string_view text) {
    if (body.empty()) {
        return std::string(text);
    }
    // Completes an empty line between the parts: "A" and "A\n" both become "A\n\nB" when "B" is
    // appended. Line feeds already there are not reduced.
    std::string_view separator = endsWithLineFeed(body) ? "\n" : "\n\n";
    std::string result;
    result.reserve(body.size() + separator.size() + text.size());
    result.append(body).append(separator).append(text);
    return result;
}

std::string prependingText(std::string_view body, std::string_view text) {
    if (body.empty()) {
        return std::string(text);
    }
    // Here the inserted text comes first, so its end decides the separator, not the body's.
    std::string_view separator = endsWithLineFeed(text) ? "\n" : "\n\n";
    std::string result;
    result.reserve(body.size() + separator.size() + text.size());
    result.append(text).append(separator).append(body);
    return result;
}

// Replaces a section together with its deeper subsections and keeps the heading's level. With
// content "z" for section "A", "# A\nx\n## B\ny\n# C" becomes "# A\nz\n\n# C".
std::optional<std::string> replacingSection(std::string_view body, std::string_view sectionTitle,
                                            std::string_view newContent,
                                            const std::optional<std::string>& newSectionTitle) {
    const std::vector<std::string_view> bodyLines = lines(body);

    std::size_t matchIndex = 0;
    std::optional<Heading> matched;
    for (; matchIndex < bodyLines.size(); ++matchIndex) {
        std::optional<Heading> heading = headingInfo(bodyLines[matchIndex]);
        // The first heading with this title wins; later ones of the same name are left alone.
        if (heading && Unicode::caseInsensitiveEqual(heading->title, sectionTitle)) {
            matched = heading;
            break;
        }
    }
    if (!matched) {
        return std::nullopt;
    }

    std::size_t sectionEnd = matchIndex + 1;
    for (; sectionEnd < bodyLines.size(); ++sectionEnd) {
        std::optional<Heading> heading = headingInfo(bodyLines[sectionEnd]);
        // Fewer marks mean a higher rank, so a heading of the same or a higher rank ends the
        // section; without one it runs to the end of the body.
        if (heading && heading->level <= matched->level) {
            break;
        }
    }
    const bool followedByHeading = sectionEnd < bodyLines.size();

    // Without a new title the one from the body is kept, in its own letter case rather than that
    // of sectionTitle.
    std::string_view title =
        newSectionTitle && !newSectionTitle->empty() ? std::string_view(*newSectionTitle) : matched->title;
    // With outer breaks removed, the spacing around the content is set below alone; content made
    // only of breaks leaves the bare heading.
    std::string_view content = trimmedLineBreaks(newContent);

    std::string result;
    result.reserve(body.size() + newContent.size() + title.size() + 8);
    for (std::size_t index = 0; index < matchIndex; ++index) {
        result.append(bodyLines[index]).append("\n");
    }
    result.append(static_cast<std::size_t>(matched->level), '#').append(" ").append(title);
    if (!content.empty()) {
        result.append("\n").append(content);
    }
    if (followedByHeading) {
        result += '\n'; // then the empty line before the next heading
        // Putting the line feed before each line keeps the body's ending as it was. When the
        // replaced section is the last, the result ends with the content or heading, without a
        // final line feed.
        for (std::size_t index = sectionEnd; index < bodyLines.size(); ++index) {
            result.append("\n").append(bodyLines[index]);
        }
    }
    return result;
}

} // namespace morvane::ScriptEditing
