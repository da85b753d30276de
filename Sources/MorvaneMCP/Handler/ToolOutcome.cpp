/*
 * Renders a JSON result to text before moving that same result into the outcome.
 */
#include "MorvaneMCP/Handler/ToolOutcome.h"

#include <utility>

namespace morvane {

ToolOutcome ToolOutcome::fromResult(JSONValue result) {
    std::string text = result.prettyJSONString();
    return ToolOutcome{std::move(text), std::move(result)};
}

} // namespace morvane
