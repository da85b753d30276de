#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPTransportKind.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Models/ScriptFolder.h"
#include "MorvaneCore/Notifications/NotificationCenter.h"
#include "MorvaneCore/Platform/Clock.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/MCPActivityStore.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "MorvaneMCP/Handler/ToolCatalogue.h"
#include "MorvaneMCP/Handler/ToolOutcome.h"
#include "MorvaneMCP/Handler/WriteSequence.h"
#include "MorvaneMCP/Protocol/JSONRPCID.h"
#include "MorvaneMCP/Protocol/JSONRPCRequest.h"
#include "MorvaneMCP/Protocol/JSONRPCResponse.h"
#include "MorvaneMCP/Protocol/MCPClientContext.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Answers MCP requests for one storage directory. Both transports hand it the raw bytes of each
// message together with their session's client context; it decodes JSON-RPC messages and
// batches, routes each request by method and returns the encoded reply.
//
// The handler owns the library repository and the activity journal of its directory and keeps
// no other state: nothing is cached between requests, so changes made by other processes are
// seen at once. It may be called from one thread at a time per session context; it takes no
// lock of its own (the storage layer's file locks serialise work on the directory).
//
// Its operations are spread over several sources of this folder: the core (decoding, routing,
// initialize, prompts/get) in MorvaneMCPHandler.cpp, resources/read in ResourceRead.cpp, the tool
// table in ToolTable.cpp, and the tools in their own files. The units it uses (Prompts, Resources,
// ToolCatalogue, WriteSequence, ScriptViews) know nothing of it.
class MorvaneMCPHandler final {
public:
    // Clients whose name begins with this (case-sensitive) leave no handshake and no read-tool
    // touch in the journal; the self-test of the server relies on it.
    static constexpr std::string_view selfTestClientNamePrefix = "morvane-self-test";
    // The journal's limits.
    static constexpr std::int64_t maxRecentActivities = 25;
    static constexpr std::int64_t maxSnapshots = 20;

    // `storageDirectory` absent: the repository's default directory. `postNotifications` false
    // (the server's --no-notify) posts no cross-process notification and tells the journal not
    // to either. `notificationCenter` and `clock` must outlive the handler; tests pass a
    // recording center and a manual clock.
    MorvaneMCPHandler(std::optional<std::filesystem::path> storageDirectory, bool postNotifications,
                      NotificationCenter& notificationCenter = NotificationCenter::distributed(),
                      const Clock& clock = Clock::system());
    MorvaneMCPHandler(const MorvaneMCPHandler&) = delete;
    MorvaneMCPHandler& operator=(const MorvaneMCPHandler&) = delete;

    // One message: a single JSON-RPC request or a batch. Returns the reply as one compact JSON
    // text (keys sorted, slashes escaped, no trailing line feed), or absent when no reply is due
    // (notifications, blank input, a reply that cannot be written). Never throws. An
    // "initialize" inside the message updates `context`, also for later elements of a batch.
    std::optional<std::string> handleRawJSON(std::string_view raw, MCPClientContext& context) noexcept;

    // One decoded request. Absent for a notification (a request without id), which has no
    // effect at all. Never throws.
    std::optional<JSONRPCResponse> handle(const JSONRPCRequest& request, MCPClientContext& context) noexcept;

    const ScriptLibraryRepository& repository() const noexcept { return repository_; }
    const MCPActivityStore& activityStore() const noexcept { return activityStore_; }
    const std::filesystem::path& storageDirectory() const noexcept { return repository_.storageDirectory(); }
    bool postsNotifications() const noexcept { return postNotifications_; }
    NotificationCenter& notificationCenter() const noexcept { return *notificationCenter_; }
    const Clock& clock() const noexcept { return *clock_; }

    static bool isSelfTestClient(std::string_view clientName) noexcept {
        return clientName.starts_with(selfTestClientNamePrefix);
    }

    // ---- Script and folder lookup (Resolution.cpp) --------------------------------------------
    // Shared by every tool and resource that names a script or folder (ScriptViews shows them).
    // `arguments` is a tool's arguments object, read by the lenient rules of ToolArguments. Every
    // failure is an MCPToolError whose message the client reads. Public so that they can be
    // exercised on their own; they keep no state and take no lock.

    // The script named by "script_id" (or "id" when there is no "script_id" key) or else by an
    // exact case-insensitive "title"; a copy. `allowTrashed` false rejects a script in Recently
    // Deleted named by id and skips such scripts when matching titles.
    static ScriptDocument resolveScript(const JSONValue::Object& arguments, const PersistedLibrary& library,
                                        bool allowTrashed);
    // The folder named by "folder_id" (or "id") or else by "folder_name" (or "name"); a copy.
    static ScriptFolder resolveFolder(const JSONValue::Object& arguments, const PersistedLibrary& library);
    // The first folder whose name equals `name` case-insensitively (name used as passed), borrowed
    // from `library`; null when none.
    static const ScriptFolder* findFolder(std::string_view name, const PersistedLibrary& library);
    // The destination folder of a script from "folder_id" / "folder_name": absent means unfiled,
    // which is also what a request without either key gives (callers that must tell the two
    // apart look at the keys). With `createIfMissing`, an unknown "folder_name" appends a new
    // folder to `library` (dated by the handler's clock) and returns its id.
    std::optional<UUID> resolveOptionalFolderID(const JSONValue::Object& arguments, PersistedLibrary& library,
                                                bool createIfMissing) const;

    // ---- Section replacement of edit_script (EditScriptTool.cpp) ------------------------------
    // `body` with the first heading section titled `sectionTitle` (already trimmed and not empty;
    // compared ignoring case) replaced by `newContent`, its heading retitled to `newSectionTitle`
    // when that is given and not empty (the rules of ScriptEditing::replacingSection). Throws
    // MCPToolError "Section heading \"<sectionTitle>\" not found in script." when no heading
    // matches.
    static std::string replaceSection(std::string_view body, std::string_view sectionTitle,
                                      std::string_view newContent,
                                      const std::optional<std::string>& newSectionTitle);

private:
    std::optional<JSONRPCResponse> route(const JSONRPCRequest& request, MCPClientContext& context);

    JSONRPCResponse handleInitialize(const std::optional<JSONRPCID>& id,
                                     const std::optional<JSONValue>& params, MCPClientContext& context);

    // "tools/call" (ToolDispatch.cpp) and "resources/read" (ResourceRead.cpp).
    JSONRPCResponse handleToolCall(const std::optional<JSONRPCID>& id, const std::optional<JSONValue>& params,
                                   const std::string& clientName, MCPTransportKind transport);
    JSONRPCResponse handleResourceRead(const std::optional<JSONRPCID>& id,
                                       const std::optional<JSONValue>& params) const;

    // "prompts/get" (MorvaneMCPHandler.cpp), answered from Prompts.
    JSONRPCResponse handlePromptGet(const std::optional<JSONRPCID>& id,
                                    const std::optional<JSONValue>& params) const;

    // ---- Tool dispatch (ToolDispatch.cpp) and read tools (ReadTools.cpp) --------------------
    // Runs the tool `name` (matched exactly in ToolCatalogue's table): touches the journal first
    // for the read-only tools (not for self-test clients), then calls the tool's operation. Fails
    // with MCPToolError "Unknown tool: <name>" for a name that is no tool, and passes on every
    // tool's failure. Every tool operation is a member that returns a ToolOutcome; those besides
    // the read tools have the form `ToolOutcome toolX(const JSONValue::Object& arguments, const
    // std::string& clientName, MCPTransportKind transport)`. The table names each of them.
    friend std::vector<ToolCatalogue::Tool> ToolCatalogue::detail::buildTools();
    ToolOutcome dispatchTool(const std::string& name, const JSONValue::Object& arguments,
                             const std::string& clientName, MCPTransportKind transport);

    ToolOutcome toolListScripts(const JSONValue::Object& arguments) const;
    ToolOutcome toolSearchScripts(const JSONValue::Object& arguments) const;
    ToolOutcome toolGetScript(const JSONValue::Object& arguments) const;
    ToolOutcome toolAnalyzeScript(const JSONValue::Object& arguments) const;
    ToolOutcome toolListFolders() const;

    // The stored library, or the empty library when there is no library file yet. A file that
    // exists but cannot be read or decoded fails with ScriptLibraryError (the message the changing
    // tools give for it), a lock that cannot be taken with the lock's failure: a damaged library
    // must never look empty to a client.
    PersistedLibrary loadLibrary() const;

    // ---- Changing tools (ScriptWriteTools.cpp, EditScriptTool.cpp, FolderTools.cpp) ---------
    // Each reads and checks the arguments that need no library first, then changes the library
    // through writeSequence(): the change inside the repository's mutate, then the journal
    // entry, then the notifications. open_script only reads the library, then journals and
    // posts its select request the same way.
    WriteSequence writeSequence() const noexcept;

    ToolOutcome toolCreateScript(const JSONValue::Object& arguments, const std::string& clientName,
                                 MCPTransportKind transport);
    ToolOutcome toolUpdateScript(const JSONValue::Object& arguments, const std::string& clientName,
                                 MCPTransportKind transport);
    ToolOutcome toolEditScript(const JSONValue::Object& arguments, const std::string& clientName,
                               MCPTransportKind transport);
    ToolOutcome toolDuplicateScript(const JSONValue::Object& arguments, const std::string& clientName,
                                    MCPTransportKind transport);
    ToolOutcome toolMoveScript(const JSONValue::Object& arguments, const std::string& clientName,
                               MCPTransportKind transport);
    ToolOutcome toolPinScript(const JSONValue::Object& arguments, const std::string& clientName,
                              MCPTransportKind transport);
    ToolOutcome toolTrashScript(const JSONValue::Object& arguments, const std::string& clientName,
                                MCPTransportKind transport);
    ToolOutcome toolRestoreScript(const JSONValue::Object& arguments, const std::string& clientName,
                                  MCPTransportKind transport);
    ToolOutcome toolOpenScript(const JSONValue::Object& arguments, const std::string& clientName,
                               MCPTransportKind transport);
    ToolOutcome toolCreateFolder(const JSONValue::Object& arguments, const std::string& clientName,
                                 MCPTransportKind transport);
    ToolOutcome toolRenameFolder(const JSONValue::Object& arguments, const std::string& clientName,
                                 MCPTransportKind transport);
    ToolOutcome toolDeleteFolder(const JSONValue::Object& arguments, const std::string& clientName,
                                 MCPTransportKind transport);

    NotificationCenter* notificationCenter_; // never null
    const Clock* clock_;                     // never null
    ScriptLibraryRepository repository_;
    MCPActivityStore activityStore_;
    bool postNotifications_;
};

} // namespace morvane
