// The stdio transport cuts the same messages out of a byte stream however the stream is split
// into reads. The first byte gives the number of reads beyond the first (up to 7), the next bytes
// their sizes; the rest is the stream.
#include "FuzzSupport.h"
#include "MorvaneMCP/Transport/StdioMCPServer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morvane::StdioMCPServer;

struct Cut {
    std::string message;
    bool oversized;
    friend bool operator==(const Cut&, const Cut&) = default;
};

// Appends each piece in turn and cuts out every message complete after it.
std::vector<Cut> cutAll(const std::vector<std::string_view>& pieces, std::string& left) {
    StdioMCPServer::InputBuffer buffer;
    std::vector<Cut> cuts;
    for (const std::string_view piece : pieces) {
        buffer.append(piece);
        while (auto extracted = StdioMCPServer::extractNextMessage(buffer)) {
            cuts.push_back({std::string(extracted->message), extracted->oversized});
        }
    }
    left = std::string(buffer.pending());
    return cuts;
}

std::string describe(const std::vector<Cut>& cuts, const std::string& left) {
    std::string text;
    for (const Cut& cut : cuts) {
        text += (cut.oversized ? "[oversized] " : "[message] ") + cut.message + "\n";
    }
    return text + "[left] " + left;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t splits = data[0] % 8;
    if (size < 1 + splits) {
        return 0;
    }
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + splits, size - 1 - splits);

    std::vector<std::string_view> pieces;
    std::size_t position = 0;
    for (std::size_t index = 0; index < splits && position < stream.size(); ++index) {
        const std::size_t length = std::min<std::size_t>(data[1 + index], stream.size() - position);
        pieces.push_back(stream.substr(position, length));
        position += length;
    }
    pieces.push_back(stream.substr(position));

    std::string wholeLeft;
    const std::vector<Cut> whole = cutAll({stream}, wholeLeft);
    std::string piecesLeft;
    const std::vector<Cut> split = cutAll(pieces, piecesLeft);
    if (whole != split || wholeLeft != piecesLeft) {
        morvane::fuzz::fail("StdioFramerFuzzer", "the messages depend on how the input was split",
                            "in one read:\n" + describe(whole, wholeLeft) + "\nin pieces:\n" +
                                describe(split, piecesLeft));
    }
    return 0;
}
