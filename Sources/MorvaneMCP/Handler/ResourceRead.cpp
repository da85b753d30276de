// "resources/read": the library summary, the folders, the script index and one script as Markdown,
// each loaded anew. The fixed lists of the resources are Resources'.

#include "MorvaneCore/ScriptText/ScriptParser.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/ScriptViews.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

namespace {

constexpr std::string_view scriptURIPrefix = "morvane://scripts/";

// Trashed scripts count only towards their own total. With a pinned script of 100 words, an
// unpinned one of 50 and a trashed pinned one of 200, the result is 2 active, 1 pinned, 1 trashed
// and 150 words.
JSONValue librarySummary(const PersistedLibrary& library, const std::filesystem::path& storageDirectory) {
    std::int64_t active = 0;
    std::int64_t pinned = 0;
    std::int64_t trashed = 0;
    std::int64_t spokenWords = 0;
    for (const ScriptDocument& script : library.scripts) {
        if (script.isTrashed()) {
            ++trashed;
            continue;
        }
        ++active;
        pinned += script.isPinned ? 1 : 0;
        // Counts the words of the body afresh for each active script, so the cost of a summary
        // grows with the total text in the library.
        spokenWords += ScriptParser::count(script.body).spokenWordCount;
    }
    return JSONValue::object({
        {"storage_directory", storageDirectory.string()},
        {"active_script_count", active},
        {"pinned_script_count", pinned},
        {"trashed_script_count", trashed},
        {"folder_count", static_cast<std::int64_t>(library.folders.size())},
        {"total_spoken_words", spokenWords},
        {"formatting_tips", JSONValue::object({
                                {"section_heading", "# Section Title"},
                                {"stage_cue", "[pause], [smile], [breathe]"},
                                {"emphasis", "**emphasized phrase**"},
                            })},
    });
}

// The active scripts, latest update first, as summaries: {"scripts": [...]}.
JSONValue scriptIndex(const PersistedLibrary& library) {
    std::vector<const ScriptDocument*> active;
    active.reserve(library.scripts.size());
    for (const ScriptDocument& script : library.scripts) {
        if (!script.isTrashed()) {
            active.push_back(&script);
        }
    }
    // Pinned scripts do not lead here, so the order can differ from that of list_scripts for the
    // same library.
    std::stable_sort(active.begin(), active.end(), [](const ScriptDocument* a, const ScriptDocument* b) {
        return a->updatedAt > b->updatedAt;
    });
    const ScriptViews::FolderNameMap folderNames = ScriptViews::folderNameMap(library);
    JSONValue::Object index;
    index.emplace("scripts", ScriptViews::scriptSummariesJSON(active, folderNames));
    return JSONValue(std::move(index));
}

// "# <display title>", an HTML comment with the folder (when known) and the pace, then the body.
std::string markdownDocument(const ScriptDocument& script, const ScriptViews::FolderNameMap& folderNames) {
    std::string text = "# " + script.displayTitle() + "\n\n";
    // A script without a folder and one whose folder id is not in the map both end up at end(), so
    // one test covers them. The iterator must not be dereferenced before that test.
    auto folder = script.folderID ? folderNames.find(*script.folderID) : folderNames.end();
    if (folder != folderNames.end()) {
        // A script in the folder Talks with a pace of 150 gets "folder: Talks | target_wpm: 150";
        // without a known folder only the pace part is written.
        text += "<!-- folder: " + folder->second + " | target_wpm: ";
    } else {
        text += "<!-- target_wpm: ";
    }
    text += std::to_string(script.targetWPM);
    text += " -->\n\n";
    // The body is appended unchanged, so its own headings follow the title heading at whatever
    // level they were written.
    text += script.body;
    return text;
}

// Wraps a single item in the contents array. The text is a string for every type, so a JSON
// resource travels as serialised JSON inside that string and the client has to parse it again.
JSONValue contents(const std::string& uri, std::string_view mimeType, std::string text) {
    return JSONValue::object({{"contents", JSONValue::array({JSONValue::object({
                                               {"uri", uri},
                                               {"mimeType", mimeType},
                                               {"text", std::move(text)},
                                           })})}});
}

} // namespace

// The resource is chosen by its URI, and the request id is passed into every response. Bad or
// unknown URIs are answered as invalid parameters, while exceptions during a read become internal
// errors.
JSONRPCResponse MorvaneMCPHandler::handleResourceRead(const std::optional<JSONRPCID>& id,
                                                      const std::optional<JSONValue>& params) const {
    const JSONValue* uriValue = params ? params->member("uri") : nullptr;
    const std::string* uri = uriValue != nullptr ? uriValue->stringValue() : nullptr;
    // Absent params, an absent uri and a uri that is not a string share this one answer. The check
    // also guards the dereferences of uri below.
    if (uri == nullptr) {
        return JSONRPCResponse::failure(id, JSONRPCErrorObject::invalidParams, "Missing resource uri");
    }

    // A library that exists but cannot be read is an internal error, never an empty library.
    try {
        // URIs are compared exactly, case-sensitively. Each read loads the library anew.
        if (*uri == "morvane://library/summary") {
            return JSONRPCResponse::success(
                id, contents(*uri, "application/json",
                             librarySummary(loadLibrary(), storageDirectory()).prettyJSONString()));
        }
        if (*uri == "morvane://folders") {
            // Reuses the text of the folder tool, so the resource and the tool give the same
            // fields and order for the same library.
            return JSONRPCResponse::success(id, contents(*uri, "application/json", toolListFolders().text));
        }
        if (*uri == "morvane://scripts") {
            return JSONRPCResponse::success(
                id, contents(*uri, "application/json", scriptIndex(loadLibrary()).prettyJSONString()));
        }
        // Tested after the exact URIs. The part behind the prefix must be a UUID as a whole, so a
        // title in its place finds nothing.
        if (uri->starts_with(scriptURIPrefix)) {
            // Any script, also one in Recently Deleted; the id is not trimmed.
            if (std::optional<UUID> scriptID =
                    UUID::fromString(std::string_view(*uri).substr(scriptURIPrefix.size()))) {
                // Loaded only once the id has been parsed, so a malformed id is refused without
                // reading the library.
                const PersistedLibrary library = loadLibrary();
                for (const ScriptDocument& script : library.scripts) {
                    if (script.id == *scriptID) {
                        // The Markdown is built as a string of its own before the return, so
                        // nothing in the response depends on the library that ends with this
                        // block.
                        return JSONRPCResponse::success(
                            id, contents(*uri, "text/markdown",
                                         markdownDocument(script, ScriptViews::folderNameMap(library))));
                    }
                }
            }
            // Reached both for a malformed id and for one that no script has; the client sees the
            // same message in either case.
            return JSONRPCResponse::failure(id, JSONRPCErrorObject::invalidParams,
                                            "Script not found for URI: " + *uri);
        }
    } catch (const std::exception& error) {
        // Also covers errors thrown by toolListFolders and while a response is being built. The
        // exception's own text becomes the message sent to the client.
        return JSONRPCResponse::failure(id, JSONRPCErrorObject::internalError, error.what());
    }
    // Reached when none of the comparisons matched, which includes a known URI written in another
    // case.
    return JSONRPCResponse::failure(id, JSONRPCErrorObject::invalidParams, "Unknown resource URI: " + *uri);
}

} // namespace morvane
