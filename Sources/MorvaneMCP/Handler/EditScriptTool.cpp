// edit_script: the checks of its arguments and the write around the text operations of
// ScriptEditing.

#include "MorvaneCore/ScriptText/ScriptEditing.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "MorvaneMCP/Handler/detail/ToolArguments.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morvane {

namespace {

// Body and detail are returned together, so the caller can leave the script untouched until the
// whole operation has succeeded.
struct EditedBody {
    std::string body;
    std::string detail;
};

// Null stands for both a missing and an empty text, which lets callers report them with one
// message. Blanks count as text. The pointer leads into the arguments and is valid as long as they
// are.
const std::string* nonEmptyText(const JSONValue::Object& arguments, std::string_view key) noexcept {
    const std::string* text = ToolArguments::text(arguments, key);
    return text != nullptr && !text->empty() ? text : nullptr;
}

// The body after `operation` (lower case) with the journal detail that names it. Every check of the
// operation's own arguments runs here, after the script has been resolved.
EditedBody editedBody(std::string_view operation, const JSONValue::Object& arguments,
                      const ScriptDocument& script) {
    if (operation == "replace_text") {
        // Not trimmed: a single space is a valid old_text.
        const std::string* oldText = nonEmptyText(arguments, "old_text");
        if (oldText == nullptr) {
            throw MCPToolError("replace_text requires non-empty old_text");
        }
        // new_text may be left out, which deletes the match: "one two" with old_text " two"
        // becomes "one".
        const std::string* newText = ToolArguments::text(arguments, "new_text");
        const bool replaceAll = ToolArguments::flag(arguments, "replace_all");
        std::optional<std::string> body = ScriptEditing::replacingText(
            script.body, *oldText, newText != nullptr ? std::string_view(*newText) : std::string_view(),
            replaceAll);
        // No body means no match. The exception leaves before the caller has assigned anything to
        // the script.
        if (!body) {
            throw MCPToolError("Could not find old_text in script \"" + script.displayTitle() + "\".");
        }
        return {std::move(*body), replaceAll ? "replaced all occurrences" : "replaced text"};
    }
    if (operation == "append_text") {
        const std::string* text = nonEmptyText(arguments, "text");
        if (text == nullptr) {
            throw MCPToolError("append_text requires non-empty text");
        }
        // The body is passed unchanged to ScriptEditing, which decides how the two texts are
        // joined.
        return {ScriptEditing::appendingText(script.body, *text), "appended text"};
    }
    if (operation == "prepend_text") {
        const std::string* text = nonEmptyText(arguments, "text");
        if (text == nullptr) {
            throw MCPToolError("prepend_text requires non-empty text");
        }
        return {ScriptEditing::prependingText(script.body, *text), "prepended text"};
    }
    if (operation == "replace_section") {
        const std::string* sectionText = ToolArguments::text(arguments, "section_title");
        // The title is trimmed before the empty check, so "  " is refused and " Intro " looks for
        // "Intro". The view points into the argument's string, which outlives this call.
        const std::string_view sectionTitle =
            sectionText != nullptr ? Unicode::trimmed(*sectionText) : std::string_view();
        if (sectionTitle.empty()) {
            throw MCPToolError("replace_section requires non-empty section_title");
        }
        const std::string* newContent = ToolArguments::text(arguments, "new_content");
        // The optional keeps "not given" apart from "given but blank"; both reach replaceSection
        // as they are. A missing new_content, by contrast, is passed as empty text.
        std::optional<std::string> newSectionTitle;
        if (const std::string* text = ToolArguments::text(arguments, "new_section_title")) {
            newSectionTitle = std::string(Unicode::trimmed(*text));
        }
        std::string body = MorvaneMCPHandler::replaceSection(
            script.body, sectionTitle,
            newContent != nullptr ? std::string_view(*newContent) : std::string_view(), newSectionTitle);
        // A new title that trims to nothing keeps the heading's title but still names the detail.
        std::string detail = "updated section \"";
        // With section_title "Intro" and new_section_title " Opening " the detail reads: updated
        // section "Opening". Without a new title it names "Intro".
        detail.append(newSectionTitle ? std::string_view(*newSectionTitle) : sectionTitle).append("\"");
        return {std::move(body), std::move(detail)};
    }
    // The name quoted here is the lower-case form. It was not trimmed, so a name with a blank
    // around it also ends here.
    throw MCPToolError("Unsupported edit operation: " + std::string(operation) +
                       ". Use replace_text, append_text, prepend_text, or replace_section.");
}

} // namespace

// Turns the absent result of ScriptEditing into the tool's error, so callers get either a complete
// new body or an exception.
std::string MorvaneMCPHandler::replaceSection(std::string_view body, std::string_view sectionTitle,
                                              std::string_view newContent,
                                              const std::optional<std::string>& newSectionTitle) {
    std::optional<std::string> replaced =
        ScriptEditing::replacingSection(body, sectionTitle, newContent, newSectionTitle);
    if (!replaced) {
        throw MCPToolError("Section heading \"" + std::string(sectionTitle) + "\" not found in script.");
    }
    // Without the move the text would be copied, because *replaced is not itself a local variable
    // that a return moves from.
    return std::move(*replaced);
}

// A missing operation is reported before the library is consulted. An unsupported one comes to
// light in editedBody, so an unknown script is reported ahead of it.
ToolOutcome MorvaneMCPHandler::toolEditScript(const JSONValue::Object& arguments,
                                              const std::string& clientName, MCPTransportKind transport) {
    const std::string* operationText = ToolArguments::text(arguments, "operation");
    if (operationText == nullptr) {
        throw MCPToolError("Missing required parameter: operation (replace_text | "
                           "append_text | prepend_text | replace_section)");
    }
    // Makes the operation's case irrelevant: "Replace_Text" is accepted, as editedBody compares
    // with lower-case names.
    const std::string operation = Unicode::lowercased(*operationText);

    ChangedScript edited = writeSequence().changeScript(
        MCPActivityAction::editedScript,
        // A script in Recently Deleted is refused.
        [&](const PersistedLibrary& library) { return resolveScript(arguments, library, false).id; },
        [&](ScriptDocument& script, PersistedLibrary&) -> std::optional<std::string> {
            // The edit is computed in full before a field is assigned, so an exception from its
            // checks leaves both body and time as they were.
            EditedBody edit = editedBody(operation, arguments, script);
            script.body = std::move(edit.body);
            // The time advances on every successful operation, even if the text comes out the
            // same, as when old_text and new_text are equal.
            script.updatedAt = clock_->now();
            return std::move(edit.detail);
        },
        clientName, transport);
    // The answer is built from the script that changeScript returned, so the client sees the
    // edited body and not the one it started from.
    return ToolOutcome::fromResult(
        ScriptViews::scriptDetailJSON(edited.script, edited.folderNames, repository_));
}

} // namespace morvane
