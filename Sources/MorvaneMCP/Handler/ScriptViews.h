#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/ScriptCueMarker.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"

#include <string>
#include <unordered_map>
#include <vector>

// The JSON views of a script that every tool and resource showing one builds. They keep no state,
// take no lock and may run on any thread.
namespace morvane::ScriptViews {

// Folder id -> folder name, one entry per folder id (the first folder wins on a duplicate).
using FolderNameMap = std::unordered_map<UUID, std::string>;
FolderNameMap folderNameMap(const PersistedLibrary& library);

// The summary object of a script (as list_scripts, search_scripts and "morvane://scripts"
// show it) and its detail object (get_script and the write tools).
JSONValue scriptSummaryJSON(const ScriptDocument& script, const FolderNameMap& folderNames);
// The summaries of `scripts` as one array, in their order; long lists are summarised on
// several threads, since each summary parses its script's body.
JSONValue scriptSummariesJSON(const std::vector<const ScriptDocument*>& scripts,
                              const FolderNameMap& folderNames);
// The detail object; its "markdown_mirror_path" is the script's mirror in `repository` (computed,
// not looked up).
JSONValue scriptDetailJSON(const ScriptDocument& script, const FolderNameMap& folderNames,
                           const ScriptLibraryRepository& repository);
// One {"title", "level", "word_index", "line_number"} object per section cue, in order.
JSONValue sectionsJSON(const std::vector<ScriptCueMarker>& cues);

} // namespace morvane::ScriptViews
