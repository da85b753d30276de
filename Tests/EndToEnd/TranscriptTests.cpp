#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "Support/TemporaryDirectory.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Runs every request/reply transcript of Transcripts/ against the real binary: one test per
// ".jsonl" file, so that adding a case is adding a file. Each line of a transcript is one JSON
// object, one step:
//
//   {"library": <object>}        library.json as the application stored it, before the server starts
//   {"send": "<bytes>"}          written to standard input as they stand ("pauseMs": n waits after,
//                                so that the server reads the next bytes separately)
//   {"receive": "<line>"}        the next line of standard output, compared whole
//   {"closeInput": true}         ends standard input
//   {"journal": {"<client>": n}} the journal's clients with their tool-call counts
//   {"libraryUnchanged": true}   library.json still holds what the "library" step wrote
//   {"comment": "..."}           ignored
//
// The server runs on a fresh library directory with --no-notify. "${STORAGE}" in an expected line
// stands for that directory, escaped as the reply escapes it. When the transcript ends, input is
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
        if (entry.path().extension() == ".jsonl") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The storage path in a reply line stands as "${STORAGE}": inside a JSON string ("/" as "\/"), and
// inside a JSON text that is itself a string (the pretty text of a result, "/" as "\\\/").
std::string withStoragePlaceholder(std::string line, const std::filesystem::path& storage) {
    const std::string once = replaceAll(storage.string(), "/", "\\/");
    const std::string twice = replaceAll(storage.string(), "/", "\\\\\\/");
    return replaceAll(replaceAll(std::move(line), twice, "${STORAGE}"), once, "${STORAGE}");
}

class TranscriptTests : public ::testing::TestWithParam<std::string> {};

TEST_P(TranscriptTests, RepliesAreTheTranscriptsLines) {
    const std::filesystem::path file = transcriptDirectory / (GetParam() + ".jsonl");
    morvane::testing::TemporaryDirectory directory;
    const std::filesystem::path storage = directory.path() / "Morvane";
    std::filesystem::create_directories(storage);

    std::vector<JSONValue> steps;
    {
        const std::string text = FileSystem::readFile(file);
        std::size_t start = 0;
        for (std::size_t lineNumber = 1; start < text.size(); ++lineNumber) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string_view line(text.data() + start, end - start);
            start = end + 1;
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
                continue;
            }
            try {
                steps.push_back(JSONValue::parse(line));
            } catch (const JSONError& error) {
                FAIL() << file.filename() << ":" << lineNumber << ": " << error.what();
            }
        }
    }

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
        if (const JSONValue* send = step.member("send")) {
            ASSERT_NE(send->stringValue(), nullptr);
            server.writeStdin(*send->stringValue(), 60s);
            if (const JSONValue* pause = step.member("pauseMs"); pause != nullptr && pause->intValue()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(*pause->intValue()));
            }
        } else if (const JSONValue* receive = step.member("receive")) {
            ASSERT_NE(receive->stringValue(), nullptr);
            const std::optional<std::string> line = server.readLine(30s);
            ASSERT_TRUE(line.has_value()) << "no reply line; expected " << *receive->stringValue();
            EXPECT_EQ(withStoragePlaceholder(*line, storage), *receive->stringValue());
        } else if (step.member("closeInput") != nullptr) {
            server.closeStdin();
            inputOpen = false;
        } else if (const JSONValue* journal = step.member("journal")) {
            const JSONValue state = JSONValue::parse(FileSystem::readFile(storage / "mcp-activity.json"));
            JSONValue::Object counts;
            std::vector<std::string> order;
            for (const JSONValue& client : *state.member("connectedClients")->arrayValue()) {
                order.push_back(*client.member("clientName")->stringValue());
                counts.emplace(order.back(), *client.member("toolCallCount"));
            }
            EXPECT_EQ(JSONValue(counts), *journal);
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
