/*
 * Answers a tool call in two stages: handleToolCall checks the request and turns the tool's
 * outcome or exception into a JSON-RPC response, while dispatchTool finds the catalogue entry,
 * records a touch where one is due and runs the tool. A missing or non-string tool name becomes a
 * JSON-RPC error; later failures travel as exceptions and come back as results with isError true.
 */
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"

#include <exception>
#include <string_view>
#include <utility>

namespace morvane {

namespace {

JSONValue textContent(std::string text) {
    return JSONValue::array({JSONValue::object({{"type", "text"}, {"text", std::move(text)}})});
}

JSONValue toolResult(ToolOutcome outcome) {
    JSONValue::Object result;
    result.emplace("content", textContent(std::move(outcome.text)));
    result.emplace("structuredContent", std::move(outcome.structuredContent));
    result.emplace("isError", false);
    return JSONValue(std::move(result));
}

// Carries no structuredContent, so a client has just the text and isError to go by.
JSONValue toolErrorResult(std::string message) {
    JSONValue::Object result;
    result.emplace("content", textContent(std::move(message)));
    result.emplace("isError", true);
    return JSONValue(std::move(result));
}

} // namespace

JSONRPCResponse MorvaneMCPHandler::handleToolCall(const std::optional<JSONRPCID>& id,
                                                  const std::optional<JSONValue>& params,
                                                  const std::string& clientName, MCPTransportKind transport) {
    const JSONValue* nameValue = params ? params->member("name") : nullptr;
    const std::string* name = nameValue != nullptr ? nameValue->stringValue() : nullptr;
    if (name == nullptr) {
        return JSONRPCResponse::failure(id, JSONRPCErrorObject::invalidParams, "Missing tool name");
    }

    // Stands in when arguments is missing or not an object. ToolCall keeps a reference, so the
    // empty object has to outlive the run.
    static const JSONValue::Object noArguments;
    // params can be dereferenced here because a non-null name can only have come from it.
    const JSONValue* argumentsValue = params->member("arguments");
    const JSONValue::Object* arguments = argumentsValue != nullptr ? argumentsValue->objectValue() : nullptr;

    // Every outcome of the tool, failures included, is a successful JSON-RPC answer.
    try {
        ToolOutcome outcome =
            dispatchTool(*name, arguments != nullptr ? *arguments : noArguments, clientName, transport);
        return JSONRPCResponse::success(id, toolResult(std::move(outcome)));
    } catch (const MCPToolError& error) {
        // Caught ahead of the general handler so that the message goes out without the "Unexpected
        // error: " prefix.
        return JSONRPCResponse::success(id, toolErrorResult(error.message()));
    } catch (const std::exception& error) {
        return JSONRPCResponse::success(id,
                                        toolErrorResult(std::string("Unexpected error: ") + error.what()));
    } catch (...) {
        return JSONRPCResponse::success(id, toolErrorResult("Unexpected error: unknown failure"));
    }
}

ToolOutcome MorvaneMCPHandler::dispatchTool(const std::string& name, const JSONValue::Object& arguments,
                                            const std::string& clientName, MCPTransportKind transport) {
    const ToolCatalogue::Tool* tool = ToolCatalogue::find(name);
    if (tool == nullptr) {
        // handleToolCall catches this, so the name foo gives a result with the text "Unknown tool:
        // foo".
        throw MCPToolError("Unknown tool: " + name);
    }
    // The touch is made before the tool runs and stays when the tool then fails.
    if (tool->readOnly && !isSelfTestClient(clientName)) {
        // Changing tools get no touch because WriteSequence journals their changes.
        activityStore_.recordToolCallTouch(clientName, transport, false);
    }
    return tool->run(*this, ToolCall{arguments, clientName, transport});
}

} // namespace morvane
