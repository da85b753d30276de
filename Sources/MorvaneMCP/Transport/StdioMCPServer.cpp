#include "MorvaneMCP/Transport/StdioMCPServer.h"

#include "MorvaneCore/Models/MCPTransportKind.h"
#include "MorvaneCore/Platform/detail/DescriptorIO.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Protocol/JSONRPCErrorObject.h"
#include "MorvaneMCP/Protocol/JSONRPCResponse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace morvane {

namespace {

constexpr std::string_view headerPrefix = "content-length:";
constexpr std::size_t notFound = std::string_view::npos;
// The storage a buffer starts with; one that grew past shrinkAboveCapacity (for a message of
// megabytes) shrinks back to it once its pending bytes fit again.
constexpr std::size_t retainedCapacity = 4 * StdioMCPServer::readBlockBytes;
constexpr std::size_t shrinkAboveCapacity = 16 * retainedCapacity;

constexpr bool isFramingWhiteSpace(char byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

constexpr char asciiLower(char byte) noexcept {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Whether the pending bytes open a header block: their first 15 bytes are valid UTF-8 and,
// lower-cased, begin with "content-length:".
bool opensHeaderBlock(std::string_view pending) {
    if (pending.size() < headerPrefix.size()) {
        return false;
    }
    std::string_view prefix = pending.substr(0, headerPrefix.size());
    if (Unicode::isASCII(prefix)) {
        return std::equal(prefix.begin(), prefix.end(), headerPrefix.begin(),
                          [](char a, char b) { return asciiLower(a) == b; });
    }
    return Unicode::isValidUTF8(prefix) && Unicode::lowercased(prefix).starts_with(headerPrefix);
}

bool isHeaderLineBreak(char32_t codePoint) noexcept {
    return (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

// A decimal integer: an optional sign and digits only, within the 64-bit signed range.
std::optional<std::int64_t> decimalInteger(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate negatively so that the most negative value fits.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        if (value < lowest / 10 || value * 10 < lowest + (digit - '0')) {
            return std::nullopt;
        }
        value = value * 10 - (digit - '0');
    }
    if (!negative) {
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

// One header line: the name is the first non-empty piece before a colon, the value everything
// after that colon; both must be non-empty. Returns the length the line sets, or absent when it
// is a "content-length" line whose value does not read; `isLengthLine` says which it was.
void readHeaderLine(std::string_view line, bool& isLengthLine, std::optional<std::int64_t>& length) {
    std::size_t nameBegin = line.find_first_not_of(':');
    if (nameBegin == notFound) {
        return;
    }
    std::size_t colon = line.find(':', nameBegin);
    if (colon == notFound || colon + 1 == line.size()) {
        return;
    }
    std::string_view name = Unicode::trimmedSpacesAndTabs(line.substr(nameBegin, colon - nameBegin));
    if (Unicode::lowercased(name) != "content-length") {
        return;
    }
    isLengthLine = true;
    length = decimalInteger(Unicode::trimmedSpacesAndTabs(line.substr(colon + 1)));
}

// The length a header block declares: its last "content-length" line decides, even when its
// value does not read. Absent for a block that is not valid UTF-8 or has no such line.
std::optional<std::int64_t> declaredLength(std::string_view block) {
    if (!Unicode::isValidUTF8(block)) {
        return std::nullopt;
    }
    std::optional<std::int64_t> length;
    std::size_t lineBegin = 0;
    std::size_t index = 0;
    while (index <= block.size()) {
        std::size_t breakBegin = index;
        bool atBreak = index == block.size();
        if (!atBreak) {
            char32_t codePoint = Unicode::decodeNext(block, index);
            atBreak = isHeaderLineBreak(codePoint);
        } else {
            ++index;
        }
        if (atBreak) {
            if (breakBegin > lineBegin) {
                bool isLengthLine = false;
                std::optional<std::int64_t> lineLength;
                readHeaderLine(block.substr(lineBegin, breakBegin - lineBegin), isLengthLine, lineLength);
                if (isLengthLine) {
                    length = lineLength;
                }
            }
            lineBegin = index;
        }
    }
    return length;
}

const std::string& oversizedReply() {
    static const std::string reply = [] {
        std::string text =
            JSONRPCResponse::failure(std::nullopt, JSONRPCErrorObject::parseError,
                                     "Invalid JSON-RPC request: the message is larger than " +
                                         std::to_string(StdioMCPServer::maxMessageBytes) + " bytes")
                .toJSON()
                .serialized();
        text.push_back('\n');
        return text;
    }();
    return reply;
}

} // namespace

// --- InputBuffer ----------------------------------------------------------------------------

void StdioMCPServer::InputBuffer::append(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
    commit(bytes.size());
}

char* StdioMCPServer::InputBuffer::reserve(std::size_t count) {
    if (capacity_ - end_ >= count) {
        return storage_.get() + end_;
    }
    const std::size_t live = size();
    const std::size_t shift = begin_;
    const bool shrink = capacity_ > shrinkAboveCapacity && live + count <= retainedCapacity;
    if (!shrink && live + count <= capacity_ && begin_ >= live) {
        // Moving the live bytes costs no more than the bytes consumed since the last move.
        std::memmove(storage_.get(), storage_.get() + begin_, live);
    } else {
        // Growing doubles; an empty buffer that an oversized message made large shrinks back.
        const std::size_t capacity =
            shrink ? retainedCapacity : std::max({capacity_ * 2, live + count, retainedCapacity});
        auto storage = std::make_unique_for_overwrite<char[]>(capacity);
        if (live > 0) {
            std::memcpy(storage.get(), storage_.get() + begin_, live);
        }
        storage_ = std::move(storage);
        capacity_ = capacity;
    }
    begin_ = 0;
    end_ = live;
    auto shifted = [shift](std::size_t index) { return index > shift ? index - shift : 0; };
    lineFeedScanned_ = shifted(lineFeedScanned_);
    crlfcrlfScanned_ = shifted(crlfcrlfScanned_);
    lflfScanned_ = shifted(lflfScanned_);
    if (headerLength_) {
        if (headerLength_->blockBegin < shift) {
            headerLength_.reset();
        } else {
            headerLength_->blockBegin -= shift;
            headerLength_->terminator -= shift;
        }
    }
    return storage_.get() + end_;
}

std::size_t StdioMCPServer::InputBuffer::find(std::string_view pattern, std::size_t& scanned) const noexcept {
    const std::size_t from = std::max(begin_, scanned);
    if (from < end_) {
        std::size_t position = std::string_view(at(from), end_ - from).find(pattern);
        if (position != notFound) {
            scanned = from + position;
            return from + position;
        }
    }
    // An occurrence may still begin in the last pattern.size() - 1 bytes once more arrive.
    const std::size_t overlap = pattern.size() - 1;
    scanned = std::max(from, end_ > overlap ? end_ - overlap : 0);
    return notFound;
}

void StdioMCPServer::InputBuffer::skipFramingWhiteSpace() noexcept {
    while (begin_ < end_ && isFramingWhiteSpace(storage_[begin_])) {
        ++begin_;
    }
}

std::optional<StdioMCPServer::Extracted>
StdioMCPServer::InputBuffer::dropIfPastLimit(std::size_t slack) noexcept {
    if (size() <= maxMessageBytes + slack) {
        return std::nullopt;
    }
    consumeTo(end_);
    dropping_ = Dropping::throughLineFeed;
    return Extracted{{}, true};
}

// --- Framing --------------------------------------------------------------------------------

std::optional<StdioMCPServer::Extracted> StdioMCPServer::extractNextMessage(InputBuffer& buffer) {
    using Dropping = InputBuffer::Dropping;

    switch (buffer.dropping_) {
    case Dropping::nothing:
        break;
    case Dropping::byteCount: {
        std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.dropRemaining_, buffer.size()));
        buffer.consumeTo(buffer.begin_ + count);
        buffer.dropRemaining_ -= count;
        if (buffer.dropRemaining_ > 0) {
            return std::nullopt;
        }
        buffer.dropping_ = Dropping::nothing;
        break;
    }
    case Dropping::throughLineFeed: {
        std::size_t lineFeed = buffer.find("\n", buffer.lineFeedScanned_);
        if (lineFeed == notFound) {
            buffer.consumeTo(buffer.end_);
            return std::nullopt;
        }
        buffer.consumeTo(lineFeed + 1);
        buffer.dropping_ = Dropping::nothing;
        break;
    }
    }

    for (;;) {
        buffer.skipFramingWhiteSpace();
        if (buffer.begin_ == buffer.end_) {
            return std::nullopt;
        }

        if (!opensHeaderBlock(buffer.pending())) {
            // One message per line; a carriage return before the line feed is not part of it.
            std::size_t lineFeed = buffer.find("\n", buffer.lineFeedScanned_);
            if (lineFeed == notFound) {
                return buffer.dropIfPastLimit(1); // the line may still end in CR LF
            }
            std::string_view line(buffer.at(buffer.begin_), lineFeed - buffer.begin_);
            buffer.consumeTo(lineFeed + 1);
            if (line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (line.size() > maxMessageBytes) {
                return Extracted{{}, true};
            }
            return Extracted{line, false};
        }

        // A header block ends at its first CR LF CR LF or LF LF, whichever comes first. Neither can
        // begin before the other and end after it, so the block found does not depend on how much
        // of the input had arrived (a CR LF CR LF searched for anywhere first would: a later one
        // could still arrive after an LF LF ended the block).
        std::size_t terminator = buffer.find("\r\n\r\n", buffer.crlfcrlfScanned_);
        std::size_t terminatorSize = 4;
        if (const std::size_t lineFeeds = buffer.find("\n\n", buffer.lflfScanned_); lineFeeds < terminator) {
            terminator = lineFeeds;
            terminatorSize = 2;
        }
        if (terminator == notFound) {
            return buffer.dropIfPastLimit(0);
        }

        // While a body is awaited the same block is looked at after every read; read it once.
        if (!buffer.headerLength_ || buffer.headerLength_->blockBegin != buffer.begin_ ||
            buffer.headerLength_->terminator != terminator) {
            buffer.headerLength_ = InputBuffer::HeaderLength{
                buffer.begin_, terminator,
                declaredLength(std::string_view(buffer.at(buffer.begin_), terminator - buffer.begin_))};
        }
        const std::optional<std::int64_t> length = buffer.headerLength_->length;
        const std::size_t bodyBegin = terminator + terminatorSize;
        const bool usable = length && *length >= 0;

        if (terminator - buffer.begin_ > maxMessageBytes ||
            (usable && static_cast<std::uint64_t>(*length) > maxMessageBytes)) {
            buffer.headerLength_.reset();
            buffer.consumeTo(bodyBegin);
            if (usable && *length > 0) {
                buffer.dropping_ = Dropping::byteCount;
                buffer.dropRemaining_ = static_cast<std::uint64_t>(*length);
            }
            return Extracted{{}, true};
        }
        if (!usable) {
            // No usable length: the block is dropped and what follows is read as whatever it
            // looks like.
            buffer.headerLength_.reset();
            buffer.consumeTo(bodyBegin);
            continue;
        }
        const std::size_t bodySize = static_cast<std::size_t>(*length);
        if (buffer.end_ - bodyBegin < bodySize) {
            return std::nullopt;
        }
        buffer.headerLength_.reset();
        buffer.consumeTo(bodyBegin + bodySize);
        return Extracted{std::string_view(buffer.at(bodyBegin), bodySize), false};
    }
}

std::optional<std::string_view> StdioMCPServer::extractTrailingMessage(InputBuffer& buffer) {
    if (buffer.dropping_ != InputBuffer::Dropping::nothing) {
        // What is left belongs to a message that was already answered as oversized.
        buffer.consumeTo(buffer.end_);
        return std::nullopt;
    }
    buffer.skipFramingWhiteSpace();
    if (buffer.begin_ == buffer.end_) {
        return std::nullopt;
    }
    std::string_view message = buffer.pending();
    buffer.consumeTo(buffer.end_);
    return message;
}

// --- The loop -------------------------------------------------------------------------------

StdioMCPServer::StdioMCPServer(MCPMessageHandler handler, int inputFD, int outputFD) noexcept
    : handler_(std::move(handler)), inputFD_(inputFD), outputFD_(outputFD) {}

void StdioMCPServer::run() noexcept {
    try {
        MCPClientContext context{std::string(MCPClientContext::defaultClientName), std::nullopt,
                                 MCPTransportKind::stdio};
        InputBuffer buffer;
        for (;;) {
            char* block = buffer.reserve(readBlockBytes);
            const std::size_t count = DescriptorIO::readSome(inputFD_, block, readBlockBytes);
            if (count == 0) {
                break; // the end of the input, or a read error, which ends it too
            }
            buffer.commit(count);
            while (std::optional<Extracted> extracted = extractNextMessage(buffer)) {
                if (extracted->oversized) {
                    writeReply(oversizedReply());
                } else {
                    processMessage(extracted->message, context);
                }
            }
        }
        if (std::optional<std::string_view> message = extractTrailingMessage(buffer)) {
            processMessage(*message, context);
        }
    } catch (...) {
        // Only an allocation failure gets here; there is nothing left to serve with.
    }
}

void StdioMCPServer::processMessage(std::string_view message, MCPClientContext& context) {
    std::optional<std::string> reply = handler_(message, context);
    if (!reply) {
        return;
    }
    reply->push_back('\n');
    writeReply(*reply);
}

void StdioMCPServer::writeReply(std::string_view reply) const noexcept {
    (void)DescriptorIO::writeAll(outputFD_, reply); // a reply that cannot be written is dropped
}

} // namespace morvane
