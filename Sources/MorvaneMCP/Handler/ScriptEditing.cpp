// edit_script and the pure text operations behind it.

#include "MorvaneMCP/Handler/ScriptEditing.h"

#include "MorvaneCore/Platform/Unicode.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "MorvaneMCP/Handler/ToolArguments.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace morvane::ScriptEditing {

namespace {

// --- Text replacement ---------------------------------------------------------------------------

// A match in ASCII text must not start or end between the two bytes of a CR LF, which is one character.
bool splitsLineEnd(std::string_view text, std::size_t position) noexcept {
    // The bounds keep both reads inside the text, so position 0 and the end of the text never
    // count as a split. In "a\r\nb" only position 2 does.
    return position > 0 && position < text.size() && text[position - 1] == '\r' && text[position] == '\n';
}

// Builds a new string in pieces: the text before each accepted match, then newText, and at last
// the rest of the body. Without a match it returns nullopt, not an unchanged copy, so that
// editedBody can report an error. oldText must not be empty; replacingText sees to that.
std::optional<std::string> replacingASCII(std::string_view body, std::string_view oldText,
                                          std::string_view newText, bool replaceAll) {
    std::string result;
    // The two offsets part after a rejected match: the search moves on, but the skipped bytes must
    // still be copied later.
    std::size_t copiedUpTo = 0;
    std::size_t searchFrom = 0;
    bool found = false;
    while (searchFrom <= body.size()) {
        std::size_t position = body.find(oldText, searchFrom);
        if (position == std::string_view::npos) {
            break;
        }
        std::size_t end = position + oldText.size();
        // With oldText "\n" in "a\r\nb\n", the match at 2 is rejected and the one at 4 is taken.
        // The search restarts one byte on, not at the end of the rejected match, so that a match
        // overlapping it is still found.
        if (splitsLineEnd(body, position) || splitsLineEnd(body, end)) {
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
        // The search continues in the body, so inserted text is not searched again: replacing "a"
        // by "aa" in "aba" gives "aabaa" and ends.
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
    // A view into the body, which must outlive this entry. replacingUnicode takes its copy
    // positions from the address of this view.
    std::string_view original;
    std::string normalized;

    // The returned view may point into this entry's own string, so it holds only while the entry
    // is neither moved nor changed.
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
    // The pattern must outlive needle, whose views point into it. An "é" sent as e plus U+0301
    // becomes U+00E9 here, and the body's characters get the same treatment, so either spelling
    // finds the other.
    const std::string pattern = Unicode::nfc(oldText);
    const std::vector<std::string_view> needle = Unicode::characters(pattern);
    const std::vector<NormalizedCharacter> haystack = normalizedCharacters(body);

    // failure[i] is the length of the longest proper prefix of the needle that also ends at
    // character i; for "abab" the table is 0, 0, 1, 2. It lets the search fall back without
    // reading a body character again.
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
    const char* copiedUpTo = body.data();
    bool found = false;
    // The number of needle characters matched up to the current body character. It must be below
    // needle.size() whenever a new character is compared, or needle[matched] would read past the
    // end; the reset after a whole match keeps it so.
    std::size_t matched = 0;
    for (std::size_t index = 0; index < haystack.size(); ++index) {
        std::string_view form = haystack[index].form();
        // Searching "aab" in "aaab", the third "a" differs from "b" at matched 2. The count falls
        // back to failure[1] = 1, the "a" raises it to 2 again, and the "b" completes the match.
        while (matched > 0 && form != needle[matched]) {
            matched = failure[matched - 1];
        }
        if (form == needle[matched]) {
            ++matched;
        }
        if (matched < needle.size()) {
            continue;
        }
        // A whole match ends at this character.
        const char* start = haystack[index + 1 - needle.size()].original.data();
        // Both ends of the match come from the original views, not from the NFC forms, whose
        // lengths can differ. Text outside the matches therefore keeps the body's own bytes.
        const std::string_view last = haystack[index].original;
        if (!found) {
            result.reserve(body.size() + newText.size());
            found = true;
        }
        result.append(copiedUpTo, start);
        result.append(newText);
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
    // The views leave out the line feeds. "a\nb\n" gives "a", "b" and an empty last line, and
    // empty text gives one empty line. Joining them with "\n" restores the text exactly, which
    // replacingSection needs for the lines it keeps.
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

// Takes off one line break at a time until none is left, so mixed runs go completely. Spaces and
// tabs stay and stop the trimming: "\n  x\n\n" becomes "  x". Text made of line breaks alone
// becomes empty.
std::string_view trimmedLineBreaks(std::string_view text) noexcept {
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

// Reads a line as a heading of level 1 to 6: "  ## Intro " gives level 2 and the title "Intro",
// while "#Intro" and "####### Intro" give nullopt. The title is a view into the line, so the
// line's text must outlive the result.
std::optional<Heading> headingInfo(std::string_view line) noexcept {
    std::string_view text = Unicode::trimmedSpacesAndTabs(line);
    std::size_t marks = text.find_first_not_of('#');
    // The npos test, which catches an empty line or one of "#" alone, must come before text[marks]
    // is read. A tab right after the marks does not make a heading.
    if (marks == 0 || marks == std::string_view::npos || marks > 6 || text[marks] != ' ') {
        return std::nullopt;
    }
    std::string_view title = Unicode::trimmedSpacesAndTabs(text.substr(marks));
    if (title.empty()) {
        return std::nullopt;
    }
    return Heading{static_cast<int>(marks), title};
}

// Chooses the search by content. The byte search needs both body and oldText to be ASCII; newText
// is only copied and may hold anything. An ASCII body with a non-ASCII oldText still takes the
// Unicode path, since a character such as the Kelvin sign U+212A has the ASCII letter K as its NFC
// form.
std::optional<std::string> replacingText(std::string_view body, std::string_view oldText,
                                         std::string_view newText, bool replaceAll) {
    // An empty oldText counts as not found. Both searches rely on this: the Unicode one reads
    // needle[0] for the first character of the body.
    if (oldText.empty()) {
        return std::nullopt;
    }
    if (Unicode::isASCII(body) && Unicode::isASCII(oldText)) {
        return replacingASCII(body, oldText, newText, replaceAll);
    }
    return replacingUnicode(body, oldText, newText, replaceAll);
}

// Leaves an empty line between the old body and the new text: "a" and "a\n" both give "a\n\nb"
// when "b" is appended. An empty body gets no separator, so the result does not start with blank
// lines.
std::string appendingText(std::string_view body, std::string_view text) {
    if (body.empty()) {
        return std::string(text);
    }
    std::string_view separator = endsWithLineFeed(body) ? "\n" : "\n\n";
    std::string result;
    result.reserve(body.size() + separator.size() + text.size());
    result.append(body).append(separator).append(text);
    return result;
}

// Mirrors appendingText, but here the separator depends on how the new text ends, since that now
// stands before the join.
std::string prependingText(std::string_view body, std::string_view text) {
    if (body.empty()) {
        return std::string(text);
    }
    std::string_view separator = endsWithLineFeed(text) ? "\n" : "\n\n";
    std::string result;
    result.reserve(body.size() + separator.size() + text.size());
    result.append(text).append(separator).append(body);
    return result;
}

// Replaces the first section whose heading title equals sectionTitle, ignoring case, and returns
// nullopt when no heading does. Replacing A with "new" in "# A\nx\n## B\ny\n# C\nz" gives "#
// A\nnew\n\n# C\nz".
std::optional<std::string> replacingSection(std::string_view body, std::string_view sectionTitle,
                                            std::string_view newContent,
                                            const std::optional<std::string>& newSectionTitle) {
    const std::vector<std::string_view> bodyLines = lines(body);

    std::size_t matchIndex = 0;
    std::optional<Heading> matched;
    for (; matchIndex < bodyLines.size(); ++matchIndex) {
        std::optional<Heading> heading = headingInfo(bodyLines[matchIndex]);
        if (heading && Unicode::caseInsensitiveEqual(heading->title, sectionTitle)) {
            matched = heading;
            break;
        }
    }
    if (!matched) {
        return std::nullopt;
    }

    // The section runs to the next heading of the same or a higher rank, meaning an equal or
    // smaller level. Deeper headings belong to it and are replaced along with their text.
    std::size_t sectionEnd = matchIndex + 1;
    for (; sectionEnd < bodyLines.size(); ++sectionEnd) {
        std::optional<Heading> heading = headingInfo(bodyLines[sectionEnd]);
        if (heading && heading->level <= matched->level) {
            break;
        }
    }
    const bool followedByHeading = sectionEnd < bodyLines.size();

    // Either choice is a view, into newSectionTitle or into the body, so both must stay alive
    // until the result is built.
    std::string_view title =
        newSectionTitle && !newSectionTitle->empty() ? std::string_view(*newSectionTitle) : matched->title;
    std::string_view content = trimmedLineBreaks(newContent);

    std::string result;
    result.reserve(body.size() + newContent.size() + title.size() + 8);
    for (std::size_t index = 0; index < matchIndex; ++index) {
        result.append(bodyLines[index]).append("\n");
    }
    // The heading is written anew at its old level, so indentation or extra spaces around its
    // title are not kept.
    result.append(static_cast<std::size_t>(matched->level), '#').append(" ").append(title);
    if (!content.empty()) {
        result.append("\n").append(content);
    }
    // A section that reaches the end of the body gets nothing after its content, not even a line
    // feed.
    if (followedByHeading) {
        result += '\n'; // then the empty line before the next heading
        for (std::size_t index = sectionEnd; index < bodyLines.size(); ++index) {
            result.append("\n").append(bodyLines[index]);
        }
    }
    return result;
}

} // namespace morvane::ScriptEditing

namespace morvane {

namespace {

// The result of one edit: the complete new body and the text that describes the edit in the
// journal.
struct EditedBody {
    std::string body;
    std::string detail;
};

// Treats a missing text and an empty one alike, so callers need a single null check for a required
// argument.
const std::string* nonEmptyText(const JSONValue::Object& arguments, std::string_view key) noexcept {
    const std::string* text = ToolArguments::text(arguments, key);
    return text != nullptr && !text->empty() ? text : nullptr;
}

// The body after `operation` (lower case) with the journal detail that names it. Every check of the
// operation's own arguments runs here, after the script has been resolved.
EditedBody editedBody(std::string_view operation, const JSONValue::Object& arguments,
                      const ScriptDocument& script) {
    if (operation == "replace_text") {
        // Not trimmed: a single space is a valid old_text.
        const std::string* oldText = nonEmptyText(arguments, "old_text");
        if (oldText == nullptr) {
            throw MCPToolError("replace_text requires non-empty old_text");
        }
        // new_text is optional: without it the match is replaced by nothing, which deletes it.
        const std::string* newText = ToolArguments::text(arguments, "new_text");
        const bool replaceAll = ToolArguments::flag(arguments, "replace_all");
        std::optional<std::string> body = ScriptEditing::replacingText(
            script.body, *oldText, newText != nullptr ? std::string_view(*newText) : std::string_view(),
            replaceAll);
        if (!body) {
            throw MCPToolError("Could not find old_text in script \"" + script.displayTitle() + "\".");
        }
        // The wording follows the replace_all argument, not the number of matches found.
        return {std::move(*body), replaceAll ? "replaced all occurrences" : "replaced text"};
    }
    if (operation == "append_text") {
        const std::string* text = nonEmptyText(arguments, "text");
        if (text == nullptr) {
            throw MCPToolError("append_text requires non-empty text");
        }
        return {ScriptEditing::appendingText(script.body, *text), "appended text"};
    }
    if (operation == "prepend_text") {
        const std::string* text = nonEmptyText(arguments, "text");
        if (text == nullptr) {
            throw MCPToolError("prepend_text requires non-empty text");
        }
        return {ScriptEditing::prependingText(script.body, *text), "prepended text"};
    }
    if (operation == "replace_section") {
        const std::string* sectionText = ToolArguments::text(arguments, "section_title");
        const std::string_view sectionTitle =
            sectionText != nullptr ? Unicode::trimmed(*sectionText) : std::string_view();
        if (sectionTitle.empty()) {
            throw MCPToolError("replace_section requires non-empty section_title");
        }
        const std::string* newContent = ToolArguments::text(arguments, "new_content");
        std::optional<std::string> newSectionTitle;
        if (const std::string* text = ToolArguments::text(arguments, "new_section_title")) {
            newSectionTitle = std::string(Unicode::trimmed(*text));
        }
        std::string body = MorvaneMCPHandler::replaceSection(
            script.body, sectionTitle,
            newContent != nullptr ? std::string_view(*newContent) : std::string_view(), newSectionTitle);
        // A new title that trims to nothing keeps the heading's title but still names the detail.
        std::string detail = "updated section \"";
        // Without a new title the detail repeats section_title as the caller wrote it: "intro"
        // stays "intro" even if the heading reads "Intro".
        detail.append(newSectionTitle ? std::string_view(*newSectionTitle) : sectionTitle).append("\"");
        return {std::move(body), std::move(detail)};
    }
    throw MCPToolError("Unsupported edit operation: " + std::string(operation) +
                       ". Use replace_text, append_text, prepend_text, or replace_section.");
}

} // namespace

// Turns the nullopt of replacingSection into an error for the client, so a returned body always
// contains the replaced section.
std::string MorvaneMCPHandler::replaceSection(std::string_view body, std::string_view sectionTitle,
                                              std::string_view newContent,
                                              const std::optional<std::string>& newSectionTitle) {
    std::optional<std::string> replaced =
        ScriptEditing::replacingSection(body, sectionTitle, newContent, newSectionTitle);
    if (!replaced) {
        throw MCPToolError("Section heading \"" + std::string(sectionTitle) + "\" not found in script.");
    }
    return std::move(*replaced);
}

ToolOutcome MorvaneMCPHandler::toolEditScript(const JSONValue::Object& arguments,
                                              const std::string& clientName, MCPTransportKind transport) {
    // A missing operation is refused before the write sequence starts. An unknown name is found
    // only in editedBody, once the script has been resolved.
    const std::string* operationText = ToolArguments::text(arguments, "operation");
    if (operationText == nullptr) {
        throw MCPToolError("Missing required parameter: operation (replace_text | "
                           "append_text | prepend_text | replace_section)");
    }
    // editedBody compares with lower-case names, so "Append_Text" works too.
    const std::string operation = Unicode::lowercased(*operationText);

    ChangedScript edited = writeSequence().changeScript(
        MCPActivityAction::editedScript,
        // A script in Recently Deleted is refused.
        [&](const PersistedLibrary& library) { return resolveScript(arguments, library, false).id; },
        [&](ScriptDocument& script, PersistedLibrary&) -> std::optional<std::string> {
            // editedBody throws on bad arguments or a failed search before anything is assigned,
            // so the script keeps its body and date in that case.
            EditedBody edit = editedBody(operation, arguments, script);
            script.body = std::move(edit.body);
            // Set for every edit that succeeds, even when the new text equals the old.
            script.updatedAt = clock_->now();
            return std::move(edit.detail);
        },
        clientName, transport);
    return ToolOutcome::fromResult(
        ScriptViews::scriptDetailJSON(edited.script, edited.folderNames, repository_));
}

} // namespace morvane
