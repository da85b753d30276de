#include "MorvaneMCP/Transport/detail/HTTPRequestParser.h"

#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace morvane {

namespace {

constexpr std::string_view crlf = "\r\n";

// An optional sign and at least one digit of `base`, nothing else; absent when it does not read
// or does not fit a 64-bit signed integer.
std::optional<std::int64_t> parseInteger(std::string_view text, int base) noexcept {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The next piece of `text` between separators, skipping empty pieces; advances `position`.
std::string_view nextPiece(std::string_view text, char separator, std::size_t& position) noexcept {
    while (position < text.size() && text[position] == separator) {
        ++position;
    }
    const std::size_t start = position;
    while (position < text.size() && text[position] != separator) {
        ++position;
    }
    return text.substr(start, position - start);
}

// A header's value, trimmed. A bare CR or LF, or a NUL, inside it becomes a space: values are
// echoed into response headers, where a line break would let the client add headers of its own.
std::string fieldValue(std::string_view text) {
    std::string value(Unicode::trimmedSpacesAndTabs(text));
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return std::string(Unicode::trimmedSpacesAndTabs(value));
}

// Calls visit(chunk) for every data chunk in order; false when the body is incomplete or malformed.
template <typename Visit> bool walkChunks(std::string_view bytes, Visit&& visit) {
    std::size_t position = 0;
    while (true) {
        if (position >= bytes.size()) {
            return false;
        }
        const std::size_t lineEnd = bytes.find(crlf, position);
        if (lineEnd == std::string_view::npos) {
            return false;
        }
        const std::string_view sizeLine = bytes.substr(position, lineEnd - position);
        if (!Unicode::isValidUTF8(sizeLine)) {
            return false;
        }
        std::size_t piecePosition = 0;
        const std::string_view sizeText =
            Unicode::trimmedSpacesAndTabs(nextPiece(sizeLine, ';', piecePosition));
        const auto size = parseInteger(sizeText, 16);
        if (!size || *size < 0) {
            return false;
        }
        const std::size_t dataStart = lineEnd + crlf.size();
        const std::size_t available = bytes.size() - dataStart;
        if (*size == 0) {
            return available >= 2;
        }
        // Written so that no sum can overflow: size + 2 <= available.
        if (available < 2 || static_cast<std::uint64_t>(*size) > available - 2) {
            return false;
        }
        const auto chunkSize = static_cast<std::size_t>(*size);
        visit(bytes.substr(dataStart, chunkSize));
        position = dataStart + chunkSize + 2; // past the chunk's closing CR LF, which is not checked
    }
}

} // namespace

const std::string* ParsedHTTPRequest::header(std::string_view name) const {
    const auto found = headers.find(Unicode::lowercased(name));
    return found != headers.end() ? &found->second : nullptr;
}

namespace HTTPRequestParser {

std::optional<std::string> decodeChunkedBody(std::string_view bytes) {
    // Measure first: while the body is incomplete (the common case as pieces arrive) nothing is copied.
    std::size_t total = 0;
    if (!walkChunks(bytes, [&](std::string_view chunk) { total += chunk.size(); })) {
        return std::nullopt;
    }
    std::string body;
    body.reserve(total);
    walkChunks(bytes, [&](std::string_view chunk) { body.append(chunk); });
    return body;
}

HTTPParseResult parseHTTPRequest(std::string_view bytes) {
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        return HTTPParseResult::incomplete();
    }
    const std::string_view head = bytes.substr(0, headEnd);
    if (!Unicode::isValidUTF8(head)) {
        return HTTPParseResult::invalid("Malformed HTTP headers");
    }

    std::size_t lineStart = 0;
    const auto nextLine = [&]() {
        const std::size_t lineEnd = std::min(head.find(crlf, lineStart), head.size());
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + crlf.size();
        return line;
    };

    ParsedHTTPRequest request;
    const std::string_view requestLine = nextLine();
    std::size_t wordPosition = 0;
    const std::string_view method = nextPiece(requestLine, ' ', wordPosition);
    const std::string_view path = nextPiece(requestLine, ' ', wordPosition);
    if (path.empty()) {
        return HTTPParseResult::invalid("Invalid HTTP request line");
    }
    request.method = Unicode::uppercased(method);
    request.path = std::string(path);

    while (lineStart <= head.size()) {
        const std::string_view line = nextLine();
        // Leading colons make empty pieces, which are skipped; the name ends at the next colon and
        // everything after it is the value. A line without a non-empty value is ignored.
        std::size_t nameStart = 0;
        while (nameStart < line.size() && line[nameStart] == ':') {
            ++nameStart;
        }
        const std::size_t colon = line.find(':', nameStart);
        if (colon == std::string_view::npos || colon + 1 == line.size()) {
            continue;
        }
        std::string name =
            Unicode::lowercased(Unicode::trimmedSpacesAndTabs(line.substr(nameStart, colon - nameStart)));
        request.headers.insert_or_assign(std::move(name), fieldValue(line.substr(colon + 1)));
    }

    const std::string_view rest = bytes.substr(headEnd + 4);
    if (const std::string* encoding = request.header("transfer-encoding");
        encoding != nullptr && Unicode::lowercased(*encoding).find("chunked") != std::string::npos) {
        auto body = decodeChunkedBody(rest);
        if (!body) {
            return HTTPParseResult::incomplete();
        }
        request.body = std::move(*body);
        return HTTPParseResult::complete(std::move(request));
    }
    if (const std::string* lengthText = request.header("content-length"); lengthText != nullptr) {
        if (const auto length = parseInteger(*lengthText, 10); length && *length >= 0) {
            if (rest.size() < static_cast<std::uint64_t>(*length)) {
                return HTTPParseResult::incomplete();
            }
            request.body = std::string(rest.substr(0, static_cast<std::size_t>(*length)));
            return HTTPParseResult::complete(std::move(request));
        }
    }
    request.body = std::string(rest);
    return HTTPParseResult::complete(std::move(request));
}

} // namespace HTTPRequestParser

} // namespace morvane
