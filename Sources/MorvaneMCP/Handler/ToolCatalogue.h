#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPTransportKind.h"
#include "MorvaneMCP/Handler/ToolOutcome.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class MorvaneMCPHandler;

// One "tools/call" as a tool's operation sees it.
struct ToolCall {
    const JSONValue::Object& arguments;
    const std::string& clientName;
    MCPTransportKind transport;
};

} // namespace morvane

// The server's tools, each defined once: its definition as "tools/list" shows it (name,
// description, input schema, annotations) and the handler's member that runs it. "tools/list",
// the dispatch of "tools/call" and the journal's rule for read-only tools all read this table;
// adding a tool is adding an entry (and its member). Built once on first use, safely from any
// thread, and shared read-only.
namespace morvane::ToolCatalogue {

struct Tool {
    std::string name;
    // The annotation readOnlyHint: the dispatch journals a call of such a tool as a touch.
    bool readOnly = false;
    JSONValue definition;
    ToolOutcome (*run)(MorvaneMCPHandler& handler, const ToolCall& call) = nullptr;
};

// Every tool, in catalogue order.
const std::vector<Tool>& tools();
// The tool of that exact name, or null.
const Tool* find(std::string_view name) noexcept;
// The definitions of tools(), in the same order.
const JSONValue::Array& toolDefinitions();

namespace detail {
// Builds the table; a friend of the handler, whose tool operations are private. Defined in
// ToolTable.cpp, beside the handler, so that this catalogue needs nothing of it.
std::vector<Tool> buildTools();
} // namespace detail

} // namespace morvane::ToolCatalogue
