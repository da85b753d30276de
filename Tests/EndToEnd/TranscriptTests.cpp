#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TranscriptPattern.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Runs every request/reply transcript of Transcripts/ against the real binary: one test per
// ".json" file, so that adding a case is adding a file. A transcript is a JSON array of steps,
// each an object:
//
//   {"library": <object>}         library.json as the application stored it, before the server
//                                 starts (first step only)
//   {"send": <object or array>}   the request (or batch) written as one compact line
//   {"send": "<text>"}            written to standard input as it stands; "times": n writes it
//                                 n times over (an oversized line), "pauseMs": n waits after, so
//                                 that the server reads the next bytes separately
//   {"sendBytes": "<hex>"}        bytes given in hexadecimal (input that is not UTF-8)
//   {"receive": <value>}          the next line of standard output, parsed and matched with the
//                                 value structurally (see Support/TranscriptPattern.h for the
//                                 placeholders ${STORAGE}, ${UUID:name}, ${DATE}, ${PRETTY}...)
//   {"closeInput": true}          ends standard input
//   {"journal": {"<client>": n}}  the journal's clients with their tool-call counts ({} when the
//                                 server kept no journal)
//   {"activities": [...]}         the journal's recent activities, newest first, matched as a
//                                 reply is
//   {"libraryUnchanged": true}    library.json still holds what the "library" step wrote
//   {"comment": "..."}            ignored
//
// Every received line must also be byte for byte the compact form of its value as the server's
// writer emits it (keys sorted, "/" as "\/"). A tool reply whose "isError" is false carries its
// result twice, as "structuredContent" and as the pretty text of its one content item: the runner
// checks that text for every such reply, and the transcript leaves "content" out and states only
// "structuredContent". In a step that sends, ${STORAGE} and the names bound so far stand for their
// values.
//
//   {"send": {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
//             "params": {"name": "create_folder", "arguments": {"name": "Ideas"}}}},
//   {"receive": {"id": 2, "jsonrpc": "2.0", "result": {"isError": false, "structuredContent": {
//       "accent_hex": "#D97706", "id": "${UUID:ideas}", "name": "Ideas", "sort_order": 0,
//       "symbol": "folder"}}}},
//
// The server runs on a fresh library directory with --no-notify. When the transcript ends, input is
// closed; nothing more may be written, to standard output or standard error, and the server must
// end with status 0.
namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr auto endTimeout = 10s;

const std::filesystem::path transcriptDirectory =
    std::filesystem::path(__FILE__).parent_path() / "Transcripts";

std::vector<std::string> transcriptNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(transcriptDirectory)) {
        if (entry.path().extension() == ".json") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "c3 28" or "c328": the bytes 0xC3 0x28.
std::string fromHex(std::string_view hex) {
    std::string digits;
    std::copy_if(hex.begin(), hex.end(), std::back_inserter(digits), [](char c) { return c != ' '; });
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw std::invalid_argument("not pairs of hexadecimal digits: " + std::string(hex));
    }
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

const JSONValue* successfulToolResult(const JSONValue& reply) {
    const JSONValue* result = reply.member("result");
    if (result == nullptr || result->member("isError") == nullptr ||
        *result->member("isError") != JSONValue(false)) {
        return nullptr;
    }
    return result;
}

// Checks the text of every successful tool result in `reply` (one response, or the responses of a
// batch) against its structured content, and takes the content out; empty when all agree.
std::string takeOutToolTexts(JSONValue& reply) {
    if (JSONValue::Array* responses = reply.arrayValue()) {
        std::string problems;
        for (JSONValue& response : *responses) {
            problems += takeOutToolTexts(response);
        }
        return problems;
    }
    if (successfulToolResult(reply) == nullptr) {
        return "";
    }
    JSONValue::Object& result = *(*reply.objectValue())["result"].objectValue();
    const JSONValue* structured = reply.member("result")->member("structuredContent");
    if (structured == nullptr) {
        return "a successful tool result without structuredContent\n";
    }
    const JSONValue text =
        JSONValue::array({JSONValue::object({{"type", "text"}, {"text", structured->prettyJSONString()}})});
    if (!result.contains("content") || result.at("content") != text) {
        return "the content of a successful tool result is not [{\"type\": \"text\", \"text\": <the pretty "
               "form of structuredContent>}]\n";
    }
    result.erase("content");
    return "";
}

class TranscriptTests : public ::testing::TestWithParam<std::string> {};

TEST_P(TranscriptTests, RepliesMatchTheTranscript) {
    const std::filesystem::path file = transcriptDirectory / (GetParam() + ".json");
    morvane::testing::TemporaryDirectory directory;
    const std::filesystem::path storage = directory.path() / "Morvane";
    std::filesystem::create_directories(storage);
    morvane::testing::TranscriptPattern pattern(storage.string());

    JSONValue transcript;
    try {
        transcript = JSONValue::parse(FileSystem::readFile(file));
    } catch (const JSONError& error) {
        FAIL() << file.filename() << ": " << error.what();
    }
    ASSERT_NE(transcript.arrayValue(), nullptr) << file.filename() << " holds an array of steps";
    const JSONValue::Array& steps = *transcript.arrayValue();

    std::optional<std::string> library;
    if (!steps.empty() && steps.front().member("library") != nullptr) {
        library = steps.front().member("library")->prettyJSONString();
        FileSystem::writeFileAtomically(storage / "library.json", *library);
    }
    ChildProcess server =
        ChildProcess::spawn(MORVANE_MCP_BINARY, {"--storage-dir", storage.string(), "--no-notify"});
    bool inputOpen = true;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const JSONValue& step = steps[index];
        SCOPED_TRACE(file.filename().string() + " step " + std::to_string(index + 1));
        ASSERT_NE(step.objectValue(), nullptr) << "a step is an object";
        if (const JSONValue* send = step.member("send")) {
            std::string bytes;
            if (const std::string* text = send->stringValue()) {
                const std::string once = pattern.substitutedText(*text);
                const JSONValue* times = step.member("times");
                for (std::int64_t n = times != nullptr ? times->intValue().value_or(0) : 1; n > 0; --n) {
                    bytes += once;
                }
            } else {
                bytes = pattern.substituted(*send).serialized() + "\n";
            }
            server.writeStdin(bytes, 60s);
            if (const JSONValue* pause = step.member("pauseMs"); pause != nullptr && pause->intValue()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(*pause->intValue()));
            }
        } else if (const JSONValue* hex = step.member("sendBytes")) {
            ASSERT_NE(hex->stringValue(), nullptr);
            server.writeStdin(fromHex(*hex->stringValue()), 60s);
        } else if (const JSONValue* expected = step.member("receive")) {
            if (const JSONValue* result = successfulToolResult(*expected)) {
                ASSERT_EQ(result->member("content"), nullptr)
                    << "a successful tool reply states only structuredContent; the runner checks the text";
            }
            const std::optional<std::string> line = server.readLine(30s);
            ASSERT_TRUE(line.has_value()) << "no reply line; expected " << expected->serialized();
            JSONValue received;
            try {
                received = JSONValue::parse(*line);
            } catch (const JSONError& error) {
                FAIL() << "the reply line is no JSON (" << error.what() << "): " << *line;
            }
            EXPECT_EQ(received.serialized(), *line)
                << "a reply is written compactly, keys sorted, \"/\" as \"\\/\"";
            EXPECT_EQ(takeOutToolTexts(received), "") << *line;
            const std::optional<std::string> difference = pattern.mismatch(*expected, received);
            EXPECT_FALSE(difference.has_value()) << *difference << "\nthe line: " << line->substr(0, 1000);
        } else if (step.member("closeInput") != nullptr) {
            server.closeStdin();
            inputOpen = false;
        } else if (const JSONValue* journal = step.member("journal")) {
            JSONValue::Object counts;
            if (std::filesystem::exists(storage / "mcp-activity.json")) {
                const JSONValue state = JSONValue::parse(FileSystem::readFile(storage / "mcp-activity.json"));
                for (const JSONValue& client : *state.member("connectedClients")->arrayValue()) {
                    counts.emplace(*client.member("clientName")->stringValue(),
                                   *client.member("toolCallCount"));
                }
            }
            EXPECT_EQ(JSONValue(counts).serialized(), journal->serialized());
        } else if (const JSONValue* activities = step.member("activities")) {
            const JSONValue state = JSONValue::parse(FileSystem::readFile(storage / "mcp-activity.json"));
            const JSONValue* recent = state.member("recentActivities");
            ASSERT_NE(recent, nullptr) << "the journal holds no recent activities";
            const std::optional<std::string> difference = pattern.mismatch(*activities, *recent);
            EXPECT_FALSE(difference.has_value()) << *difference;
        } else if (step.member("libraryUnchanged") != nullptr) {
            ASSERT_TRUE(library.has_value()) << "no library step";
            EXPECT_EQ(FileSystem::readFile(storage / "library.json"), *library);
        } else if (step.member("library") != nullptr && index == 0) {
            continue;
        } else if (step.member("comment") == nullptr) {
            FAIL() << "unknown step: " << step.serialized();
        }
    }
    if (inputOpen) {
        server.closeStdin();
    }
    EXPECT_EQ(server.readAllStdout(endTimeout), "") << "nothing but the transcript's replies";
    const std::optional<ChildProcess::Exit> exit = server.waitForExit(endTimeout);
    ASSERT_TRUE(exit.has_value()) << "the server did not end";
    EXPECT_FALSE(exit->signaled);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(server.readAllStderr(endTimeout), "") << "the server keeps no log";
}

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptTests, ::testing::ValuesIn(transcriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

} // namespace
} // namespace morvane
