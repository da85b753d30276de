/*
 * Checks the script parser in two ways: a parse is turned into short strings that tables of cases
 * compare whole, and its word order, numbering and UTF-16 ranges are recomputed from the source
 * text. The describe overloads build on one another, from run to block to parse, and leave marker
 * ids out because those differ between parses. expectBlocks sends a table through both checks, so
 * a case that prints no ranges still has them verified. Later tests cover cue lookup by word,
 * durations, identity and JSON. At the end a seeded corpus and malformed bytes go through the same
 * invariants, and ScriptParser::count is held against the full parse.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/ScriptText/ScriptParser.h"
#include "MorvaneCore/Text/Unicode.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Compact, readable forms of the parse, so that tables can state whole results.
//   W(text #index lo-hi)  word; W*(...) emphasized      S'text'  white space
//   P(text) / P*(text)    punctuation                   C(text)  stage cue
std::string describe(const ScriptTextRun& run, bool withRanges) {
    if (const auto* word = run.wordValue()) {
        std::string out = word->isEmphasized ? "W*(" : "W(";
        out += word->text + " #" + std::to_string(word->index);
        // Ranges appear on words alone; the other kinds of run print the same with or without
        // them.
        if (withRanges) {
            out += " " + std::to_string(word->utf16Range.lowerBound) + "-" +
                   std::to_string(word->utf16Range.upperBound);
        }
        return out + ")";
    }
    if (const auto* space = run.whitespaceValue()) {
        return "S'" + space->text + "'";
    }
    if (const auto* punctuation = run.punctuationValue()) {
        return (punctuation->isEmphasized ? "P*(" : "P(") + punctuation->text + ")";
    }
    // The stage cue is what remains once the three other kinds are ruled out, and its pointer is
    // used unchecked. A new kind of run therefore needs its own branch above this line.
    return "C(" + run.stageCueValue()->text + ")";
}

std::string describe(const ScriptBlock& block, bool withRanges) {
    if (const auto* header = block.cueHeaderValue()) {
        const ScriptCueMarker& marker = header->marker;
        return "H" + std::to_string(marker.level) + " '" + marker.title + "' @" +
               std::to_string(marker.characterOffset) + " w" + std::to_string(marker.wordIndex) + " L" +
               std::to_string(marker.lineNumber);
    }
    const auto& paragraph = *block.paragraphValue();
    // Printing the block's id puts the paragraph number into the expected strings, so a table also
    // fails when numbering shifts.
    std::string out = block.id() + " w" + std::to_string(paragraph.firstWordIndex) + "-" +
                      std::to_string(paragraph.lastWordIndex) + ":";
    for (const ScriptTextRun& run : paragraph.runs) {
        out += " " + describe(run, withRanges);
    }
    return out;
}

std::vector<std::string> describe(const ParsedScript& parsed, bool withRanges) {
    std::vector<std::string> out;
    for (const ScriptBlock& block : parsed.blocks) {
        out.push_back(describe(block, withRanges));
    }
    return out;
}

// The text as UTF-16, to check reported ranges against the text itself.
std::u16string utf16(std::string_view text) {
    std::u16string out;
    // The loop has no increment of its own: decodeNext moves index past the bytes it has read.
    for (std::size_t index = 0; index < text.size();) {
        const char32_t codePoint = Unicode::decodeNext(text, index);
        if (codePoint >= 0x10000) {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset and adds the high
            // surrogate base in one step. For U+1F600 the shift gives 0x7D and the sum 0xD83D; the
            // low ten bits are 0x200, which makes the second unit 0xDE00.
            out.push_back(static_cast<char16_t>(0xD7C0 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return out;
}

// Everything the parse promises about its own shape, checked against the text.
void expectInvariants(std::string_view text, const ParsedScript& parsed) {
    const std::u16string units = utf16(text);
    // Both sizes are asserted before the loop, which indexes these vectors by word number. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(parsed.plainSpokenWords.size(), static_cast<std::size_t>(parsed.spokenWordCount));
    ASSERT_EQ(parsed.wordSourceRanges.size(), static_cast<std::size_t>(parsed.spokenWordCount));
    std::int64_t nextWord = 0;
    std::int64_t stageCues = 0;
    std::int64_t previousEnd = 0;
    std::int64_t nextParagraph = 0;
    std::size_t nextCue = 0;
    for (const ScriptBlock& block : parsed.blocks) {
        // Headings must appear among the blocks in the same order as in parsed.cues, and a
        // heading's word index is the number of words before it, which is also the index of the
        // next word to come.
        if (const auto* header = block.cueHeaderValue()) {
            ASSERT_LT(nextCue, parsed.cues.size());
            EXPECT_EQ(header->marker, parsed.cues[nextCue]);
            EXPECT_EQ(header->marker.wordIndex, nextWord);
            ++nextCue;
            continue;
        }
        const auto& paragraph = *block.paragraphValue();
        // Only paragraphs advance this counter, so a heading between two paragraphs leaves no gap
        // in their numbers.
        EXPECT_EQ(paragraph.id, nextParagraph++);
        // A line whose marks are all dropped must yield no block at all, rather than a paragraph
        // without runs.
        EXPECT_FALSE(paragraph.runs.empty());
        EXPECT_EQ(paragraph.firstWordIndex, nextWord);
        for (const ScriptTextRun& run : paragraph.runs) {
            if (run.stageCueValue() != nullptr) {
                ++stageCues;
            }
            const auto* word = run.wordValue();
            if (word == nullptr) {
                continue;
            }
            // Word numbers run on through the whole script without restarting at a paragraph. This
            // is an ASSERT because nextWord is used as a vector index below.
            ASSERT_EQ(word->index, nextWord);
            const UTF16Range range = word->utf16Range;
            // Ranges ascend and never overlap, though one may begin exactly where the last ended.
            // previousEnd is kept across paragraphs, so the order holds for the whole text.
            EXPECT_GE(range.lowerBound, previousEnd);
            EXPECT_LT(range.lowerBound, range.upperBound);
            // Checked before the slice below, since substr throws when its start lies past the end
            // of the string.
            ASSERT_LE(range.upperBound, static_cast<std::int64_t>(units.size()));
            // The slice must equal the word exactly, so emphasis marks, code marks and brackets
            // that were dropped may not be counted in the range. Both sides are compared as UTF-16
            // because the range counts units, not bytes.
            EXPECT_EQ(units.substr(range.lowerBound, range.length()), utf16(word->text)) << word->text;
            EXPECT_EQ(parsed.plainSpokenWords[nextWord], word->text);
            EXPECT_EQ(parsed.wordSourceRanges[nextWord], range);
            previousEnd = range.upperBound;
            ++nextWord;
        }
        // In a paragraph without words nextWord - 1 falls below the first index, and the maximum
        // brings it back. After "one two", the line "— ..." has first index 2 and nextWord - 1 is
        // 1, so both ends report 2.
        EXPECT_EQ(paragraph.lastWordIndex, std::max(paragraph.firstWordIndex, nextWord - 1));
    }
    // Catches a cue that is listed in parsed.cues but has no heading block; the loop alone would
    // miss it.
    EXPECT_EQ(nextCue, parsed.cues.size());
    EXPECT_EQ(nextWord, parsed.spokenWordCount);
    EXPECT_EQ(stageCues, parsed.stageCueCount);
}

struct Case {
    const char* name;
    std::string text;
    // The expected describe strings, one per block in script order; an empty list means that the
    // text yields no blocks.
    std::vector<std::string> blocks;
};

void expectBlocks(const std::vector<Case>& cases, bool withRanges) {
    for (const Case& c : cases) {
        // Names the row in failure messages, which would otherwise show only the shared line of
        // this loop.
        SCOPED_TRACE(c.name);
        const ParsedScript parsed = ScriptParser::parse(c.text);
        EXPECT_EQ(describe(parsed, withRanges), c.blocks);
        expectInvariants(c.text, parsed);
    }
}

TEST(ScriptParserTests, EmptyAndBlankTextsGiveNothing) {
    // Blank goes beyond ASCII here: no-break space, ideographic space and line separator leave no
    // white space run behind either.
    for (const std::string text : {"", "\n", "\n\n\n", "  \t \r\n \r\n", "\u00A0\u3000\u2028"}) {
        SCOPED_TRACE(text);
        const ParsedScript parsed = ScriptParser::parse(text);
        EXPECT_TRUE(parsed.blocks.empty());
        EXPECT_TRUE(parsed.cues.empty());
        EXPECT_EQ(parsed.spokenWordCount, 0);
        EXPECT_EQ(parsed.stageCueCount, 0);
        EXPECT_EQ(ScriptParser::count(text), ScriptParser::Counts{});
    }
}

TEST(ScriptParserTests, OffsetsLineNumbersAndWordIndices) {
    // Offsets are UTF-16 units from the start of the whole text. "# Intro" and its line feed take
    // 8 units, so "Hello" starts at 8, or at 9 after a carriage return and line feed. A heading's
    // offset is that of its line, not of its first mark: "  ## Two" reports 9 although its marks
    // begin at 11. In the surrogate case the waving hand and its skin tone take two units each,
    // and the space after them puts "cafe" at 5.
    expectBlocks(
        {
            {"heading then paragraph",
             "# Intro\nHello world",
             {"H1 'Intro' @0 w0 L1", "para-0 w0-1: W(Hello #0 8-13) S' ' W(world #1 14-19)"}},
            {"carriage returns count",
             "# Intro\r\nHello world\r\n",
             {"H1 'Intro' @0 w0 L1", "para-0 w0-1: W(Hello #0 9-14) S' ' W(world #1 15-20)"}},
            {"blank lines and rules keep their line numbers and offsets",
             "One\n\n---\n  ## Two\nthree",
             {"para-0 w0-0: W(One #0 0-3)", "H2 'Two' @9 w1 L4", "para-1 w1-1: W(three #1 18-23)"}},
            {"a paragraph without words reports the next word's index",
             "one two\n— ...\nthree",
             {"para-0 w0-1: W(one #0 0-3) S' ' W(two #1 4-7)", "para-1 w2-2: P(—) S' ' P(...)",
              "para-2 w2-2: W(three #2 14-19)"}},
            {"surrogate pairs count two units, combining marks one",
             "👋🏽 cafe\u0301 日本\n😀x",
             {"para-0 w0-1: P(👋🏽) S' ' W(cafe\u0301 #0 5-10) S' ' W(日本 #1 11-13)",
              "para-1 w2-2: W(😀x #2 14-17)"}},
            {"a line of dropped runs takes no paragraph number",
             "[]``\n**\nword",
             {"para-0 w0-0: W(word #0 8-12)"}},
            {"emphasized inner word excludes the asterisks",
             "say *soft* now",
             {"para-0 w0-2: W(say #0 0-3) S' ' W*(soft #1 5-9) S' ' W(now #2 11-14)"}},
            {"quote marker and the white space after it are dropped",
             "  >   Quoted line",
             {"para-0 w0-1: W(Quoted #0 6-12) S' ' W(line #1 13-17)"}},
        },
        true);
}

TEST(ScriptParserTests, Headings) {
    // A heading needs one to six marks, then a space (a tab will not do), then a title that is not
    // empty. A single "#" after a space is taken off the end repeatedly, so "Six # #" becomes
    // "Six", while the "##" in "Part two ##" and the "#" in "C#" stay. If nothing is left, as in
    // "# #", the line is an ordinary paragraph with its marks as punctuation.
    expectBlocks(
        {
            {"levels and closing marks",
             "  ## Part two ##\n## Part two #\n###### Six # #\n# C#",
             {"H2 'Part two ##' @0 w0 L1", "H2 'Part two' @17 w0 L2", "H6 'Six' @31 w0 L3",
              "H1 'C#' @46 w0 L4"}},
            {"no space after the marks", "##Part", {"para-0 w0-0: W(##Part #0)"}},
            {"tab after the marks", "#\tTab", {"para-0 w0-0: P(#) S'\t' W(Tab #0)"}},
            {"seven marks", "####### Seven", {"para-0 w0-0: P(#######) S' ' W(Seven #0)"}},
            {"only marks", "#\n###", {"para-0 w0-0: P(#)", "para-1 w0-0: P(###)"}},
            {"title of closing marks only",
             "# #\n## # #",
             {"para-0 w0-0: P(#) S' ' P(#)", "para-1 w0-0: P(##) S' ' P(#) S' ' P(#)"}},
            {"title keeps inner white space and is trimmed",
             "#   Big   idea \t",
             {"H1 'Big   idea' @0 w0 L1"}},
            {"word index of a later heading",
             "one two three four five six\nseven eight nine ten eleven twelve\n# Later",
             {"para-0 w0-5: W(one #0) S' ' W(two #1) S' ' W(three #2) S' ' W(four #3) S' ' W(five #4) S' ' "
              "W(six #5)",
              "para-1 w6-11: W(seven #6) S' ' W(eight #7) S' ' W(nine #8) S' ' W(ten #9) S' ' W(eleven #10) "
              "S' ' "
              "W(twelve #11)",
              "H1 'Later' @63 w12 L3"}},
            // "#" followed by U+FE0F U+20E3 is the keycap emoji, one character that is no "#"; its marks
            // (general category M) make it a word.
            {"keycap emoji is no mark",
             "#\uFE0F\u20E3 Title",
             {"para-0 w0-1: W(#\uFE0F\u20E3 #0) S' ' W(Title #1)"}},
            {"a space joined by a mark is no space",
             "# \u0301Title",
             {"para-0 w0-0: P(#) S' \u0301' W(Title #0)"}},
        },
        false);
}

TEST(ScriptParserTests, HorizontalRules) {
    // A rule repeats one kind of mark, with white space allowed around the marks, including tabs
    // and no-break spaces. The second case expects two blocks from three lines: "__" is too short
    // for a rule, but is dropped as an emphasis mark and leaves nothing to show.
    expectBlocks(
        {
            {"rules are skipped", "---\n* * *\n___\n - - - \n*\t*\u00A0*", {}},
            {"too short or mixed", "--\n-*-\n__", {"para-0 w0-0: P(--)", "para-1 w0-0: P(-*-)"}},
            {"a mark joined by a combining mark breaks the rule",
             "--\u0301-",
             {"para-0 w0-0: W(--\u0301- #0)"}},
        },
        false);
}

TEST(ScriptParserTests, StageCuesAndBrackets) {
    // Square brackets make a cue of whatever text they hold, while parentheses do so only for
    // certain phrases, matched without regard to case but reported as written. A bracket also
    // splits a word, as in "go[wave]on", whereas "well(pause)" stays whole. In "[a [b] c]" the
    // second opener spoils the first, which becomes punctuation; "b" is then the cue and "c]" a
    // word. Empty brackets vanish, but the white space on both sides of them is kept.
    expectBlocks(
        {
            {"brackets and listed parentheses",
             "Hi [smile] there (pause) now",
             {"para-0 w0-2: W(Hi #0) S' ' C(smile) S' ' W(there #1) S' ' C(pause) S' ' W(now #2)"}},
            {"parenthetical in written case, trimmed",
             "( Pause )\t(LOOK AT CAMERA)",
             {"para-0 w0-0: C(Pause) S'\t' C(LOOK AT CAMERA)"}},
            {"unlisted parenthetical is a word",
             "(laughs) (b-roll)",
             {"para-0 w0-0: W((laughs) #0) S' ' C(b-roll)"}},
            {"no token starts inside a word", "well(pause)", {"para-0 w0-0: W(well(pause) #0)"}},
            {"empty parentheses are text", "() (  )", {"para-0 w0-0: P(()) S' ' P(() S'  ' P())"}},
            {"empty brackets give nothing", "[ ] x []", {"para-0 w0-0: S' ' W(x #0) S' '"}},
            {"unclosed bracket", "[unclosed", {"para-0 w0-0: P([) W(unclosed #0)"}},
            {"nested bracket", "[a [b] c]", {"para-0 w0-1: P([) W(a #0) S' ' C(b) S' ' W(c] #1)"}},
            {"bracket inside a token ends it", "go[wave]on", {"para-0 w0-1: W(go #0) C(wave) W(on #1)"}},
            {"bracket keeps emphasis", "**[open", {"para-0 w0-0: P*([) W*(open #0)"}},
            {"cue text keeps inner spacing", "[ slow  down ]", {"para-0 w0-0: C(slow  down)"}},
            // U+212A KELVIN SIGN lower-cases to "k".
            {"non-ASCII lower-casing", "(LOO\u212A AT CAMERA)", {"para-0 w0-0: C(LOO\u212A AT CAMERA)"}},
            {"no-break space trims", "(\u00A0nod\u00A0)", {"para-0 w0-0: C(nod)"}},
            {"many unmatched openers",
             "((((( [[[[ x",
             {"para-0 w0-0: P(((((() S' ' P([) P([) P([) P([) S' ' W(x #0)"}},
        },
        false);
}

TEST(ScriptParserTests, EmphasisAndCodeMarks) {
    // Double marks switch emphasis on and off and are dropped wherever they stand, even inside a
    // word, but the state ends with the line. Single asterisks work differently: they must enclose
    // one whole token with a letter or digit in it, so "*-*" and "*...*" stay punctuation with
    // their asterisks. Single underscores never emphasize, and "_x_" keeps them as part of the
    // word.
    expectBlocks(
        {
            {"bold pair", "**Bold** plain", {"para-0 w0-1: W*(Bold #0) S' ' W(plain #1)"}},
            {"underscore pair inside a word", "__init__", {"para-0 w0-0: W*(init #0)"}},
            {"unclosed pair lasts to the end of its line only",
             "**loud and\nquiet",
             {"para-0 w0-1: W*(loud #0) S' ' W*(and #1)", "para-1 w2-2: W(quiet #2)"}},
            {"single marks", "* *-* *a _x_", {"para-0 w0-1: P(*) S' ' P(*-*) S' ' W(*a #0) S' ' W(_x_ #1)"}},
            {"emphasized star word inside a bold run",
             "**a *b* c**",
             {"para-0 w0-2: W*(a #0) S' ' W*(b #1) S' ' W*(c #2)"}},
            {"star word needs an alphanumeric inside", "*...* *é*", {"para-0 w0-0: P(*...*) S' ' W*(é #0)"}},
            {"code marks are dropped", "`code` here", {"para-0 w0-1: W(code #0) S' ' W(here #1)"}},
            // U+1FEF GREEK VARIA is canonically equivalent to the backtick.
            {"varia is a code mark", "\u1FEFcode\u1FEF", {"para-0 w0-0: W(code #0)"}},
            {"a combining mark makes another character", "*\u0301soft*", {"para-0 w0-0: W(*\u0301soft* #0)"}},
        },
        false);
}

TEST(ScriptParserTests, WordsAndPunctuation) {
    // A letter or digit anywhere makes the whole token a word, which is why "$5" counts. "&" and
    // "+" count as words without one, while dashes, dots and "?!" do not. A ">" is dropped as a
    // quote marker only at the start of a line with white space after it; later in the line it is
    // punctuation.
    expectBlocks(
        {
            {"symbols",
             "& + — ... 2024 $5 ?!",
             {"para-0 w0-3: W(& #0) S' ' W(+ #1) S' ' P(—) S' ' P(...) S' ' "
              "W(2024 #2) S' ' W($5 #3) S' ' P(?!)"}},
            {"quote marker needs white space after it",
             ">tight > loose",
             {"para-0 w0-1: W(>tight #0) S' ' P(>) S' ' "
              "W(loose #1)"}},
            {"leading white space is a run", "  indented", {"para-0 w0-0: S'  ' W(indented #0)"}},
            {"white space runs mix kinds",
             "a \t\u00A0\u3000b",
             {"para-0 w0-1: W(a #0) S' \t\u00A0\u3000' W(b #1)"}},
            {"lone combining mark is a word", "\u0301", {"para-0 w0-0: W(\u0301 #0)"}},
            {"letters outside ASCII",
             "שלום مرحبا 中文",
             {"para-0 w0-2: W(שלום #0) S' ' W(مرحبا #1) S' ' W(中文 #2)"}},
            {"inner carriage return is white space", "a\rb", {"para-0 w0-1: W(a #0) S'\r' W(b #1)"}},
            // U+0600 is a Prepend character: it draws the "[" after it into its own character.
            {"prepend joins the next mark", "a\u0600[smile]", {"para-0 w0-0: W(a\u0600[smile] #0)"}},
            {"symbol that is not a letter", "Ⓐ", {"para-0 w0-0: P(Ⓐ)"}},
        },
        false);
}

// Prose outside ASCII in two shapes: characters that never join a mark or white space, read as
// fast as ASCII, and, on the same kind of line, the few that do, which change the answer.
TEST(ScriptParserTests, MarksAndWhiteSpaceBesideTextOutsideASCII) {
    // Ranges are printed here because characters of different widths shift everything after them.
    // In the first case the opening token covers units 0 to 11 and the party emoji 12 to 14;
    // "[smile]" ends at 22, and the two asterisks after the next space put "naïve" at 25. The
    // asterisks around "café" stay in the word, since its token does not begin with one.
    expectBlocks(
        {
            {"punctuation and letters outside ASCII, marks beside them",
             "\u201cHi\u201d\u2014*caf\u00e9* \U0001F389 [smile] **na\u00efve** (pause)\u2026 d\u00e9j\u00e0",
             {"para-0 w0-2: W(\u201cHi\u201d\u2014*caf\u00e9* #0 0-11) S\' \' P(\U0001F389) S\' \' C(smile) "
              "S\' \' W*(na\u00efve #1 25-30) S\' \' C(pause) P(\u2026) S\' \' W(d\u00e9j\u00e0 #2 42-46)"}},
            {"emoji with modifier and joiners after letters",
             "a\U0001F44B\U0001F3FD b\U0001F468\u200D\U0001F469 c",
             {"para-0 w0-2: W(a\U0001F44B\U0001F3FD #0 0-5) S\' \' W(b\U0001F468\u200D\U0001F469 #1 6-12) "
              "S\' \' W(c #2 13-14)"}},
            {"combining mark after an asterisk",
             "\u201cx\u201d *\u0301soft*",
             {"para-0 w0-1: W(\u201cx\u201d #0 0-3) S\' \' W(*\u0301soft* #1 4-11)"}},
            {"combining mark after a space",
             "\u201cx\u201d \u0301y",
             {"para-0 w0-1: W(\u201cx\u201d #0 0-3) S\' \u0301\' W(y #1 5-6)"}},
            {"keycap after a number sign",
             "caf\u00e9 #\uFE0F\u20E3 [x\uFE0F] y",
             {"para-0 w0-2: W(caf\u00e9 #0 0-4) S\' \' W(#\uFE0F\u20E3 #1 5-8) S\' \' C(x\uFE0F) S\' \' W(y "
              "#2 14-15)"}},
            {"varia among quotes",
             "\u2019\u1FEFcode\u1FEF\u2019 z",
             {"para-0 w0-1: P(\u2019) W(code #0 2-6) P(\u2019) S\' \' W(z #1 9-10)"}},
            {"no-break space among quotes",
             "\u201ca\u00A0b\u201d",
             {"para-0 w0-1: W(\u201ca #0 0-2) S\'\u00A0\' W(b\u201d #1 3-5)"}},
            {"prepend before a bracket among quotes",
             "\u201ca\u0600[smile]\u201d",
             {"para-0 w0-0: W(\u201ca\u0600[smile]\u201d #0 0-11)"}},
        },
        true);
}

TEST(ScriptParserTests, CueIndex) {
    const ParsedScript parsed = ScriptParser::parse("intro words here\n# A\none two\n# B\n# C\nthree four");
    ASSERT_EQ(parsed.cues.size(), 3u);
    struct IndexCase {
        std::int64_t word;
        std::size_t cue;
    };
    // The lookup gives the last cue whose word index is not above the word, and the first cue for
    // anything earlier, negative numbers included. A starts at word 3, while B and C both start at
    // 5 because no words lie between them, so word 5 gives index 2, the later of the two.
    for (const IndexCase c :
         std::vector<IndexCase>{{-5, 0}, {0, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 2}, {99, 2}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parsed.cueIndex(c.word), std::optional<std::size_t>(c.cue));
    }
    // The only heading starts at word 2, after the last spoken word, yet word 1 still gets it. A
    // script has no cue index only when it has no headings.
    const ParsedScript late = ScriptParser::parse("one two\n# First");
    EXPECT_EQ(late.cueIndex(1), std::optional<std::size_t>(0));
    EXPECT_EQ(ScriptParser::parse("no headings").cueIndex(0), std::nullopt);
}

TEST(ScriptParserTests, Durations) {
    struct DurationCase {
        std::int64_t words;
        std::int64_t pace;
        double seconds;
        const char* formatted;
    };
    // A pace below 60 words a minute counts as 60, zero and negative values included: 290 words at
    // pace 0 take 290 seconds, and 30 words at 59 take exactly 30. The text form rounds to whole
    // seconds, so 200 words at 145 take about 82.76 seconds and read "1:23".
    for (const DurationCase c : std::vector<DurationCase>{
             {0, 145, 0, "0:00"},
             {145, 145, 60, "1:00"},
             {200, 145, 200.0 / 145 * 60, "1:23"},
             {290, 0, 290, "4:50"},
             {290, -30, 290, "4:50"},
             {30, 59, 30, "0:30"},
             {1, 120, 0.5, "0:01"},      // half a second rounds away from zero
             {7201, 60, 7201, "120:01"}, // minutes are not capped at 59
         }) {
        SCOPED_TRACE(std::to_string(c.words) + " at " + std::to_string(c.pace));
        // The word count is set by hand on an empty parse, so these figures depend on the count
        // and the pace and not on any parsing.
        ParsedScript parsed;
        parsed.spokenWordCount = c.words;
        EXPECT_DOUBLE_EQ(parsed.estimatedDuration(c.pace), c.seconds);
        EXPECT_EQ(parsed.formattedDuration(c.pace), c.formatted);
    }
}

TEST(ScriptParserTests, RepeatedParsesDifferOnlyInMarkerIds) {
    const std::string text = "# One\nsome *words* [smile]\n## Two\nmore";
    const ParsedScript first = ScriptParser::parse(text);
    const ParsedScript second = ScriptParser::parse(text);
    EXPECT_EQ(describe(first, true), describe(second, true));
    ASSERT_EQ(first.cues.size(), 2u);
    // Ids are new for each marker and each parse. Equality includes them, which makes two parses
    // of the same text unequal even though their descriptions match.
    EXPECT_NE(first.cues[0].id, second.cues[0].id);
    EXPECT_NE(first.cues[0].id, first.cues[1].id);
    EXPECT_NE(first, second);
    // A heading block takes its id from its marker and so changes with each parse, while paragraph
    // ids are plain numbers that stay the same. Blocks 0 and 2 are the headings, which makes block
    // 3 the second paragraph.
    EXPECT_EQ(first.blocks[0].id(), "cue-" + first.cues[0].id.uuidString());
    EXPECT_EQ(first.blocks[1].id(), "para-0");
    EXPECT_EQ(first.blocks[3].id(), "para-1");

    // Copying keeps the marker ids, so a copy equals its source where a second parse does not.
    ParsedScript copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_EQ(copy.blocks[1].hash(), first.blocks[1].hash());
}

TEST(ScriptParserTests, CueMarkerJSON) {
    const ScriptCueMarker marker = ScriptParser::parse("one\n\n### Déjà vu").cues.at(0);
    const JSONValue json = marker.toJSON();
    // The whole object is compared, so an extra or renamed key fails as surely as a wrong value.
    EXPECT_EQ(json, JSONValue::object({{"id", marker.id.uuidString()},
                                       {"title", "Déjà vu"},
                                       {"level", 3},
                                       {"characterOffset", 5},
                                       {"wordIndex", 1},
                                       {"lineNumber", 3}}));
    EXPECT_EQ(ScriptCueMarker::fromJSON(json), marker);
    for (const char* key : {"id", "title", "level", "characterOffset", "wordIndex", "lineNumber"}) {
        SCOPED_TRACE(key);
        // Starts from the complete object each time, so exactly one key is missing; none of the
        // six has a default.
        JSONValue missing = json;
        missing.objectValue()->erase(key);
        EXPECT_THROW(ScriptCueMarker::fromJSON(missing), JSONDecodingError);
    }
}

// A varied, reproducible corpus: every construct of the format, mixed with text outside ASCII.
std::vector<std::string> generatedScripts() {
    const std::vector<std::string> pieces = {
        "# Heading",
        "## Part two ##",
        "### Three # #",
        "####### Seven",
        "#NoSpace",
        "#\uFE0F\u20E3 Keycap",
        "---",
        "* * *",
        "___",
        "-*-",
        "> Quoted",
        ">tight",
        "[smile]",
        "[ ]",
        "[unclosed",
        "[a [b] c]",
        "(pause)",
        "(Slow Down)",
        "(laughs)",
        "well(beat)",
        "**Bold**",
        "__init__",
        "*soft*",
        "*-*",
        "**",
        "`code`",
        "&",
        "+",
        "—",
        "...",
        "2024",
        "$5",
        "👋🏽",
        "👨‍👩‍👧",
        "e\u0301",
        "\u0301",
        "中文字",
        "שלום",
        "مرحبا",
        "\u00A0",
        "\u3000",
        "\t",
        "  ",
        "word",
        "Hello,",
        "world.",
        "\u0600[x]",
        "(LOO\u212A AT CAMERA)",
        "\u1FEF",
        "*é*",
        "[中 文]",
    };
    // A fixed seed repeats the same scripts from run to run. The generator's sequence is set by
    // the C++ standard but the distributions' results are not, so another standard library may
    // build a different corpus; totals taken from it should be checked as lower bounds, not exact
    // numbers. Adding a draw or a piece changes the scripts as well.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> lineLength(0, 12);
    std::uniform_int_distribution<int> coin(0, 3);
    std::vector<std::string> scripts;
    for (int script = 0; script < 400; ++script) {
        std::string text;
        // Scripts cycle through lengths of 1 to 17 lines, and a line may draw no pieces, which
        // gives blank lines.
        const int lines = 1 + script % 17;
        for (int line = 0; line < lines; ++line) {
            const int length = lineLength(random);
            for (int i = 0; i < length; ++i) {
                // No space goes before the first piece, so headings, rules and quote markers can
                // land at the start of a line, where they take effect. Later pieces are glued to
                // the one before about a quarter of the time, which forms tokens such as
                // "word[smile]".
                if (i > 0 && coin(random) != 0) {
                    text += ' ';
                }
                text += pieces[pick(random)];
            }
            // Both line endings occur within one script, so offsets must allow for a break of one
            // unit or two.
            text += coin(random) == 0 ? "\r\n" : "\n";
        }
        scripts.push_back(std::move(text));
    }
    return scripts;
}

TEST(ScriptParserTests, GeneratedCorpusKeepsInvariantsAndCountsAgree) {
    std::int64_t totalWords = 0;
    std::int64_t totalCues = 0;
    std::int64_t totalSections = 0;
    for (const std::string& text : generatedScripts()) {
        // The trace holds the whole script, so a failure shows the input that caused it.
        SCOPED_TRACE(text);
        const ParsedScript parsed = ScriptParser::parse(text);
        expectInvariants(text, parsed);
        const ScriptParser::Counts counts = ScriptParser::count(text);
        EXPECT_EQ(counts.spokenWordCount, parsed.spokenWordCount);
        EXPECT_EQ(counts.stageCueCount, parsed.stageCueCount);
        EXPECT_EQ(counts.sectionCount, static_cast<std::int64_t>(parsed.cues.size()));
        totalWords += parsed.spokenWordCount;
        totalCues += parsed.stageCueCount;
        totalSections += counts.sectionCount;
    }
    // The corpus really exercises all three counts.
    EXPECT_GT(totalWords, 1000);
    EXPECT_GT(totalCues, 100);
    EXPECT_GT(totalSections, 50);
}

TEST(ScriptParserTests, MalformedUTF8NeverFails) {
    // The bytes cover several kinds of damage: values that never occur in UTF-8, sequences cut
    // short before a space, a bracket or a parenthesis, and a lone continuation byte between
    // asterisks.
    const std::string text = "ok \xFF\xFE word\n# \xE2\x82 head\n[\xC3] (\xF0\x9F) *\x80*";
    const ParsedScript parsed = ScriptParser::parse(text);
    // The helper decodes the broken text with Unicode::decodeNext, so the parser's ranges must
    // count damaged bytes as the same number of units that this decoder yields.
    expectInvariants(text, parsed);
    EXPECT_EQ(ScriptParser::count(text).spokenWordCount, parsed.spokenWordCount);
    // The damaged title must still be recognized as a heading.
    EXPECT_EQ(parsed.cues.size(), 1u);
}

} // namespace
} // namespace morvane
