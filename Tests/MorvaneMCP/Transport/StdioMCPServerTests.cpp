/*
 * Covers the stdio transport in two layers. The framing tests append bytes to an InputBuffer and
 * call extractNextMessage until it gives nothing, checking both the messages cut out and the bytes
 * left pending. The run tests put the input in a file, let the server's loop read it to the end,
 * and examine the replies or what the handler stored. Two framings are mixed freely in one stream:
 * plain lines, and blocks opened by a Content-Length header. Wherever a message is broken or too
 * large, the tests also check that the next one still gets through.
 */
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Transport/StdioMCPServer.h"
#include "Support/TemporaryDirectory.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

using InputBuffer = StdioMCPServer::InputBuffer;

// Stands in for a dropped message in the expected lists, so its place among the others is checked
// as well.
constexpr const char* oversized = "<oversized>";

// Every message the buffer gives now, oversized ones written as "<oversized>".
std::vector<std::string> extractAll(InputBuffer& buffer) {
    std::vector<std::string> messages;
    // Ends when the bytes so far hold no further message; the rest stays in the buffer for the
    // next append.
    while (std::optional<StdioMCPServer::Extracted> extracted = StdioMCPServer::extractNextMessage(buffer)) {
        messages.push_back(extracted->oversized ? std::string(oversized) : std::string(extracted->message));
    }
    return messages;
}

// Feeds `input` in pieces of `pieceSize` bytes, extracting after each, like the read loop does.
std::vector<std::string> extractInPieces(std::string_view input, std::size_t pieceSize) {
    InputBuffer buffer;
    std::vector<std::string> messages;
    // `pieceSize` must not be 0, or the offset would never advance. The last piece may be shorter,
    // since substr stops at the end of the input.
    for (std::size_t offset = 0; offset < input.size(); offset += pieceSize) {
        buffer.append(input.substr(offset, pieceSize));
        for (std::string& message : extractAll(buffer)) {
            messages.push_back(std::move(message));
        }
    }
    return messages;
}

// The five trailing spaces bring it to 52 bytes. They belong to the message, so a block cut by
// anything but its declared length would show.
const std::string ping52 = R"({"jsonrpc":"2.0","id":"abcdef","method":"ping"}     )";

TEST(StdioMCPServerFramingTests, CutsLinesAndHeaderFramedBlocks) {
    // The headers in the table spell out 52 by hand; this catches an edit to the message that
    // would make them all wrong.
    ASSERT_EQ(ping52.size(), 52u);
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> messages;
        std::string left; // bytes still pending afterwards
    };
    // When a header repeats, the last length decides, even if it is unreadable: "2" followed by
    // "2x" drops the block, and the "xy" after it is read as a plain line. A block without a
    // usable length loses only its header, so the bytes behind it get a chance as a line. An
    // incomplete block stays pending from its first header byte, because it has to be read again
    // once more input arrives. 9223372036854775808 is one more than a signed 64-bit number can
    // hold.
    const Case cases[] = {
        {"two lines in one read", "{\"a\":1}\n{\"b\":2}\n", {"{\"a\":1}", "{\"b\":2}"}, ""},
        {"CR LF ending", "{\"a\":1}\r\n", {"{\"a\":1}"}, ""},
        {"only the last CR is dropped", "x\r\r\n", {"x\r"}, ""},
        {"blank lines and spaces skipped", "  \t\r\n\n   {\"a\":1}\n", {"{\"a\":1}"}, ""},
        {"inner spaces kept", "  a b  \n", {"a b  "}, ""},
        {"incomplete line waits", "{\"a\":1}\n{\"b\"", {"{\"a\":1}"}, "{\"b\""},
        {"white space alone leaves nothing", " \r\n\t ", {}, ""},
        {"header CR LF", "Content-Length: 52\r\n\r\n" + ping52, {ping52}, ""},
        {"header lower case, no space, LF LF", "content-length:52\n\n" + ping52, {ping52}, ""},
        {"header in capitals", "CONTENT-LENGTH: 52\r\n\r\n" + ping52, {ping52}, ""},
        {"header with more fields",
         "Content-Length: 3\r\nContent-Type: application/json\r\n\r\nabcdef",
         {"abc"},
         "def"},
        {"last length wins", "Content-Length: 99\r\ncontent-length: 4\r\n\r\nabcdefg", {"abcd"}, "efg"},
        {"name and value trimmed",
         "Content-Length:   2  \r\n  Content-Length \t:\t3\r\n\r\nxyz",
         {"xyz"},
         ""},
        {"signed length", "Content-Length: +2\r\n\r\nxyz", {"xy"}, "z"},
        {"leading colon splits at the next",
         "Content-Length: 9\r\n:content-length:2\r\n\r\nxyz",
         {"xy"},
         "z"},
        {"zero length", "Content-Length: 0\r\n\r\n{\"a\":1}\n", {"", "{\"a\":1}"}, ""},
        {"body not yet complete",
         "Content-Length: 52\r\n\r\n" + ping52.substr(0, 40),
         {},
         "Content-Length: 52\r\n\r\n" + ping52.substr(0, 40)},
        {"header block not yet complete", "Content-Length: 52\r\n", {}, "Content-Length: 52\r\n"},
        {"letters: block dropped, next line answered",
         "Content-Length: abc\r\n\r\n{\"a\":1}\n",
         {"{\"a\":1}"},
         ""},
        {"negative: block dropped", "Content-Length: -5\r\n\r\nxy\n", {"xy"}, ""},
        {"too large for 64 bits: block dropped",
         "Content-Length: 9223372036854775808\r\n\r\nxy\n",
         {"xy"},
         ""},
        {"a later unreadable length wins", "Content-Length: 2\r\nContent-Length: 2x\r\n\r\nxy\n", {"xy"}, ""},
        {"no length line: block dropped", "Content-Length:\r\nX: 1\r\n\r\nxy\n", {"xy"}, ""},
        {"invalid UTF-8 in the block: dropped", "Content-Length: 2\r\nX: \xff\r\n\r\nxy\n", {"xy"}, ""},
        // The Content-Type line is a line of its own; the Content-Length line then opens a block.
        {"Content-Type first: that line alone, then a block",
         "Content-Type: a\r\nContent-Length: 2\r\n\r\nxy\n",
         {"Content-Type: a", "xy"},
         ""},
        // Whichever terminator comes first ends the block, as it would had the input arrived in
        // pieces (the split table below holds the same bytes).
        {"an LF LF before a later CR LF CR LF ends the block",
         "Content-Length: 2\n\nabContent-Length: 2\r\n\r\ncdef",
         {"ab", "cd"},
         "ef"},
        {"unicode line separator splits header lines",
         "Content-Length: 9\xe2\x80\xa8"
         "Content-Length: 2\r\n\r\nxyz",
         {"xy"},
         "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputBuffer buffer;
        buffer.append(c.input);
        EXPECT_EQ(extractAll(buffer), c.messages);
        // Checks that nothing was consumed too early or too late: bytes missing here would be lost
        // to the next message.
        EXPECT_EQ(buffer.pending(), c.left);
    }
}

// Reads can end anywhere, even between a CR and its LF or within a header name, and the result
// must not depend on it.
TEST(StdioMCPServerFramingTests, GivesTheSameMessagesWhateverThePiecesTheInputArrivesIn) {
    std::string input;
    std::vector<std::string> expected;
    // Forty rounds go through the five framings eight times. The bodies of cases 2 and 4 end
    // without a line break, so the next message starts right behind them and a length wrong by one
    // byte would spoil it.
    for (int round = 0; round < 40; ++round) {
        std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(round) + R"(,"method":"ping"})";
        switch (round % 5) {
        case 0:
            input += body + "\n";
            break;
        case 1:
            input += " \r\n" + body + "\r\n";
            break;
        case 2:
            input += "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Type: x\r\n\r\n" + body;
            break;
        case 3:
            // The unreadable length drops the header block, and the body is then taken as a line.
            input += "Content-Length: nope\r\n\r\n" + body + "\n";
            break;
        case 4: // LF LF framing, with CR LF CR LF blocks later in the input
            input += "content-length:" + std::to_string(body.size()) + "\n\n" + body;
            break;
        }
        expected.push_back(body);
    }
    // A size of 1 separates every pair of bytes, the small odd sizes shift the cuts against the
    // messages, and 4096 is more than the whole input and delivers it at once.
    for (std::size_t pieceSize : {1u, 2u, 3u, 5u, 7u, 64u, 4096u}) {
        SCOPED_TRACE(pieceSize);
        EXPECT_EQ(extractInPieces(input, pieceSize), expected);
    }
}

// A message is dropped as a whole, with everything that belongs to it; a part left behind would be
// read as a message of its own.
TEST(StdioMCPServerFramingTests, DropsOversizedMessagesAndGoesOn) {
    const std::size_t limit = StdioMCPServer::maxMessageBytes;
    const std::string huge(limit + 1, 'x');
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> messages;
    };
    // The limit applies to the message without its line ending, so exactly `limit` bytes followed
    // by CR LF are kept. In the last case the header block itself is too long, yet its length of 2
    // still counts: "xy" goes with the block and "next" is the following message. Without that the
    // line would read "xynext".
    const Case cases[] = {
        {"a line of the limit is kept",
         std::string(limit, 'y') + "\nnext\n",
         {std::string(limit, 'y'), "next"}},
        {"a line of the limit ended by CR LF is kept",
         std::string(limit, 'y') + "\r\nnext\n",
         {std::string(limit, 'y'), "next"}},
        {"a line past the limit", huge + "\nnext\n", {oversized, "next"}},
        {"a line past the limit ended by CR LF", huge + "\r\nnext\n", {oversized, "next"}},
        {"a declared length past the limit",
         "Content-Length: " + std::to_string(limit + 1) + "\r\n\r\n" + huge + "next\n",
         {oversized, "next"}},
        {"a header block past the limit",
         "Content-Length: 2\r\n" + huge + "\r\n\r\nxynext\n",
         {oversized, "next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The small pieces cross the limit before the end of the message has arrived, while the
        // single large one already holds the end. The two situations must give the same result.
        for (std::size_t pieceSize : {std::size_t(65536), c.input.size()}) {
            std::vector<std::string> messages = extractInPieces(c.input, pieceSize);
            // Stops at a wrong count, before the comparison below could print strings of several
            // megabytes.
            ASSERT_EQ(messages.size(), c.messages.size()) << pieceSize;
            EXPECT_EQ(messages, c.messages) << pieceSize;
        }
    }
}

TEST(StdioMCPServerFramingTests, AnUnterminatedRunPastTheLimitIsDroppedToTheEndOfItsLine) {
    InputBuffer buffer;
    std::vector<std::string> messages;
    std::string piece(65536, 'z');
    // Goes a few pieces beyond the limit, so that bytes keep arriving after the run has already
    // been given up.
    for (std::size_t sent = 0; sent <= StdioMCPServer::maxMessageBytes + 3 * piece.size();
         sent += piece.size()) {
        buffer.append(piece);
        for (std::string& message : extractAll(buffer)) {
            messages.push_back(std::move(message));
        }
        // Memory stays bounded: input without a line end is thrown away once over the limit, so at
        // most about one piece more than the limit is ever held.
        EXPECT_LE(buffer.pending().size(), StdioMCPServer::maxMessageBytes + piece.size());
    }
    // Reported once, although further pieces of the same run followed.
    EXPECT_EQ(messages, std::vector<std::string>{oversized});
    // The text up to the line feed still belongs to the dropped line and must not appear as a
    // message; reading resumes behind it.
    buffer.append("still the same line\n{\"a\":1}\n");
    EXPECT_EQ(extractAll(buffer), std::vector<std::string>{"{\"a\":1}"});
    EXPECT_EQ(buffer.pending(), "");
}

// The read loop over real descriptors: input from a file, replies into another.
class StdioMCPServerRunTests : public ::testing::Test {
protected:
    // Uses the fixture's real handler; the overload below takes any other, which lets a test watch
    // the calls.
    std::string run(const std::string& input) { return run(input, messageHandlerOf(handler)); }
    std::string run(const std::string& input, MCPMessageHandler messageHandler) {
        std::filesystem::path inputPath = directory.path() / "input";
        std::filesystem::path outputPath = directory.path() / "output";
        // The temporary stream is closed at the end of this statement, so the data is in the file
        // before it is opened for reading.
        std::ofstream(inputPath, std::ios::binary) << input;
        int inputFD = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
        // O_TRUNC clears the output of an earlier run, so a test may call this repeatedly and see
        // only the latest replies.
        int outputFD = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(inputFD, 0);
        EXPECT_GE(outputFD, 0);
        // Returns when the input file ends, so no thread or stop call is needed.
        StdioMCPServer(std::move(messageHandler), inputFD, outputFD).run();
        ::close(inputFD);
        ::close(outputFD);
        std::ifstream stream(outputPath, std::ios::binary);
        std::stringstream output;
        output << stream.rdbuf();
        return output.str();
    }

    // The order matters: the handler is built from the directory and the notification center, and
    // is destroyed before them.
    morvane::testing::TemporaryDirectory directory;
    RecordingNotificationCenter center;
    MorvaneMCPHandler handler{directory.path() / "library", false, center};
};

// Each reply ends in a line feed, also when the request came in a header-framed block.
const std::string pingReply = R"({"id":1,"jsonrpc":"2.0","result":{}})"
                              "\n";
const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// The loop serves any message handler, as the HTTP transport does, with one context for the
// whole session that the handler's changes carry over.
TEST_F(StdioMCPServerRunTests, ServesAnyMessageHandlerWithOneSessionContext) {
    std::vector<std::string> seen;
    const std::string output =
        run("first\n  second\r\nsilent\nthird",
            [&](std::string_view raw, MCPClientContext& context) -> std::optional<std::string> {
                seen.push_back(std::string(raw) + " from " + context.clientName);
                context.clientName = std::string(raw);
                if (raw == "silent") {
                    return std::nullopt;
                }
                return "<" + std::string(raw) + ">";
            });
    // A handler that returns nothing writes nothing, not even an empty line.
    EXPECT_EQ(output, "<first>\n<second>\n<third>\n");
    // Each call sees the name that the previous one stored, starting from the default "MCP
    // Client". The silent call changes it too, so the context is kept whether or not there is a
    // reply.
    EXPECT_EQ(seen, (std::vector<std::string>{"first from MCP Client", "second from first",
                                              "silent from second", "third from silent"}));
}

TEST_F(StdioMCPServerRunTests, AnswersEveryMessageWithOneLine) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    // The ping is 40 bytes long. A declared length of 50 therefore never fills up, and the end of
    // the input turns the waiting block into an error reply. For the two error cases the expected
    // text stops where the parser's own wording begins, which is why the loop compares only the
    // start.
    const Case cases[] = {
        {"line", ping + "\n", pingReply},
        {"no final line feed", ping, pingReply},
        {"trailing white space alone", ping + "\n \r\n\t", pingReply},
        {"header-framed request gets a line", "Content-Length: 40\r\n\r\n" + ping, pingReply},
        {"notification then request", "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n" + ping + "\n", pingReply},
        {"garbage line answered, loop goes on", "\xff\xfe\n" + ping + "\n",
         R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request: )"},
        {"body cut short by end of input", "Content-Length: 50\r\n\r\n" + ping,
         R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request: )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = run(c.input);
        EXPECT_TRUE(output.starts_with(c.output)) << output;
        EXPECT_TRUE(output.ends_with("\n")) << output;
    }
    // The garbage line's reply is followed by the ping's.
    std::string output = run("\xff\xfe\n" + ping + "\n");
    // The unreadable line gets a null id, as no id could be taken from it, and the order of the
    // replies follows the input.
    EXPECT_TRUE(output.ends_with("\"id\":null,\"jsonrpc\":\"2.0\"}\n" + pingReply)) << output;
}

TEST_F(StdioMCPServerRunTests, AnOversizedMessageIsAnsweredOnceAndTheLoopGoesOn) {
    // Ten bytes over the limit. Comparing the whole output shows that the remainder of the line
    // brings no second error.
    std::string output = run(std::string(StdioMCPServer::maxMessageBytes + 10, '{') + "\n" + ping + "\n");
    EXPECT_EQ(output,
              R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request: the message is larger than )"
              R"(8388608 bytes"},"id":null,"jsonrpc":"2.0"})"
              "\n" +
                  pingReply);
}

TEST_F(StdioMCPServerRunTests, AReplyThatCannotBeWrittenIsDroppedAndTheLoopGoesOn) {
    // Without this the first failed write would end the process by signal. The setting is
    // process-wide and stays in force after this test.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]); // nobody reads: every write fails with EPIPE

    std::filesystem::path inputPath = directory.path() / "input";
    // The ping comes first so that its reply is the one that fails; the initialize behind it
    // leaves a record that can be checked without any output.
    std::ofstream(inputPath) << ping << "\n"
                             << R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"clientInfo":)"
                             << R"({"name":"Claude Code"}}})"
                             << "\n";
    int inputFD = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inputFD, 0);
    StdioMCPServer(handler, inputFD, ends[1]).run();
    ::close(inputFD);
    ::close(ends[1]);

    // The initialize after the failed ping reply was still handled.
    std::vector<MCPClientConnectionRecord> clients = handler.activityStore().loadState().connectedClients;
    // The replies are lost, so the handler's store is the evidence that the loop went on.
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].clientName, "Claude Code");
    EXPECT_EQ(clients[0].transport, MCPTransportKind::stdio);
}

// The reply is ignored here; what counts is the record that the handler keeps of the client.
TEST_F(StdioMCPServerRunTests, TheSessionStartsAsAnUnnamedStdioClient) {
    // An initialize without clientInfo journals the session's default identity.
    run(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
        "\n");
    std::vector<MCPClientConnectionRecord> clients = handler.activityStore().loadState().connectedClients;
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].clientName, "MCP Client");
    // A version that was not given is absent, not an empty string.
    EXPECT_EQ(clients[0].clientVersion, std::nullopt);
    EXPECT_EQ(clients[0].transport, MCPTransportKind::stdio);
}

} // namespace
} // namespace morvane
