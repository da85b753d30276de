#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

// The definitions of the server's 17 tools, as "tools/list" returns them.
namespace morvane::ToolCatalogue {

// The 17 tool definitions in catalogue order, built once on first use (safely from any thread)
// and shared read-only.
const JSONValue::Array& toolDefinitions();

} // namespace morvane::ToolCatalogue
