#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"

#include <exception>
#include <string_view>
#include <utility>

namespace morvane {

namespace {

// One "tools/call" as the route table sees it.
struct ToolCall {
    const JSONValue::Object& arguments;
    const std::string& clientName;
    MCPTransportKind transport;
};

// One entry of the route table: the tool's name, whether it is one of the read-only tools that
// the dispatch journals as a touch, and how to run it.
struct ToolRoute {
    std::string_view name;
    bool touchesJournal;
    ToolOutcome (*run)(MorvaneMCPHandler& handler, const ToolCall& call);
};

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

    static const JSONValue::Object noArguments;
    const JSONValue* argumentsValue = params->member("arguments");
    const JSONValue::Object* arguments = argumentsValue != nullptr ? argumentsValue->objectValue() : nullptr;

    // Every outcome of the tool, failures included, is a successful JSON-RPC answer.
    try {
        ToolOutcome outcome =
            dispatchTool(*name, arguments != nullptr ? *arguments : noArguments, clientName, transport);
        return JSONRPCResponse::success(id, toolResult(std::move(outcome)));
    } catch (const MCPToolError& error) {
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
    // The routes of all tools, in catalogue order. The read-only tools take only their
    // arguments; every other tool also takes the client name and transport, for the journal
    // entry and the notifications of its change.
    static constexpr ToolRoute routes[] = {
        {"list_scripts", true,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolListScripts(call.arguments);
         }},
        {"search_scripts", true,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolSearchScripts(call.arguments);
         }},
        {"get_script", true,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolGetScript(call.arguments);
         }},
        {"create_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolCreateScript(call.arguments, call.clientName, call.transport);
         }},
        {"update_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolUpdateScript(call.arguments, call.clientName, call.transport);
         }},
        {"edit_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolEditScript(call.arguments, call.clientName, call.transport);
         }},
        {"duplicate_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolDuplicateScript(call.arguments, call.clientName, call.transport);
         }},
        {"move_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolMoveScript(call.arguments, call.clientName, call.transport);
         }},
        {"pin_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolPinScript(call.arguments, call.clientName, call.transport);
         }},
        {"trash_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolTrashScript(call.arguments, call.clientName, call.transport);
         }},
        {"restore_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolRestoreScript(call.arguments, call.clientName, call.transport);
         }},
        {"analyze_script", true,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolAnalyzeScript(call.arguments);
         }},
        {"open_script", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolOpenScript(call.arguments, call.clientName, call.transport);
         }},
        {"list_folders", true,
         [](MorvaneMCPHandler& handler, const ToolCall&) { return handler.toolListFolders(); }},
        {"create_folder", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolCreateFolder(call.arguments, call.clientName, call.transport);
         }},
        {"rename_folder", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolRenameFolder(call.arguments, call.clientName, call.transport);
         }},
        {"delete_folder", false,
         [](MorvaneMCPHandler& handler, const ToolCall& call) {
             return handler.toolDeleteFolder(call.arguments, call.clientName, call.transport);
         }},
    };

    for (const ToolRoute& route : routes) {
        if (route.name != name) {
            continue;
        }
        // The touch is made before the tool runs and stays when the tool then fails.
        if (route.touchesJournal && !isSelfTestClient(clientName)) {
            activityStore_.recordToolCallTouch(clientName, transport, false);
        }
        return route.run(*this, ToolCall{arguments, clientName, transport});
    }
    throw MCPToolError("Unknown tool: " + name);
}

} // namespace morvane
