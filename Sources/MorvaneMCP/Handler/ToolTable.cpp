// The table of ToolCatalogue: every tool's definition beside the handler's member that runs it. It is
// the handler's own code (a friend, naming its private tool operations), so it lives apart from the
// catalogue's lookups, which the handler uses.

#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/ToolCatalogue.h"

#include <initializer_list>
#include <utility>

namespace morvane::ToolCatalogue {

namespace {

using Property = JSONValue::Object::value_type;

// Describes an argument, where the ToolArguments function of the same name reads one. The pair is
// one entry of the "properties" object that tool() assembles: text("title", "Script title.")
// becomes "title": {"type": "string", "description": "Script title."}. Whether the argument is
// required is not stated here but in the separate list given to tool().
Property text(const char* name, const char* description) {
    return {name, JSONValue::object({{"type", "string"}, {"description", description}})};
}

// The schema carries no numeric bounds; a range such as 60 to 260 for target_wpm stands only in
// the description, so 400 still matches the type. ToolArguments::targetWPM brings that argument
// into range by clamping it.
Property integer(const char* name, const char* description) {
    return {name, JSONValue::object({{"type", "integer"}, {"description", description}})};
}

// A default named in the description is prose, not a schema keyword, so it has to agree with the
// fallback the operation uses when the member is absent.
Property flag(const char* name, const char* description) {
    return {name, JSONValue::object({{"type", "boolean"}, {"description", description}})};
}

// A destination that may also be null (meaning unfiled).
Property nullableText(const char* name, const char* description) {
    // A list of type names admits either type. Null is a value with a meaning of its own here, so
    // it must not be read as an omitted member; ToolArguments::isNull is true only for a member
    // that is present and null.
    return {name, JSONValue::object(
                      {{"type", JSONValue::array({"string", "null"})}, {"description", description}})};
}

// The options become the "enum" list, in the order given. They are copied into the JSON array
// because the storage behind an initializer_list lasts only for the call.
Property choice(const char* name, const char* description, std::initializer_list<JSONValue> options) {
    return {name,
            JSONValue::object(
                {{"type", "string"}, {"description", description}, {"enum", JSONValue::Array(options)}})};
}

// The annotations that differ between tools; tool() writes openWorldHint as false for every entry.
// The constants below fill these fields by position, and three bools can be swapped without a
// compile error, so a change of field order must be carried through to each constant.
struct Hints {
    bool readOnly;
    bool destructive;
    bool idempotent;
};

// Reaches further than the annotation: tool() also copies this flag to Tool::readOnly, which
// decides how a call is journaled. It belongs only on tools that change nothing.
constexpr Hints readOnly{true, false, true};
// Not idempotent, because the same call made twice can take effect twice: a second create_script
// call asks for a second script, and a repeated append_text adds its text again.
constexpr Hints additive{false, false, false};
// For changes that set a state: giving update_script the same title twice leaves the same title.
constexpr Hints idempotent{false, false, true};
// Destructive does not mean beyond recovery, since trash_script carries it too and its scripts can
// be restored. It is also idempotent: what is already removed is not removed further.
constexpr Hints destructive{false, true, true};

using Run = ToolOutcome (*)(MorvaneMCPHandler& handler, const ToolCall& call);

// Builds the public definition and the dispatch entry from the same parameters, so the listed name
// and readOnlyHint cannot drift from the Tool::name and Tool::readOnly that the server uses. Names
// must be unique, because find() returns the first match. `run` is a plain function pointer, so
// only a lambda without captures converts to it; everything an operation needs must come through
// the handler and the call.
Tool tool(const char* name, const char* description, std::initializer_list<Property> properties,
          std::initializer_list<JSONValue> required, Hints hints, Run run) {
    // Nothing checks that each required name is also a property, so a misspelt one would tell
    // clients to send an argument the schema does not describe. An empty list gives an empty
    // array: search_scripts has "required": ["query"], get_script has "required": [].
    JSONValue definition = JSONValue::object({
        {"name", name},
        {"description", description},
        {"inputSchema", JSONValue::object({
                            {"type", "object"},
                            {"properties", JSONValue::Object(properties)},
                            {"required", JSONValue::Array(required)},
                        })},
        {"annotations", JSONValue::object({
                            {"readOnlyHint", hints.readOnly},
                            {"destructiveHint", hints.destructive},
                            {"idempotentHint", hints.idempotent},
                            {"openWorldHint", false},
                        })},
    });
    // Filled by position, so the order follows the fields of Tool.
    return Tool{name, hints.readOnly, std::move(definition), run};
}

} // namespace

// Runs inside the initialisation of the static in tools(), so nothing here may call tools() or
// find(): entering that initialisation again on the same thread is undefined behaviour. The order
// of the push_back calls is the catalogue order, and so also the order of toolDefinitions().
std::vector<Tool> detail::buildTools() {
    std::vector<Tool> tools;
    // The number of entries below. It only saves reallocations; an eighteenth entry would still be
    // stored correctly.
    tools.reserve(17);
    // Each filter is optional, so the required list is empty and a call without arguments is
    // valid. Unfiled scripts are asked for with the string 'unfiled', which is why folder_id is
    // plain text here and does not admit null.
    tools.push_back(tool(
        "list_scripts",
        "List teleprompter scripts in Morvane with word counts, read durations, folder info, and previews.",
        {
            text("folder_id", "Optional folder UUID, or 'unfiled' for scripts not in a folder."),
            text("folder_name", "Optional case-insensitive folder name to filter by."),
            flag("include_trashed", "Include scripts in Recently Deleted (default false)."),
            flag("pinned_only", "Only return pinned scripts."),
            integer("limit", "Maximum number of scripts to return."),
        },
        {}, readOnly, [](MorvaneMCPHandler& handler, const ToolCall& call) {
            // Read-only operations receive at most the arguments. Changing ones also receive the
            // client's name and transport, which the journal records with the change.
            return handler.toolListScripts(call.arguments);
        }));
    tools.push_back(tool("search_scripts",
                         "Search Morvane scripts by keyword across titles and script bodies.",
                         {
                             text("query", "Search query text."),
                             flag("include_trashed", "Include Recently Deleted scripts (default false)."),
                         },
                         {"query"}, readOnly, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                             return handler.toolSearchScripts(call.arguments);
                         }));
    // Either script_id or title can name the script. A plain required list cannot say "one of
    // these two", so it stays empty, and a call with neither still matches the schema. The later
    // entries with a title fallback work the same way.
    tools.push_back(
        tool("get_script",
             "Read a full Morvane script including its body, # Section cue outline, word count, and "
             "read duration.",
             {
                 text("script_id", "UUID of the script (preferred)."),
                 text("title", "Exact case-insensitive title if script_id is unknown."),
             },
             {}, readOnly, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolGetScript(call.arguments);
             }));
    tools.push_back(
        tool("create_script",
             "Create a new teleprompter script in Morvane. Supports # Section headings, [pause]/[smile] "
             "stage cues, and **bold** emphasis.",
             {
                 text("title", "Script title."),
                 text("body", "Markdown teleprompter script body."),
                 text("folder_id", "Optional destination folder UUID."),
                 text("folder_name", "Optional destination folder name."),
                 flag("create_folder_if_missing", "Create folder_name automatically if it does not exist."),
                 integer("target_wpm", "Target speaking pace in WPM (60\u2013260, default 145)."),
                 flag("pinned", "Pin the script to the top of the list."),
                 flag("open_in_morvane", "Select the new script in the open Morvane workspace window."),
             },
             {"title", "body"}, additive, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolCreateScript(call.arguments, call.clientName, call.transport);
             }));
    // script_id is required and has no title fallback, because `title` here is the new title and
    // cannot also serve to find the script. The folder fields admit null so that a client can
    // unfile a script, which is a different request from leaving them out.
    tools.push_back(
        tool("update_script",
             "Update a Morvane script's title, full body, target WPM, folder, or pin state. Automatically "
             "saves a pre-edit snapshot for 1-click undo in Morvane.",
             {
                 text("script_id", "UUID of the script to update."),
                 text("title", "New script title."),
                 text("body", "Replacement script body."),
                 integer("target_wpm", "Target speaking pace in WPM (60\u2013260)."),
                 nullableText("folder_id", "Move to folder UUID, or null/'unfiled' to unfile."),
                 nullableText("folder_name", "Move to folder by name, or null/'unfiled' to unfile."),
                 flag("create_folder_if_missing", "Create folder_name if it doesn't exist."),
                 flag("pinned", "Set pinned state."),
                 flag("open_in_morvane", "Select the updated script in the open Morvane workspace."),
             },
             {"script_id"}, idempotent, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolUpdateScript(call.arguments, call.clientName, call.transport);
             }));
    // Four operations share one flat schema. Only `operation` is required, because the other
    // fields depend on it: replace_text goes with old_text and new_text, append_text with text,
    // replace_section with section_title and new_content. The schema does not express that link,
    // so the descriptions name the operation each field serves.
    tools.push_back(
        tool("edit_script",
             "Make targeted edits to a script without rewriting the entire document: replace_text, "
             "append_text, prepend_text, or replace_section. Saves a pre-edit snapshot automatically.",
             {
                 text("script_id", "UUID of the script to edit."),
                 text("title", "Exact script title fallback if script_id is omitted."),
                 choice("operation", "Type of surgical edit to apply.",
                        {"replace_text", "append_text", "prepend_text", "replace_section"}),
                 text("old_text", "Exact text to replace (for replace_text)."),
                 text("new_text", "Replacement text (for replace_text)."),
                 flag("replace_all", "Replace every occurrence of old_text (default false)."),
                 text("text", "Text to add (for append_text or prepend_text)."),
                 text("section_title", "Existing # Section title to replace (for replace_section)."),
                 text("new_content", "New section body text (for replace_section)."),
                 text("new_section_title", "Optional renamed section heading (for replace_section)."),
             },
             {"operation"}, additive, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolEditScript(call.arguments, call.clientName, call.transport);
             }));
    // `title` finds the source script while new_title names the copy; confusing them would look up
    // a script that may not exist. Each call asks for one more copy, hence the additive hints.
    tools.push_back(
        tool("duplicate_script",
             "Create a copy of an existing script, optionally with a new title or destination folder.",
             {
                 text("script_id", "UUID of the source script."),
                 text("title", "Exact title fallback if script_id is omitted."),
                 text("new_title", "Optional title for the duplicate."),
                 text("folder_id", "Optional destination folder UUID."),
                 text("folder_name", "Optional destination folder name."),
             },
             {}, additive, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolDuplicateScript(call.arguments, call.clientName, call.transport);
             }));
    // Script and destination can each be given by id or by name, so no single field can be
    // required. Null is admitted for the destination only, never for the script.
    tools.push_back(tool("move_script",
                         "Move a script into a folder (or pass null / 'unfiled' to move to All Scripts).",
                         {
                             text("script_id", "UUID of the script to move."),
                             text("title", "Exact title fallback if script_id is omitted."),
                             nullableText("folder_id", "Target folder UUID, or null/'unfiled'."),
                             nullableText("folder_name", "Target folder name, or null/'unfiled'."),
                             flag("create_folder_if_missing", "Create folder_name automatically if needed."),
                         },
                         {}, idempotent, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                             return handler.toolMoveScript(call.arguments, call.clientName, call.transport);
                         }));
    // `pinned` is left out of the required list because its absence has a meaning of its own.
    // ToolArguments::boolean keeps absent apart from false, whereas ToolArguments::flag would
    // merge them into its fallback.
    tools.push_back(tool("pin_script", "Pin or unpin a script in Morvane.",
                         {
                             text("script_id", "UUID of the script."),
                             text("title", "Exact title fallback if script_id is omitted."),
                             flag("pinned", "true to pin, false to unpin (omitting toggles)."),
                         },
                         {}, idempotent, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                             return handler.toolPinScript(call.arguments, call.clientName, call.transport);
                         }));
    // The description tells the client that the step can be undone, which the destructive hint
    // alone would not convey.
    tools.push_back(
        tool("trash_script",
             "Soft-delete a script by moving it to Recently Deleted. Fully recoverable via restore_script "
             "or in Morvane; permanent deletion is never performed via MCP.",
             {
                 text("script_id", "UUID of the script to move to Trash."),
                 text("title", "Exact title fallback if script_id is omitted."),
             },
             {}, destructive, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolTrashScript(call.arguments, call.clientName, call.transport);
             }));
    // The counterpart of trash_script: it brings a script back and removes nothing, so it is
    // idempotent without being destructive.
    tools.push_back(
        tool("restore_script", "Restore a script from Recently Deleted back into your active library.",
             {
                 text("script_id", "UUID of the trashed script."),
                 text("title", "Exact title fallback if script_id is omitted."),
             },
             {}, idempotent, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolRestoreScript(call.arguments, call.clientName, call.transport);
             }));
    // Works on a stored script or on raw `text` that has not been saved, so none of the sources is
    // required. It remains read-only in both cases: the draft is analysed, not stored.
    tools.push_back(tool(
        "analyze_script",
        "Parse a script (by script_id or raw text) with Morvane's parser to compute exact spoken word "
        "count, estimated read duration at target WPM, # Section cue markers, and [stage cue] count.",
        {
            text("script_id", "UUID of an existing script to analyze."),
            text("title", "Exact script title fallback."),
            text("text", "Raw draft script text to analyze before saving."),
            integer("target_wpm", "Speaking pace in WPM (60\u2013260, default 145 or script's target_wpm)."),
        },
        {}, readOnly, [](MorvaneMCPHandler& handler, const ToolCall& call) {
            return handler.toolAnalyzeScript(call.arguments);
        }));
    // Not marked read-only although it asks for no edit of the script, because it changes what the
    // workspace window has selected. Selecting the same script again changes nothing more, hence
    // idempotent.
    tools.push_back(
        tool("open_script",
             "Select and highlight a script inside the open Morvane workspace window (does not start the "
             "notch teleprompter overlay).",
             {
                 text("script_id", "UUID of the script to select."),
                 text("title", "Exact title fallback if script_id is omitted."),
             },
             {}, idempotent, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolOpenScript(call.arguments, call.clientName, call.transport);
             }));
    // The first empty list is the properties and the second the required names; the input schema
    // is still an object, only without members. The operation takes no arguments, so the call
    // parameter is left unnamed.
    tools.push_back(
        tool("list_folders",
             "List all Morvane script folders with IDs, names, SF Symbols, accent colors, and active "
             "script counts.",
             {}, {}, readOnly,
             [](MorvaneMCPHandler& handler, const ToolCall&) { return handler.toolListFolders(); }));
    // The symbol and colour are free text: the values in the descriptions are examples, not an
    // enum as choice() would give, so the schema accepts other strings as well.
    tools.push_back(
        tool("create_folder", "Create a new folder in Morvane to organize scripts.",
             {
                 text("name", "Folder name."),
                 text("symbol", "Optional SF Symbol name (e.g. 'video', 'mic', 'sparkles', 'person.2', "
                                "'folder')."),
                 text("accent_hex", "Optional hex color (e.g. '#D97706', '#0EA5E9', '#10B981')."),
             },
             {"name"}, additive, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolCreateFolder(call.arguments, call.clientName, call.transport);
             }));
    // folder_name is the present name, used to find the folder, unlike in create_script where it
    // names a destination. The name to set is new_name, the one field a call cannot do without.
    tools.push_back(tool("rename_folder", "Rename an existing Morvane folder.",
                         {
                             text("folder_id", "Folder UUID."),
                             text("folder_name", "Current folder name fallback."),
                             text("new_name", "New folder name."),
                         },
                         {"new_name"}, idempotent, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                             return handler.toolRenameFolder(call.arguments, call.clientName, call.transport);
                         }));
    // The destructive hint concerns the folder itself; the description says that its scripts are
    // kept, so a client need not expect to lose them.
    tools.push_back(
        tool("delete_folder",
             "Delete a Morvane folder. Scripts inside the folder are never deleted and remain safe in All "
             "Scripts.",
             {
                 text("folder_id", "Folder UUID."),
                 text("folder_name", "Folder name fallback."),
             },
             {}, destructive, [](MorvaneMCPHandler& handler, const ToolCall& call) {
                 return handler.toolDeleteFolder(call.arguments, call.clientName, call.transport);
             }));
    return tools;
}

} // namespace morvane::ToolCatalogue
