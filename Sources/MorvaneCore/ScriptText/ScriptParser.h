#pragma once

#include "MorvaneCore/ScriptText/ParsedScript.h"

#include <array>
#include <cstdint>
#include <string_view>

// The script format is a small, forgiving subset of Markdown made for reading aloud: "#" headings
// mark sections, bracketed text and a fixed list of parenthesized words are stage directions that
// are not spoken, "**" or "__" pairs and single asterisks around a word mark vocal emphasis, and
// horizontal rules are ignored. Positions are UTF-16 offsets into the whole text. Nothing here
// fails on odd input and nothing keeps state; every function may run on any thread.
namespace morvane::ScriptParser {

// The parenthesized directions that count as stage cues, lower case; "(Pause)" matches "pause".
inline constexpr std::array<std::string_view, 17> parentheticalStageCues{
    "pause",          "beat",          "smile",      "breathe", "breath",  "slow",
    "slow down",      "sigh",          "laugh",      "chuckle", "whisper", "nod",
    "look at camera", "advance slide", "next slide", "cut",     "b-roll",
};

// Parses the whole text; the cue markers get fresh random ids on every call.
ParsedScript parse(std::string_view text);

// The counts of parse(text) without building its blocks, words or ids.
struct Counts {
    std::int64_t spokenWordCount = 0;
    std::int64_t stageCueCount = 0;
    std::int64_t sectionCount = 0; // the number of cues

    friend bool operator==(const Counts&, const Counts&) = default;
};
Counts count(std::string_view text);

} // namespace morvane::ScriptParser
