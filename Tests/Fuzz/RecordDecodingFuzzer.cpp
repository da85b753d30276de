// Stored records decode all or nothing from any bytes, the library file's streaming reader agrees
// with decoding the parsed document, and a decoded library or journal written out and decoded
// again is written out the same.
#include "FuzzSupport.h"
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPActivityState.h"
#include "MorvaneCore/Models/MCPScriptSnapshot.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace morvane;

const std::filesystem::path& scratchFile() {
    static const std::filesystem::path path = fuzz::scratchDirectory("RecordDecodingFuzzer") / "library.json";
    return path;
}

template <class Decode> std::optional<std::string> decodedText(const JSONValue& value, Decode decode) {
    try {
        return decode(value);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Decoding what the encoder wrote must succeed and write the same text again.
template <class Decode> void checkRewrite(const JSONValue& value, Decode decode, std::string_view record) {
    const std::optional<std::string> first = decodedText(value, decode);
    if (!first) {
        return;
    }
    const JSONValue written = JSONValue::parse(*first);
    const std::optional<std::string> second = decodedText(written, decode);
    if (second != first) {
        fuzz::fail("RecordDecodingFuzzer", std::string(record) + ": written and read again it changes",
                   *first);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<JSONValue> value;
    try {
        value = JSONValue::parse(bytes);
    } catch (const JSONError&) {
    }

    // Folders stored without a creation date take the clock's time: a fixed one keeps reads equal.
    static const ManualClock clock{
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    std::optional<PersistedLibrary> decoded;
    if (value) {
        try {
            decoded = PersistedLibrary::fromJSON(*value, clock);
        } catch (const std::runtime_error&) {
        }
    }
    FileSystem::writeFileAtomically(scratchFile(), bytes, FileSystem::Durability::fast);
    std::optional<PersistedLibrary> streamed;
    try {
        streamed = PersistedLibrary::readFile(scratchFile(), clock);
    } catch (const std::runtime_error&) {
    }
    if (decoded.has_value() != streamed.has_value() || (decoded && !(*decoded == *streamed))) {
        fuzz::fail("RecordDecodingFuzzer", "the library file reads otherwise than its parsed document",
                   std::string("parsed: ") + (decoded ? decoded->toJSON().serialized() : "fails") +
                       "\nread from the file: " + (streamed ? streamed->toJSON().serialized() : "fails"));
    }
    if (!value) {
        return 0;
    }
    checkRewrite(
        *value,
        [&](const JSONValue& json) { return PersistedLibrary::fromJSON(json, clock).toJSON().serialized(); },
        "library");
    checkRewrite(
        *value, [](const JSONValue& json) { return MCPActivityState::fromJSON(json).toJSON().serialized(); },
        "activity state");
    checkRewrite(
        *value,
        [](const JSONValue& json) {
            return MCPScriptSnapshot::listToJSON(MCPScriptSnapshot::listFromJSON(json)).serialized();
        },
        "snapshots");
    return 0;
}
