/*
 * Maps each journaled action to its stored name and to the words shown for it, and reads stored
 * names back. One table holds both texts next to the enumerator they belong to: going from action
 * to text indexes it directly, going from text to action scans it. The JSON functions are thin
 * layers over these lookups, and the decoder turns a failed scan into an exception.
 */
#include "MorvaneCore/Models/MCPActivityAction.h"

#include "MorvaneCore/JSON/JSONDecoding.h"

#include <array>
#include <string>

namespace morvane {

namespace {

struct ActionText {
    MCPActivityAction action;
    std::string_view rawValue;
    std::string_view verbPhrase;
};

// In declaration order, so that the table is indexed by the case.
constexpr std::array<ActionText, 14> actionTexts{{
    {MCPActivityAction::connected, "connected", "connected to Morvane"},
    {MCPActivityAction::createdScript, "createdScript", "created"},
    {MCPActivityAction::updatedScript, "updatedScript", "updated"},
    {MCPActivityAction::editedScript, "editedScript", "edited"},
    {MCPActivityAction::duplicatedScript, "duplicatedScript", "duplicated"},
    {MCPActivityAction::movedScript, "movedScript", "moved"},
    {MCPActivityAction::pinnedScript, "pinnedScript", "updated pin on"},
    {MCPActivityAction::trashedScript, "trashedScript", "moved to Trash"},
    {MCPActivityAction::restoredScript, "restoredScript", "restored"},
    {MCPActivityAction::revertedScript, "revertedScript", "reverted"},
    {MCPActivityAction::createdFolder, "createdFolder", "created folder"},
    {MCPActivityAction::renamedFolder, "renamedFolder", "renamed folder"},
    {MCPActivityAction::deletedFolder, "deletedFolder", "deleted folder"},
    {MCPActivityAction::openedScript, "openedScript", "opened"},
}};

// Compares each row's enumerator with its position. Because textOf indexes without searching, a
// row out of place would silently give an action the text of another one; with the assertion
// below, such a table does not compile.
constexpr bool tableFollowsDeclarationOrder() {
    for (std::size_t index = 0; index < actionTexts.size(); ++index) {
        if (static_cast<std::size_t>(actionTexts[index].action) != index) {
            return false;
        }
    }
    return true;
}
static_assert(tableFollowsDeclarationOrder());

const ActionText& textOf(MCPActivityAction action) noexcept {
    auto index = static_cast<std::size_t>(action);
    // A value outside the table falls back to row 0, so it reads as "connected" instead of
    // indexing past the end. A negative value becomes a huge unsigned number in the cast and takes
    // the same path.
    return actionTexts[index < actionTexts.size() ? index : 0];
}

} // namespace

std::string_view rawValue(MCPActivityAction action) noexcept {
    return textOf(action).rawValue;
}

std::string_view verbPhrase(MCPActivityAction action) noexcept {
    return textOf(action).verbPhrase;
}

std::optional<MCPActivityAction> mcpActivityActionFromRawValue(std::string_view raw) noexcept {
    for (const ActionText& text : actionTexts) {
        // The comparison is exact, so "CreatedScript" or "createdScript " matches no row.
        if (text.rawValue == raw) {
            return text.action;
        }
    }
    return std::nullopt;
}

JSONValue toJSON(MCPActivityAction action) {
    return JSONValue(rawValue(action));
}

MCPActivityAction mcpActivityActionFromJSON(const JSONValue& value, std::string_view key) {
    const std::string& raw = JSONDecoding::string(value, key);
    std::optional<MCPActivityAction> action = mcpActivityActionFromRawValue(raw);
    if (!action) {
        // With the key "action" and the text "erased", the message is: Key "action": unknown
        // action "erased".
        throw JSONDecodingError("Key \"" + std::string(key) + "\": unknown action \"" + raw + "\"");
    }
    return *action;
}

} // namespace morvane
