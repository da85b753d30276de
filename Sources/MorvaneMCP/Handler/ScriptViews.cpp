/*
 * Turns scripts, folders and section cues into the JSON objects that clients receive. Summary and
 * detail share one set of keys, written by the same helper, so the two cannot drift apart. They
 * differ in cost: a summary only counts words, cues and sections, while the detail parses the
 * whole body to list its sections. Callers first build a folder-name map from the library and pass
 * it in, which spares a search through the folders for each script.
 */
#include "MorvaneMCP/Handler/ScriptViews.h"

#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Platform/detail/ParallelMap.h"
#include "MorvaneCore/ScriptText/ParsedScript.h"
#include "MorvaneCore/ScriptText/ScriptParser.h"

#include <cstddef>
#include <utility>

namespace morvane::ScriptViews {

namespace {

// The keys shared by the summary and the detail object: "id", "title", flags, pace, counts, dates
// and the two folder keys.
void addCommonKeys(JSONValue::Object& object, const ScriptDocument& script, const FolderNameMap& folderNames,
                   const ParsedScript& parse) {
    object.emplace("id", script.id.uuidString());
    object.emplace("title", script.displayTitle());
    object.emplace("is_pinned", script.isPinned);
    object.emplace("is_trashed", script.isTrashed());
    object.emplace("target_wpm", script.targetWPM);
    object.emplace("spoken_word_count", parse.spokenWordCount);
    object.emplace("estimated_duration", parse.formattedDuration(script.targetWPM));
    object.emplace("stage_cue_count", parse.stageCueCount);
    object.emplace("created_at", ISO8601::format(script.createdAt));
    object.emplace("updated_at", ISO8601::format(script.updatedAt));
    // Three outcomes: an unfiled script has null for both keys, a known folder gives its id and
    // name, and an id missing from the map gives "folder_id" without "folder_name".
    if (!script.folderID) {
        object.emplace("folder_id", nullptr);
        object.emplace("folder_name", nullptr);
        return;
    }
    object.emplace("folder_id", script.folderID->uuidString());
    if (auto name = folderNames.find(*script.folderID); name != folderNames.end()) {
        object.emplace("folder_name", name->second);
    }
}

} // namespace

FolderNameMap folderNameMap(const PersistedLibrary& library) {
    FolderNameMap names;
    names.reserve(library.folders.size());
    for (const ScriptFolder& folder : library.folders) {
        names.emplace(folder.id, folder.name); // keeps the first folder of an id
    }
    return names;
}

JSONValue scriptSummaryJSON(const ScriptDocument& script, const FolderNameMap& folderNames) {
    // A summary needs only the counts, not the parse's blocks and words.
    const ScriptParser::Counts counts = ScriptParser::count(script.body);
    // Only the two counts are filled in; the other fields keep their defaults. A key added to
    // addCommonKeys must therefore not read anything else from the parse, or summaries would show
    // wrong values.
    ParsedScript parse;
    parse.spokenWordCount = counts.spokenWordCount;
    parse.stageCueCount = counts.stageCueCount;

    JSONValue::Object object;
    addCommonKeys(object, script, folderNames, parse);
    object.emplace("section_count", counts.sectionCount);
    object.emplace("preview", script.previewSnippet());
    return JSONValue(std::move(object));
}

JSONValue scriptSummariesJSON(const std::vector<const ScriptDocument*>& scripts,
                              const FolderNameMap& folderNames) {
    // Each pointer must be non-null and stay valid until the call returns. The calls share only
    // data that they read.
    return JSONValue(parallelMap<JSONValue>(
        scripts.size(), [&](std::size_t index) { return scriptSummaryJSON(*scripts[index], folderNames); }));
}

JSONValue scriptDetailJSON(const ScriptDocument& script, const FolderNameMap& folderNames,
                           const ScriptLibraryRepository& repository) {
    // Unlike a summary, the detail needs the cues themselves, not just their number.
    const ParsedScript parse = ScriptParser::parse(script.body);

    JSONValue::Object object;
    addCommonKeys(object, script, folderNames, parse);
    // The stored title, next to "title", which holds what displayTitle() returns.
    object.emplace("raw_title", script.title);
    object.emplace("body", script.body);
    object.emplace("sections", sectionsJSON(parse.cues));
    // For a script in Recently Deleted the key is left out, not set to null.
    if (!script.isTrashed()) {
        object.emplace("markdown_mirror_path", repository.mirrorFileURL(script).string());
    }
    return JSONValue(std::move(object));
}

JSONValue sectionsJSON(const std::vector<ScriptCueMarker>& cues) {
    // A script without cues gives an empty array.
    JSONValue::Array sections;
    sections.reserve(cues.size());
    for (const ScriptCueMarker& cue : cues) {
        sections.push_back(JSONValue::object({
            {"title", cue.title},
            {"level", cue.level},
            {"word_index", cue.wordIndex},
            {"line_number", cue.lineNumber},
        }));
    }
    return JSONValue(std::move(sections));
}

} // namespace morvane::ScriptViews
