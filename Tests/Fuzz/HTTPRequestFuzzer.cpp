// The HTTP request reader never fails on any bytes, and a body sent with the chunked coding, cut
// into chunks of any sizes (with extensions), reads back whole, alone and inside a request. The
// first byte chooses how the rest is used: as raw request bytes, or as a body and chunk sizes.
#include "FuzzSupport.h"
#include "MorvaneMCP/Transport/detail/HTTPRequestParser.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace morvane;

std::string hex(std::size_t value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, 16);
    return std::string(text, end);
}

void checkRaw(std::string_view bytes) {
    const HTTPParseResult result = HTTPRequestParser::parseHTTPRequest(bytes);
    if (const ParsedHTTPRequest* request = result.request()) {
        if (request->body.size() > bytes.size()) {
            fuzz::fail("HTTPRequestFuzzer", "the body is longer than the request");
        }
        for (const auto& [name, value] : request->headers) {
            if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
                fuzz::fail("HTTPRequestFuzzer", "a header value holds a line break or NUL", name);
            }
        }
    }
    (void)HTTPRequestParser::decodeChunkedBody(bytes);
}

// The rest: one byte per chunk size (0 ends the sizes), then the body.
void checkChunked(std::string_view rest) {
    const std::size_t sizesEnd = rest.find('\0');
    const std::string_view sizes = rest.substr(0, sizesEnd == std::string_view::npos ? 0 : sizesEnd);
    const std::string_view body = sizesEnd == std::string_view::npos ? rest : rest.substr(sizesEnd + 1);

    std::string encoded;
    std::size_t position = 0;
    std::size_t next = 0;
    while (position < body.size()) {
        std::size_t length = body.size() - position;
        if (next < sizes.size()) {
            length = std::min<std::size_t>(static_cast<unsigned char>(sizes[next]), length);
        }
        const bool extension = next < sizes.size() && (sizes[next] & 1) != 0;
        ++next;
        encoded += hex(length) + (extension ? ";name=value" : "") + "\r\n";
        encoded.append(body.substr(position, length));
        encoded += "\r\n";
        position += length;
    }
    encoded += "0\r\n\r\n";

    const std::optional<std::string> decoded = HTTPRequestParser::decodeChunkedBody(encoded);
    if (decoded != std::string(body)) {
        fuzz::fail("HTTPRequestFuzzer", "a chunked body does not read back", encoded);
    }
    const std::string request =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + encoded;
    const HTTPParseResult result = HTTPRequestParser::parseHTTPRequest(request);
    if (result.request() == nullptr || result.request()->body != body) {
        fuzz::fail("HTTPRequestFuzzer", "a chunked request does not read back", request);
    }
    // Cut anywhere before its last chunk, the body is not complete yet.
    const std::string_view cut = std::string_view(request).substr(0, request.size() - 5 - (body.size() % 3));
    if (!HTTPRequestParser::parseHTTPRequest(cut).isIncomplete()) {
        fuzz::fail("HTTPRequestFuzzer", "a request cut short reads as complete", std::string(cut));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        checkRaw(rest);
    } else {
        checkChunked(rest);
    }
    return 0;
}
