/*
 * Answers the tools that list, search, fetch and analyse scripts and list folders, without
 * changing the library. A call that needs the library loads its own copy, selects and sorts
 * pointers into it, and turns the selection into JSON before that copy goes away. Bad arguments
 * are reported by throwing MCPToolError, not by an outcome built here. Finding a single script or
 * a folder by name is left to resolveScript and findFolder.
 */
#include "MorvaneCore/ScriptText/ParsedScript.h"
#include "MorvaneCore/ScriptText/ScriptParser.h"
#include "MorvaneCore/Text/LocalizedComparison.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "MorvaneMCP/Handler/detail/ToolArguments.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvane {

namespace {

using ScriptList = std::vector<const ScriptDocument*>;

// Latest `updatedAt` first; stable, so equal dates keep library order.
void sortByUpdateLatestFirst(ScriptList& scripts) {
    // The comparison must stay strict: with >= two equal dates would each come before the other,
    // which std::stable_sort does not allow.
    std::stable_sort(scripts.begin(), scripts.end(), [](const ScriptDocument* a, const ScriptDocument* b) {
        return a->updatedAt > b->updatedAt;
    });
}

// The order of list_scripts: pinned active scripts before the others, then latest update first.
// A script in Recently Deleted is ordered by date alone against an unpinned one; against a
// pinned active script the pairwise date rule would contradict the pinned-first rule, so there
// the pinned script leads, which keeps one consistent order.
void sortForListing(ScriptList& scripts) {
    // Take A pinned and updated on day 1, B unpinned on day 3, and C pinned but trashed on day 2.
    // Only A leads, so the order is A, B, C even though A is the oldest.
    auto leads = [](const ScriptDocument* script) { return script->isPinned && !script->isTrashed(); };
    std::stable_sort(scripts.begin(), scripts.end(), [&](const ScriptDocument* a, const ScriptDocument* b) {
        if (leads(a) != leads(b)) {
            return leads(a);
        }
        return a->updatedAt > b->updatedAt;
    });
}

// What list_scripts filters by folder.
struct FolderFilter {
    // folderID has a meaning only when kind is folder; for the other kinds it is just a filler
    // value.
    enum class Kind { none, unfiled, folder } kind = Kind::none;
    UUID folderID;

    bool admits(const ScriptDocument& script) const noexcept {
        switch (kind) {
        case Kind::none:
            return true;
        case Kind::unfiled:
            return !script.folderID.has_value();
        case Kind::folder:
            // Compares an optional with a plain id: a script without a folder is unequal to any
            // id, so it needs no test of its own.
            return script.folderID == folderID;
        }
        return true;
    }
};

// From "folder_id" first, then "folder_name"; both used as sent, untrimmed.
FolderFilter folderFilter(const JSONValue::Object& arguments, const PersistedLibrary& library) {
    // An empty folder_id is passed over, so folder_name can still decide. A non-empty one settles
    // the matter here, by a filter or an error, and folder_name is then ignored.
    if (const std::string* id = ToolArguments::text(arguments, "folder_id"); id != nullptr && !id->empty()) {
        const std::string lower = Unicode::lowercased(*id);
        if (lower == "unfiled" || lower == "none") {
            return {FolderFilter::Kind::unfiled, UUID()};
        }
        std::optional<UUID> folderID = UUID::fromString(*id);
        if (!folderID) {
            throw MCPToolError("Invalid folder_id UUID: " + *id);
        }
        // Not looked up: an id that no folder has selects no script.
        return {FolderFilter::Kind::folder, *folderID};
    }
    if (const std::string* name = ToolArguments::text(arguments, "folder_name");
        name != nullptr && !name->empty()) {
        // The words "unfiled" and "none" have no special meaning in folder_name here; they are
        // looked up like any other name. Unlike an unknown id, an unknown name is an error, since
        // there is no id to filter by.
        const ScriptFolder* folder = MorvaneMCPHandler::findFolder(*name, library);
        if (folder == nullptr) {
            throw MCPToolError("No folder found named \"" + *name + "\".");
        }
        return {FolderFilter::Kind::folder, folder->id};
    }
    return {};
}

// Seconds to speak `words` at `pace`, to one decimal place (halves away from zero).
double estimatedSeconds(std::int64_t words, std::int64_t pace) noexcept {
    if (words < 1) {
        return 0;
    }
    // Multiplying by 10 before rounding and dividing after it keeps one decimal: 100 words at 145
    // per minute take 41.379 seconds, which becomes 413.79, then 414, then 41.4. The pace must not
    // be zero; toolAnalyzeScript passes a clamped one.
    return std::round(static_cast<double>(words) / static_cast<double>(pace) * 60.0 * 10.0) / 10.0;
}

} // namespace

// An absent library reads as an empty one, so the tools work before anything has been saved. An
// exception from the repository is not caught here and reaches the caller.
PersistedLibrary MorvaneMCPHandler::loadLibrary() const {
    if (std::optional<PersistedLibrary> library = repository_.loadExisting()) {
        return std::move(*library);
    }
    return PersistedLibrary{};
}

ToolOutcome MorvaneMCPHandler::toolListScripts(const JSONValue::Object& arguments) const {
    // The pointers collected below refer to scripts inside this object, so it must live until the
    // JSON is built.
    const PersistedLibrary library = loadLibrary();
    const bool includeTrashed = ToolArguments::flag(arguments, "include_trashed");
    const bool pinnedOnly = ToolArguments::flag(arguments, "pinned_only");
    const std::optional<std::int64_t> limit = ToolArguments::integer(arguments, "limit");
    // Resolved before the scripts are walked, so a bad folder argument fails the whole call
    // instead of giving an empty list.
    const FolderFilter filter = folderFilter(arguments, library);

    ScriptList selected;
    selected.reserve(library.scripts.size());
    for (const ScriptDocument& script : library.scripts) {
        if ((includeTrashed || !script.isTrashed()) && (!pinnedOnly || script.isPinned) &&
            filter.admits(script)) {
            selected.push_back(&script);
        }
    }
    sortForListing(selected);
    // A limit of zero or less means no limit. The sign is tested before the cast, because a
    // negative number would turn into a huge unsigned one. With five scripts selected, a limit of
    // 2 keeps the first two and a limit of 10 keeps all five.
    if (limit && *limit > 0 && static_cast<std::uint64_t>(*limit) < selected.size()) {
        selected.resize(static_cast<std::size_t>(*limit));
    }

    JSONValue::Object result;
    // Counts the scripts returned after the limit, not all that passed the filters.
    result.emplace("count", static_cast<std::int64_t>(selected.size()));
    result.emplace("scripts",
                   ScriptViews::scriptSummariesJSON(selected, ScriptViews::folderNameMap(library)));
    return ToolOutcome::fromResult(JSONValue(std::move(result)));
}

ToolOutcome MorvaneMCPHandler::toolSearchScripts(const JSONValue::Object& arguments) const {
    const std::string* rawQuery = ToolArguments::text(arguments, "query");
    const std::string_view query = rawQuery != nullptr ? Unicode::trimmed(*rawQuery) : std::string_view();
    // A missing query and one of blanks alone get the same error, raised before the library is
    // loaded.
    if (query.empty()) {
        throw MCPToolError("Missing required parameter: query");
    }
    const PersistedLibrary library = loadLibrary();
    const bool includeTrashed = ToolArguments::flag(arguments, "include_trashed");

    ScriptList matches;
    for (const ScriptDocument& script : library.scripts) {
        // The trash test comes first, so the text of a skipped script is not searched. One hit in
        // the title or the body is enough, and a script with both is still added once.
        if ((includeTrashed || !script.isTrashed()) &&
            (Unicode::localizedCaseInsensitiveContains(script.title, query) ||
             Unicode::localizedCaseInsensitiveContains(script.body, query))) {
            matches.push_back(&script);
        }
    }
    // Pinned scripts get no precedence in search results, unlike in toolListScripts.
    sortByUpdateLatestFirst(matches);

    JSONValue::Object result;
    // Returns the trimmed query, which is the text that was really searched for.
    result.emplace("query", query);
    result.emplace("count", static_cast<std::int64_t>(matches.size()));
    result.emplace("scripts", ScriptViews::scriptSummariesJSON(matches, ScriptViews::folderNameMap(library)));
    return ToolOutcome::fromResult(JSONValue(std::move(result)));
}

ToolOutcome MorvaneMCPHandler::toolGetScript(const JSONValue::Object& arguments) const {
    const PersistedLibrary library = loadLibrary();
    // The final true admits scripts in Recently Deleted, so they can be read without being
    // restored first.
    const ScriptDocument script = resolveScript(arguments, library, true);
    return ToolOutcome::fromResult(
        ScriptViews::scriptDetailJSON(script, ScriptViews::folderNameMap(library), repository_));
}

ToolOutcome MorvaneMCPHandler::toolAnalyzeScript(const JSONValue::Object& arguments) const {
    const std::optional<std::int64_t> requestedPace = ToolArguments::targetWPM(arguments);

    // Draft text is analysed as given; the library is not read and no script is looked up.
    std::optional<ScriptDocument> script;
    const std::string* draft = ToolArguments::text(arguments, "text");
    if (draft == nullptr) {
        // The library is a temporary that ends with this statement. That works because
        // resolveScript returns a copy of the script, not a reference into the library.
        script.emplace(resolveScript(arguments, loadLibrary(), true));
    }
    // A view into the arguments or into the script held above, so that script must stay in place
    // while the text is in use.
    const std::string_view text =
        draft != nullptr ? std::string_view(*draft) : std::string_view(script->body);
    // The requested pace wins, then the script's own, then the default for a draft. Clamping comes
    // last, so a pace stored in a script is also brought into range before it is used as a
    // divisor.
    const std::int64_t pace = ToolArguments::clampedWPM(
        requestedPace.value_or(script ? script->targetWPM : ToolArguments::defaultWPM));
    const ParsedScript parse = ScriptParser::parse(text);

    JSONValue::Object result;
    result.emplace("spoken_word_count", parse.spokenWordCount);
    result.emplace("stage_cue_count", parse.stageCueCount);
    result.emplace("section_count", static_cast<std::int64_t>(parse.cues.size()));
    result.emplace("target_wpm", pace);
    result.emplace("estimated_duration_seconds", estimatedSeconds(parse.spokenWordCount, pace));
    result.emplace("estimated_duration_formatted", parse.formattedDuration(pace));
    result.emplace("sections", ScriptViews::sectionsJSON(parse.cues));
    // A draft has no title or id, so both members are left out rather than sent empty.
    if (script) {
        result.emplace("title", script->displayTitle());
        result.emplace("script_id", script->id.uuidString());
    }
    return ToolOutcome::fromResult(JSONValue(std::move(result)));
}

ToolOutcome MorvaneMCPHandler::toolListFolders() const {
    const PersistedLibrary library = loadLibrary();

    std::unordered_map<UUID, std::int64_t> activeScriptsPerFolder;
    std::int64_t unfiled = 0;
    std::int64_t trashed = 0;
    for (const ScriptDocument& script : library.scripts) {
        // Tested before the folder, so each script falls into exactly one group. With two scripts
        // in a folder, one of them trashed, that folder counts 1 and the trashed total grows by 1.
        if (script.isTrashed()) {
            ++trashed;
        } else if (script.folderID) {
            ++activeScriptsPerFolder[*script.folderID];
        } else {
            ++unfiled;
        }
    }

    // Pointers are sorted because the loaded library is const; this also avoids copying the
    // folders.
    std::vector<const ScriptFolder*> folders;
    folders.reserve(library.folders.size());
    for (const ScriptFolder& folder : library.folders) {
        folders.push_back(&folder);
    }
    std::stable_sort(folders.begin(), folders.end(), [](const ScriptFolder* a, const ScriptFolder* b) {
        if (a->sortOrder != b->sortOrder) {
            return a->sortOrder < b->sortOrder;
        }
        // The name decides only between folders with the same sort order. If the names compare
        // equal too, the stable sort keeps library order.
        return Unicode::localizedCaseInsensitiveCompare(a->name, b->name) < 0;
    });

    JSONValue::Array folderObjects;
    folderObjects.reserve(folders.size());
    for (const ScriptFolder* folder : folders) {
        // A folder without active scripts has no entry in the map, so a failed lookup means a
        // count of 0.
        auto count = activeScriptsPerFolder.find(folder->id);
        folderObjects.push_back(JSONValue::object({
            {"id", folder->id.uuidString()},
            {"name", folder->name},
            {"symbol", folder->symbol},
            {"accent_hex", folder->accentHex},
            {"sort_order", folder->sortOrder},
            {"script_count", count != activeScriptsPerFolder.end() ? count->second : 0},
        }));
    }

    JSONValue::Object result;
    result.emplace("count", static_cast<std::int64_t>(folders.size()));
    result.emplace("unfiled_script_count", unfiled);
    result.emplace("trashed_script_count", trashed);
    result.emplace("folders", JSONValue(std::move(folderObjects)));
    return ToolOutcome::fromResult(JSONValue(std::move(result)));
}

} // namespace morvane
