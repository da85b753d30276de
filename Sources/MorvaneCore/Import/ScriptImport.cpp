/*
 * Turns a file name and raw bytes into a title and body. importedText chooses the route by the
 * lower-cased extension: RTF bytes go to the RTF converter, other bytes through the decoder table,
 * and both results then pass through normalizedLineEndings. Only Markdown goes on to
 * stripYAMLFrontmatter, whose title replaces the one taken from the file name. The order matters,
 * because the front-matter scan splits lines at LF alone and a leading byte-order mark would keep
 * the first line from matching "---".
 */
#include "MorvaneCore/Import/detail/ScriptImport.h"

#include "MorvaneCore/Import/RTFPlainText.h"
#include "MorvaneCore/Text/TextDecoding.h"
#include "MorvaneCore/Text/Unicode.h"

#include <array>

namespace morvane::ScriptImport {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF"; // U+FEFF in UTF-8

constexpr std::array<TextDecoder, 4> decoders = {{
    {"UTF-8", TextDecoding::utf8},
    {"UTF-16", TextDecoding::utf16WithByteOrderMark},
    {"Mac OS Roman", TextDecoding::macOSRoman},
    {"ISO Latin 1", TextDecoding::isoLatin1},
}};

// The position of the last dot that separates an extension, or npos.
std::size_t extensionDot(std::string_view fileName) noexcept {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) {
        return std::string_view::npos;
    }
    return dot;
}

// Only `text` is folded, so `lowercase` must already be lower case. Bytes outside A-Z, including
// those of non-ASCII characters, must match exactly.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowercase) noexcept {
    if (text.size() != lowercase.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lowercase[i]) {
            return false;
        }
    }
    return true;
}

// `text` starts and ends with the one-byte character `quote` and is longer than one character.
bool isQuotedBy(std::string_view text, char quote) {
    if (text.size() < 2 || text.front() != quote || text.back() != quote) {
        return false;
    }
    // Both quotes must be characters of their own (no combining mark after the first, nothing
    // joined before the last), so count characters rather than look at bytes.
    if (Unicode::characterPrefix(text, 1).size() != 1) {
        return false;
    }
    // For "a" in double quotes the count is 3, and 2 without the last byte, so 2 + 1 matches. A
    // last quote joined to the character before it would leave the count unchanged when cut off,
    // and the sum would be one too high.
    const std::size_t count = Unicode::characterCount(text);
    return count > 1 && Unicode::characterCount(text.substr(0, text.size() - 1)) + 1 == count;
}

// The value of a front-matter line (already trimmed of spaces) that sets the title; absent for
// any other line and for an empty value.
std::optional<std::string> titleValue(std::string_view line) {
    // Six characters, not six bytes: a combining mark after the colon makes the prefix longer than
    // "title:", so the line is rejected. Once the key matches, key.size() is exactly 6.
    const std::string_view key = Unicode::characterPrefix(line, 6);
    if (!equalsIgnoringASCIICase(key, "title:")) {
        return std::nullopt;
    }
    std::string_view value = Unicode::trimmedSpacesAndTabs(line.substr(key.size()));
    // The value is not trimmed again after this, so spaces inside the quotes stay in the title. A
    // lone quote mark is kept as text.
    if (isQuotedBy(value, '"') || isQuotedBy(value, '\'')) {
        value = value.substr(1, value.size() - 2);
    }
    std::string title;
    title.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Applies to unquoted and single-quoted values too. A backslash before any other
        // character, or at the very end, is kept.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '"') {
            ++i;
        }
        title.push_back(value[i]);
    }
    // Returning absent rather than an empty string keeps an empty `title:` line from replacing an
    // earlier title in stripYAMLFrontmatter.
    if (title.empty()) {
        return std::nullopt;
    }
    return title;
}

bool isBlankLine(std::string_view line) noexcept {
    return Unicode::trimmedSpacesAndTabs(line).empty();
}

} // namespace

std::string pathExtension(std::string_view fileName) {
    const std::size_t dot = extensionDot(fileName);
    return dot == std::string_view::npos ? std::string() : Unicode::lowercased(fileName.substr(dot + 1));
}

// Splits at the same dot as pathExtension, so "Notes.MD" gives "Notes" here and "md" there.
// Without an extension the npos length takes the whole name.
std::string titleFromFileName(std::string_view fileName) {
    return std::string(fileName.substr(0, extensionDot(fileName)));
}

// The span points at a constant with static storage, so it stays valid after the call.
std::span<const TextDecoder> textDecoders() noexcept {
    return decoders;
}

std::optional<std::string> decodeText(std::string_view bytes, std::span<const TextDecoder> candidates) {
    for (const TextDecoder& decoder : candidates) {
        if (std::optional<std::string> text = decoder.decode(bytes)) {
            // Removes one mark only; a second U+FEFF would stay in the text.
            if (text->starts_with(byteOrderMark)) {
                text->erase(0, byteOrderMark.size());
            }
            return text;
        }
    }
    return std::nullopt;
}

std::string normalizedLineEndings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // "a\r\nb\rc" has CRs at 1 and 4: the first is followed by LF, so copying resumes at 3, the
    // second resumes at 5, and the result is "a\nb\nc". Existing lone LFs are copied with the text
    // between CRs.
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', start)) {
        out.append(text.substr(start, cr - start));
        out.push_back('\n');
        start = cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }
    out.append(text.substr(start));
    return out;
}

FrontMatter stripYAMLFrontmatter(std::string_view text) {
    const auto unchanged = [&] { return FrontMatter{std::nullopt, std::string(text)}; };
    const std::size_t size = text.size();
    const auto lineEnd = [&](std::size_t start) {
        const std::size_t end = text.find('\n', start);
        return end == std::string_view::npos ? size : end;
    };

    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos ||
        Unicode::trimmedSpacesAndTabs(text.substr(0, firstEnd)) != "---") {
        return unchanged();
    }
    std::optional<std::string> title;
    // `start` may equal the text size when the text ends in LF; the line is then empty and the
    // loop ends at the `end == size` check.
    for (std::size_t start = firstEnd + 1;;) {
        const std::size_t end = lineEnd(start);
        const std::string_view line = Unicode::trimmedSpacesAndTabs(text.substr(start, end - start));
        if (line == "---" || line == "...") {
            // Skips blank lines up to the first line with content: "---\ntitle: A\n---\n\nHi"
            // gives the body "Hi". If only blank lines follow, the body is empty.
            std::size_t body = end == size ? size : end + 1;
            while (body < size) {
                const std::size_t bodyLineEnd = lineEnd(body);
                if (!isBlankLine(text.substr(body, bodyLineEnd - body))) {
                    break;
                }
                body = bodyLineEnd == size ? size : bodyLineEnd + 1;
            }
            return FrontMatter{std::move(title), std::string(text.substr(body))};
        }
        // Lines are trimmed first, so an indented `title:` counts as well, and a later value
        // replaces an earlier one.
        if (std::optional<std::string> value = titleValue(line)) {
            title = std::move(value);
        }
        if (end == size) {
            return unchanged(); // no closing line
        }
        start = end + 1;
    }
}

ImportedText importedText(std::string_view fileName, std::string_view bytes,
                          std::span<const TextDecoder> candidates) {
    const std::string extension = pathExtension(fileName);
    ImportedText imported{titleFromFileName(fileName), {}};
    std::string text;
    if (extension == "rtf") {
        text = RTFPlainText::extractPlainTextFromRTF(bytes);
    } else if (std::optional<std::string> decoded = decodeText(bytes, candidates)) {
        text = std::move(*decoded);
    } else {
        // Also reached when `candidates` is empty; the RTF route never gets here.
        throw InapplicableTextEncodingError();
    }
    imported.body = normalizedLineEndings(text);
    if (extension == "md" || extension == "markdown") {
        FrontMatter frontMatter = stripYAMLFrontmatter(imported.body);
        // FrontMatter owns its strings, so imported.body can be overwritten although it was the
        // text just scanned.
        imported.body = std::move(frontMatter.body);
        if (frontMatter.title && !frontMatter.title->empty()) {
            imported.title = std::move(*frontMatter.title);
        }
    }
    return imported;
}

} // namespace morvane::ScriptImport
