// The script parser never fails, its counting shortcut agrees with the full parse, and every word
// it reports has a source range inside the text.
#include "FuzzSupport.h"
#include "MorvaneCore/ScriptText/ScriptParser.h"
#include "MorvaneCore/Text/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Parses the same bytes twice, in full and by counting, and compares the two results. The bytes go
// in unchecked, so malformed UTF-8 and empty input reach the parser too. No exception is caught
// here: one thrown by either call ends the run as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedScript parsed = ScriptParser::parse(text);
    const ScriptParser::Counts counts = ScriptParser::count(text);
    // The section count is held against the number of cues; size() is unsigned, hence the cast
    // inside the braces.
    const ScriptParser::Counts fromParse{parsed.spokenWordCount, parsed.stageCueCount,
                                         static_cast<std::int64_t>(parsed.cues.size())};
    if (!(counts == fromParse)) {
        fuzz::fail(
            "ScriptParserFuzzer", "count disagrees with parse",
            "count: " + std::to_string(counts.spokenWordCount) + " words, " +
                std::to_string(counts.stageCueCount) + " cues, " + std::to_string(counts.sectionCount) +
                " sections; parse: " + std::to_string(fromParse.spokenWordCount) + ", " +
                std::to_string(fromParse.stageCueCount) + ", " + std::to_string(fromParse.sectionCount));
    }
    // A negative count would become a huge size in the cast and fail here as well. Past this check
    // there is exactly one range per word.
    if (parsed.plainSpokenWords.size() != static_cast<std::size_t>(parsed.spokenWordCount) ||
        parsed.wordSourceRanges.size() != parsed.plainSpokenWords.size()) {
        fuzz::fail("ScriptParserFuzzer", "the word lists and the word count differ");
    }
    // Ranges lie inside the text and follow each other in order.
    const std::int64_t limit = static_cast<std::int64_t>(Unicode::utf16Length(text));
    // Starting at 0 makes the first comparison refuse a negative lower bound.
    std::int64_t previousEnd = 0;
    for (const UTF16Range& range : parsed.wordSourceRanges) {
        // Offsets count UTF-16 units, not bytes: "é" is two bytes but one unit. Upper bounds are
        // exclusive, so with a limit of 9, 5..<9 may follow 0..<5, while 4..<9 overlaps and fails.
        if (range.lowerBound < previousEnd || range.length() < 0 || range.upperBound > limit) {
            fuzz::fail("ScriptParserFuzzer", "a word range lies outside the text or out of order",
                       std::to_string(range.lowerBound) + "..<" + std::to_string(range.upperBound));
        }
        previousEnd = range.upperBound;
    }
    return 0;
}
