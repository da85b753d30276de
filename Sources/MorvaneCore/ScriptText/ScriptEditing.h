#pragma once

#include <optional>
#include <string>
#include <string_view>

// The pure text operations behind edit_script: finding Markdown heading lines, replacing text, adding text at
// either end of a body and replacing one heading section. Nothing here touches the library or fails on odd
// input.
namespace morvane::ScriptEditing {

// A heading line: its level (the number of "#", 1...6) and its title, a slice of the line.
struct Heading {
    int level = 0;
    std::string_view title;

    friend bool operator==(const Heading&, const Heading&) = default;
};

// The heading of one line: after spaces and tabs are removed at both ends, 1 to 6 "#", a U+0020 space right
// after them, then a title that is not blank once spaces and tabs are removed from its ends. Everything else
// of the line belongs to the title: closing "#" marks, or the carriage return that a CR LF line end leaves
// behind. Absent for any other line.
std::optional<Heading> headingInfo(std::string_view line) noexcept;

// `body` with occurrences of `oldText` replaced by `newText`: only the first, or, with `replaceAll`, every
// one, scanning from the start without overlaps. Matching is exact and case-sensitive except that canonically
// equivalent sequences match each other, and a match always covers whole characters (a base letter never
// matches without its combining marks, a line feed never matches half of a CR LF). The text outside the
// matches is kept byte for byte. Absent when `oldText` occurs nowhere; `oldText` must not be empty.
std::optional<std::string> replacingText(std::string_view body, std::string_view oldText,
                                         std::string_view newText, bool replaceAll);

// `text` added after `body`, separated by "\n" when the body ends with a line feed and by "\n\n" when it does
// not; an empty body becomes `text`.
std::string appendingText(std::string_view body, std::string_view text);

// `text` put before `body`, separated by "\n" when `text` ends with a line feed and by "\n\n" when it does
// not; an empty body becomes `text`.
std::string prependingText(std::string_view body, std::string_view text);

// The body with the first section whose heading title equals `sectionTitle` ignoring case replaced: the
// heading keeps its level and takes `newSectionTitle` when that is given and not empty (else its own title);
// its lines up to the next heading of the same or a higher level (or to the end of the body) give way to
// `newContent` with the line breaks at its ends removed, followed by one empty line when another heading
// follows. Lines are split at "\n" only. Absent when no heading matches.
std::optional<std::string> replacingSection(std::string_view body, std::string_view sectionTitle,
                                            std::string_view newContent,
                                            const std::optional<std::string>& newSectionTitle);

} // namespace morvane::ScriptEditing
