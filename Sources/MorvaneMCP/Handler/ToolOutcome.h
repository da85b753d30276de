#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <string>

namespace morvane {

// What a tool returns on success. `structuredContent` is always an object; `text` is always that
// object pretty-printed (sorted keys, escaped slashes), the form a client shows to a person.
struct ToolOutcome {
    std::string text;
    JSONValue structuredContent;

    // The outcome whose structured content is `result` and whose text is its pretty form.
    static ToolOutcome fromResult(JSONValue result);
};

} // namespace morvane
