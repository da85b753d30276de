#pragma once

#include "MorvaneMCP/Protocol/MCPClientContext.h"
#include "MorvaneMCP/Transport/MCPMessageHandler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace morvane {

// Serves one MCP session over a pair of file descriptors (standard input and output): cuts
// messages out of the input, hands each to the handler and writes each reply as one line.
//
// Input framing: one JSON text per line, or a block led by a "Content-Length" header (the
// language-server style). Replies are always one JSON text and a line feed, whatever the
// request's framing. Messages are handled strictly in arrival order, each reply written before
// the next message is handled. Nothing but replies is written to the output.
//
// One message (a line, a header block or a body) may hold at most maxMessageBytes. This is the
// loopback HTTP transport's body limit too: no real request comes near it, and it keeps a
// runaway or hostile writer from making the process buffer without end. A message past the
// bound is answered with a parse error (without id) and its bytes are dropped as they arrive:
// the rest of its line, or the declared body length; then the loop goes on.
class StdioMCPServer {
public:
    static constexpr std::size_t maxMessageBytes = std::size_t{8} * 1024 * 1024;
    // How much one read asks for.
    static constexpr std::size_t readBlockBytes = std::size_t{64} * 1024;

    struct Extracted;

    // The bytes read and not yet consumed, in arrival order. Consumption only moves an offset;
    // the storage is compacted when new bytes need room, so that cutting n messages out of the
    // buffer costs time linear in their bytes. Also remembers how far the searches for line
    // feeds and header terminators have already looked, and what is being dropped.
    class InputBuffer {
    public:
        InputBuffer() = default;
        InputBuffer(const InputBuffer&) = delete;
        InputBuffer& operator=(const InputBuffer&) = delete;

        void append(std::string_view bytes);
        // Room for at least `count` bytes after the pending ones; then commit() what was filled.
        char* reserve(std::size_t count);
        void commit(std::size_t count) noexcept { end_ += count; }

        // The bytes not yet consumed.
        std::string_view pending() const noexcept { return {storage_.get() + begin_, end_ - begin_}; }

    private:
        friend class StdioMCPServer;

        enum class Dropping {
            nothing,
            throughLineFeed, // the rest of an oversized line, up to and including its line feed
            byteCount,       // the rest of an oversized header-framed body
        };

        struct HeaderLength {
            std::size_t blockBegin = 0;
            std::size_t terminator = 0;
            std::optional<std::int64_t> length;
        };

        std::size_t size() const noexcept { return end_ - begin_; }
        const char* at(std::size_t index) const noexcept { return storage_.get() + index; }
        // The first occurrence of `pattern` at or after begin_, as an index into the storage;
        // `scanned` remembers that no occurrence starts in [begin_, scanned).
        std::size_t find(std::string_view pattern, std::size_t& scanned) const noexcept;
        void consumeTo(std::size_t index) noexcept { begin_ = index; }
        void skipFramingWhiteSpace() noexcept;
        // An unterminated message that already holds more than maxMessageBytes + `slack` bytes
        // (bytes that may still turn out not to be part of it): drops it up to the end of its line
        // and reports it; absent while it is within the limit.
        std::optional<Extracted> dropIfPastLimit(std::size_t slack) noexcept;

        std::unique_ptr<char[]> storage_;
        std::size_t capacity_ = 0;
        std::size_t begin_ = 0; // first pending byte
        std::size_t end_ = 0;   // one past the last pending byte

        mutable std::size_t lineFeedScanned_ = 0;
        mutable std::size_t crlfcrlfScanned_ = 0;
        mutable std::size_t lflfScanned_ = 0;
        std::optional<HeaderLength> headerLength_; // the last header block read, while its body is awaited

        Dropping dropping_ = Dropping::nothing;
        std::uint64_t dropRemaining_ = 0;
    };

    // What extractNextMessage cut out: a message (a view into the buffer, valid until the buffer
    // is next changed), or the news that a message past maxMessageBytes was dropped.
    struct Extracted {
        std::string_view message;
        bool oversized = false;
    };

    // Serves `handler`, reading from `inputFD` and writing to `outputFD`; both stay open and owned
    // by the caller.
    StdioMCPServer(MCPMessageHandler handler, int inputFD, int outputFD) noexcept;
    // Serves `handler` (a MorvaneMCPHandler), which must outlive the server.
    template <RawJSONHandler Handler>
    StdioMCPServer(Handler& handler, int inputFD, int outputFD) noexcept
        : StdioMCPServer(messageHandlerOf(handler), inputFD, outputFD) {}

    // Reads, dispatches and writes until end of input (or a read error), handles what is left
    // as a last message, then returns. Never fails: a reply that cannot be written is dropped.
    // The caller should ignore SIGPIPE so that a closed output does not end the process.
    void run() noexcept;

    // The next complete message, removed from the buffer with everything before it; absent when
    // the buffer holds no complete message yet.
    static std::optional<Extracted> extractNextMessage(InputBuffer& buffer);

private:
    // At end of input: what is left, leading white space skipped, as one last message.
    static std::optional<std::string_view> extractTrailingMessage(InputBuffer& buffer);

    void processMessage(std::string_view message, MCPClientContext& context);
    void writeReply(std::string_view reply) const noexcept;

    MCPMessageHandler handler_;
    int inputFD_;
    int outputFD_;
};

} // namespace morvane
