#pragma once

#include "MorvaneCore/Models/ScriptCueMarker.h"
#include "MorvaneCore/ScriptText/ScriptBlock.h"
#include "MorvaneCore/ScriptText/ScriptTextRun.h"
#include "MorvaneCore/ScriptText/UTF16Range.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// The result of ScriptParser::parse. Invariants: plainSpokenWords and wordSourceRanges have
// exactly spokenWordCount entries, entry k of each belonging to the word run with index k; the
// ranges lie inside the text and increase; the cues' wordIndex never decreases along the list.
struct ParsedScript {
    std::vector<ScriptBlock> blocks;           // headings and paragraphs in text order
    std::vector<ScriptCueMarker> cues;         // the headings, the same markers as the cueHeader blocks
    std::int64_t spokenWordCount = 0;          // word runs in the whole script
    std::int64_t stageCueCount = 0;            // stage-cue runs in the whole script
    std::vector<std::string> plainSpokenWords; // the text of every word run, in index order
    std::vector<UTF16Range> wordSourceRanges;  // the range of every word run, in index order

    // Seconds to read the spoken words at `wordsPerMinute`; a pace below 60 counts as 60.
    double estimatedDuration(std::int64_t wordsPerMinute) const noexcept;
    // The estimate rounded to whole seconds (halves away from zero) as "m:ss", e.g. "1:23".
    std::string formattedDuration(std::int64_t wordsPerMinute) const;
    // The position in `cues` of the section holding spoken word `wordIndex`: the last cue whose
    // wordIndex is not greater than it, 0 when the word precedes every cue, absent without cues.
    std::optional<std::size_t> cueIndex(std::int64_t wordIndex) const noexcept;

    friend bool operator==(const ParsedScript& a, const ParsedScript& b);
};

} // namespace morvane
