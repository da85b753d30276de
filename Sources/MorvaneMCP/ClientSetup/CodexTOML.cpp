#include "MorvaneMCP/ClientSetup/detail/CodexTOML.h"

#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneCore/Text/detail/ASCII.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::CodexTOML {

namespace {

using Key = std::vector<std::string>;

constexpr std::string_view serversTable = "mcp_servers";
constexpr std::string_view serverName = "morvane";

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Skips tabs and space separators (a space, and the other Zs characters that a header's name is
// trimmed of).
void skipBlanks(std::string_view text, std::size_t& pos) noexcept {
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!Unicode::isSpaceOrTab(Unicode::decodeNext(text, next))) {
            return;
        }
        pos = next;
    }
}

bool isBareKeyCharacter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The code point of `count` hexadecimal digits at `text[pos]`, or absent when they are not all
// there or name no Unicode scalar value.
std::optional<char32_t> hexScalar(std::string_view text, std::size_t pos, std::size_t count) noexcept {
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = ASCII::hexDigitValue(text[pos + i]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

// The text between a basic string's quotes with its escapes decoded, left to right; an escape
// this reader does not know is kept as written.
std::string decodeBasic(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c != '\\' || i + 1 == inner.size()) {
            out.push_back(c);
            continue;
        }
        const char escape = inner[i + 1];
        char simple = 0;
        switch (escape) {
        case '"':
            simple = '"';
            break;
        case '\\':
            simple = '\\';
            break;
        case 'b':
            simple = '\b';
            break;
        case 't':
            simple = '\t';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'r':
            simple = '\r';
            break;
        default:
            break;
        }
        if (simple != 0) {
            out.push_back(simple);
            ++i;
            continue;
        }
        const std::size_t digits = escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
        if (digits > 0) {
            if (const std::optional<char32_t> scalar = hexScalar(inner, i + 2, digits)) {
                Unicode::appendUTF8(out, *scalar);
                i += 1 + digits;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

// The position of the double quote that closes a basic string opened just before `pos`; a
// backslash takes the character after it with it. npos when unclosed.
std::size_t closingQuote(std::string_view text, std::size_t pos) noexcept {
    while (pos < text.size()) {
        if (text[pos] == '\\') {
            pos += 2;
        } else if (text[pos] == '"') {
            return pos;
        } else {
            ++pos;
        }
    }
    return std::string_view::npos;
}

// One part of a dotted key at `pos`: bare, "basic" or 'literal'.
std::optional<std::string> keyPart(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) {
        return std::nullopt;
    }
    if (text[pos] == '"') {
        const std::size_t close = closingQuote(text, pos + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        std::string part = decodeBasic(text.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        return part;
    }
    if (text[pos] == '\'') {
        const std::size_t close = text.find('\'', pos + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        std::string part(text.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        return part;
    }
    const std::size_t start = pos;
    while (pos < text.size() && isBareKeyCharacter(text[pos])) {
        ++pos;
    }
    if (pos == start) {
        return std::nullopt;
    }
    return std::string(text.substr(start, pos - start));
}

// A dotted key at `pos`, blanks allowed around the dots; `pos` ends after its last part.
std::optional<Key> dottedKey(std::string_view text, std::size_t& pos) {
    Key key;
    for (;;) {
        std::optional<std::string> part = keyPart(text, pos);
        if (!part) {
            return std::nullopt;
        }
        key.push_back(std::move(*part));
        std::size_t next = pos;
        skipBlanks(text, next);
        if (next >= text.size() || text[next] != '.') {
            return key;
        }
        pos = next + 1;
        skipBlanks(text, pos);
    }
}

// The text without line breaks (U+000A to U+000D, U+0085, U+2028, U+2029) at either end.
std::string_view trimmedLineBreaks(std::string_view text) noexcept {
    static constexpr std::string_view lineBreaks[] = {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"};
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const std::string_view lineBreak : lineBreaks) {
            if (text.starts_with(lineBreak)) {
                text.remove_prefix(lineBreak.size());
                trimmed = true;
            }
            if (text.ends_with(lineBreak)) {
                text.remove_suffix(lineBreak.size());
                trimmed = true;
            }
        }
    }
    return text;
}

struct Header {
    bool arrayOfTables = false;
    std::optional<Key> name; // absent when the brackets hold no dotted key this reader understands
};

// The header that the line is, if it is one: the trimmed line begins with "[" and either holds a
// dotted key in brackets followed by nothing but a comment, or ends with "]".
std::optional<Header> headerOf(std::string_view line) {
    const std::string_view text = Unicode::trimmed(line);
    if (!text.starts_with('[')) {
        return std::nullopt;
    }
    Header header;
    header.arrayOfTables = text.starts_with("[[");
    std::size_t pos = header.arrayOfTables ? 2 : 1;
    skipBlanks(text, pos);
    std::optional<Key> name = dottedKey(text, pos);
    if (name) {
        skipBlanks(text, pos);
        bool closed = pos < text.size() && text[pos] == ']';
        ++pos;
        if (closed && header.arrayOfTables) {
            closed = pos < text.size() && text[pos] == ']';
            ++pos;
        }
        if (closed) {
            skipBlanks(text, pos);
            if (pos >= text.size() || text[pos] == '#') {
                header.name = std::move(name);
                return header;
            }
        }
    }
    if (text.ends_with(']')) {
        return header;
    }
    return std::nullopt;
}

bool isServersTable(const Key& key) noexcept {
    return key.size() == 1 && key[0] == serversTable;
}

bool isServerTable(const Key& key) noexcept {
    return key.size() == 2 && key[0] == serversTable && key[1] == serverName;
}

bool isServerTableOrBelow(const Key& key) noexcept {
    return key.size() >= 2 && key[0] == serversTable && key[1] == serverName;
}

// Moves `pos` past one value of an inline table, stopping before the "," or "}" that ends it.
void skipInlineValue(std::string_view text, std::size_t& pos) noexcept {
    int depth = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"') {
            const std::size_t close = closingQuote(text, pos + 1);
            pos = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (c == '\'') {
            const std::size_t close = text.find('\'', pos + 1);
            pos = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                return;
            }
            --depth;
        } else if ((c == ',' || c == '#') && depth == 0) {
            return;
        }
        ++pos;
    }
}

// The inline table that `value` begins with holds a key whose first part is `name`.
bool inlineTableHasKey(std::string_view value, std::string_view name) {
    std::size_t pos = 1;
    for (;;) {
        skipBlanks(value, pos);
        const std::optional<Key> key = dottedKey(value, pos);
        if (!key) {
            return false;
        }
        if (key->front() == name) {
            return true;
        }
        skipBlanks(value, pos);
        if (pos >= value.size() || value[pos] != '=') {
            return false;
        }
        ++pos;
        skipInlineValue(value, pos);
        skipBlanks(value, pos);
        if (pos >= value.size() || value[pos] != ',') {
            return false;
        }
        ++pos;
    }
}

// Shows `onHeader` every header line and `onKey` every key line ("key = value") that stands under
// the root or a header this reader understands, with that table's name, the full key (the table's
// name and the line's dotted key) and the value's text; true as soon as one of them says true.
template <class OnHeader, class OnKey>
bool anyHeaderOrKeyLine(std::string_view text, const OnHeader& onHeader, const OnKey& onKey) {
    std::optional<Key> table = Key{}; // the root table; absent under a header not understood
    for (std::string_view line : linesOf(text)) {
        if (const std::optional<Header> header = headerOf(line)) {
            if (onHeader(*header)) {
                return true;
            }
            table = header->name;
            continue;
        }
        if (!table) {
            continue;
        }
        const std::string_view trimmed = Unicode::trimmed(line);
        std::size_t pos = 0;
        const std::optional<Key> key = dottedKey(trimmed, pos);
        if (!key) {
            continue; // a comment, a blank line, or the rest of a multi-line value
        }
        skipBlanks(trimmed, pos);
        if (pos >= trimmed.size() || trimmed[pos] != '=') {
            continue;
        }
        ++pos;
        skipBlanks(trimmed, pos);
        Key full = *table;
        full.insert(full.end(), key->begin(), key->end());
        if (onKey(*table, full, trimmed.substr(pos))) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> extractMorvaneCommand(std::string_view text) {
    bool inside = false;
    for (std::string_view line : linesOf(text)) {
        if (const std::optional<Header> header = headerOf(line)) {
            inside = !header->arrayOfTables && header->name && isServerTable(*header->name);
            continue;
        }
        if (!inside) {
            continue;
        }
        std::string_view trimmed = Unicode::trimmed(line);
        while (trimmed.starts_with('=')) {
            trimmed.remove_prefix(1);
        }
        const std::size_t equals = trimmed.find('=');
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == trimmed.size()) {
            continue;
        }
        const std::string_view key = Unicode::trimmedSpacesAndTabs(trimmed.substr(0, equals));
        if (key == "command" || key == "url") {
            return unquoteString(trimmed.substr(equals + 1));
        }
    }
    return std::nullopt;
}

std::string unquoteString(std::string_view value) {
    const std::string_view text = Unicode::trimmedSpacesAndTabs(value);
    if (text.starts_with('"')) {
        const std::size_t close = closingQuote(text, 1);
        if (close == std::string_view::npos) {
            return std::string(text.substr(1));
        }
        return decodeBasic(text.substr(1, close - 1));
    }
    if (text.starts_with('\'')) {
        const std::size_t close = text.find('\'', 1);
        return std::string(close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1));
    }
    return std::string(text);
}

std::string removeMorvane(std::string_view text) {
    std::vector<std::string_view> kept;
    bool dropping = false;
    for (std::string_view line : linesOf(text)) {
        if (const std::optional<Header> header = headerOf(line)) {
            // An array of tables named like the server's table is someone else's; arrays below it
            // are its own.
            dropping = header->name && isServerTableOrBelow(*header->name) &&
                       !(header->arrayOfTables && header->name->size() == 2);
            if (!dropping) {
                kept.push_back(line);
            }
            continue;
        }
        if (!dropping) {
            kept.push_back(line);
        }
    }
    while (!kept.empty() && Unicode::trimmedSpacesAndTabs(kept.back()).empty()) {
        kept.pop_back();
    }
    std::string result;
    for (std::string_view line : kept) {
        result.append(line);
        result.push_back('\n');
    }
    return result;
}

std::string upsertMorvane(std::string_view text, std::string_view command) {
    const std::string removed = removeMorvane(text);
    const std::string_view base = trimmedLineBreaks(removed);
    std::string result;
    if (!base.empty()) {
        result.append(base);
        result.append("\n\n");
    }
    result.append("[mcp_servers.morvane]\n");
    result.append("command = ").append(basicString(command)).append("\n");
    result.append("args = []\n");
    return result;
}

bool definesMorvaneOutsideItsTable(std::string_view text) {
    return anyHeaderOrKeyLine(
        text,
        [](const Header& header) {
            return header.arrayOfTables && header.name && isServerTable(*header.name);
        },
        [](const Key& table, const Key& full, std::string_view value) {
            if (isServerTableOrBelow(table)) {
                return false; // its own table and sub-tables say what they like
            }
            return isServerTableOrBelow(full) ||
                   (isServersTable(full) && value.starts_with('{') && inlineTableHasKey(value, serverName));
        });
}

bool definesServersAsValueOrArray(std::string_view text) {
    return anyHeaderOrKeyLine(
        text,
        [](const Header& header) {
            return header.arrayOfTables && header.name && isServersTable(*header.name);
        },
        [](const Key&, const Key& full, std::string_view) { return isServersTable(full); });
}

std::string basicString(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '"':
            out.append("\\\"");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                out.append("\\u00");
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0xF]);
            } else {
                out.push_back(c);
            }
        }
        }
    }
    out.push_back('"');
    return out;
}

} // namespace morvane::CodexTOML
