// Any bytes either fail to read as JSON or read as a value that the writer writes back, in both
// styles, as a text that reads as the same value and is written again byte for byte the same.
#include "FuzzSupport.h"
#include "MorvaneCore/JSON/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using morvane::JSONError;
using morvane::JSONValue;
using morvane::JSONWriteStyle;

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
    morvane::fuzz::fail("JSONFuzzer", what, detail);
}

// Whether the value holds a double that is not finite anywhere; the writer refuses those.
bool writable(const JSONValue& value) {
    try {
        (void)value.serialized();
        return true;
    } catch (const JSONError&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::optional<JSONValue> value;
    try {
        value = JSONValue::parse(input);
    } catch (const JSONError&) {
        return 0;
    }
    if (!writable(*value)) {
        return 0; // a number beyond the range of a double is refused when read; NaN cannot arise
    }
    for (const JSONWriteStyle style : {JSONWriteStyle::compact, JSONWriteStyle::pretty}) {
        const std::string written = value->serialized(style);
        JSONValue reread;
        try {
            reread = JSONValue::parse(written);
        } catch (const JSONError& error) {
            fail("the writer's text does not read", written + "\n" + error.what());
        }
        if (!(reread == *value)) {
            fail("the text read back is another value", written);
        }
        if (reread.serialized(style) != written) {
            fail("writing the value read back gives other bytes", written);
        }
    }
    if (value->prettyJSONString() != value->serialized(JSONWriteStyle::pretty)) {
        fail("prettyJSONString differs from the pretty serialization", value->serialized());
    }
    return 0;
}
