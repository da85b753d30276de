#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

// The server's two prompt templates: "write_teleprompter_script" and "polish_for_delivery".
namespace morvane::Prompts {

// The two prompt definitions, as "prompts/list" returns them. Built once, shared read-only.
const JSONValue::Array& promptDefinitions();

// The "prompts/get" result for the prompt `name` with the given arguments object: {"description",
// "messages": [one user message holding the prompt text]}. Only string arguments count; any other
// value gets the argument's default. Absent when no prompt has that name (compared exactly).
std::optional<JSONValue> promptResult(std::string_view name, const JSONValue::Object& arguments);

} // namespace morvane::Prompts
