#include "MorvaneCore/Alignment/ScriptIndex.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {

// Reaches the index's private building blocks.
class ScriptIndexTest : public ::testing::Test {
protected:
    static std::vector<std::int64_t> sentenceStarts(std::string_view text) {
        const ScriptIndex::SentenceStarts starts =
            ScriptIndex::sentenceStarts(ScriptIndex::build(text).parsed);
        std::vector<std::int64_t> sorted(starts.begin(), starts.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    static bool endsSentence(std::string_view word) { return ScriptIndex::endsSentence(word); }
    static std::vector<std::string> phrases(const std::vector<std::string>& words,
                                            const std::vector<std::int64_t>& starts,
                                            std::int64_t limit = 80) {
        return ScriptIndex::extractContextualPhrases(
            words, ScriptIndex::SentenceStarts(starts.begin(), starts.end()), limit);
    }
};

namespace {

// "normalized@displayWord" for every token.
std::vector<std::string> describeTokens(const ScriptIndex& index) {
    std::vector<std::string> out;
    for (const ScriptToken& token : index.tokens) {
        out.push_back(token.normalized + "@" + std::to_string(token.displayWordIndex));
    }
    return out;
}

TEST_F(ScriptIndexTest, AnEmptyOrHeadingsOnlyTextGivesAnIndexWithoutTokens) {
    for (std::string_view text : {"", "\n\n", "# Intro\n## Part two"}) {
        SCOPED_TRACE(std::string(text));
        const ScriptIndex index = ScriptIndex::build(text);
        EXPECT_TRUE(index.tokens.empty());
        EXPECT_TRUE(index.bigramIndex.empty());
        EXPECT_TRUE(index.contextualPhrases.empty());
        for (std::int64_t word : {-3, 0, 5}) {
            EXPECT_EQ(index.tokenIndex(word), 0);
        }
    }
}

TEST_F(ScriptIndexTest, TokensCarryTheirDisplayWordRawTextAndRange) {
    const ScriptIndex index = ScriptIndex::build("It costs $5.");
    ASSERT_EQ(index.parsed.plainSpokenWords, (std::vector<std::string>{"It", "costs", "$5."}));
    EXPECT_EQ(describeTokens(index), (std::vector<std::string>{"it@0", "costs@1", "five@2", "dollars@2"}));
    for (std::size_t i = 0; i < index.tokens.size(); ++i) {
        EXPECT_EQ(index.tokens[i].tokenIndex, static_cast<std::int64_t>(i));
    }
    // Both tokens of "$5." share the word's text and its range 9..12.
    EXPECT_EQ(index.tokens[2].rawText, "$5.");
    EXPECT_EQ(index.tokens[3].rawText, "$5.");
    EXPECT_EQ(index.tokens[3].utf16Range, (UTF16Range{9, 12}));
    EXPECT_EQ(index.tokens[1].utf16Range, (UTF16Range{3, 8}));
    // Codes are at most six letters and a secondary equal to the primary is left out.
    for (const ScriptToken& token : index.tokens) {
        EXPECT_LE(token.metaphonePrimary.size(), 6u);
        EXPECT_NE(token.metaphoneSecondary, std::optional<std::string>(token.metaphonePrimary));
    }
}

// "-" with a combining accent is a word to the parser (it holds a mark) but yields no token.
TEST_F(ScriptIndexTest, AWordWithoutTokensLeavesAGapThatTokenIndexSkips) {
    const ScriptIndex index = ScriptIndex::build("alpha -\u0301 beta gamma");
    ASSERT_EQ(index.parsed.spokenWordCount, 4);
    EXPECT_EQ(describeTokens(index), (std::vector<std::string>{"alpha@0", "beta@2", "gamma@3"}));
    const struct {
        std::int64_t word;
        std::int64_t token;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {400, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(index.tokenIndex(c.word), c.token) << "word " << c.word;
    }
}

TEST_F(ScriptIndexTest, BigramsMapEveryAdjacentPairAcrossWordsAndSentences) {
    const ScriptIndex index = ScriptIndex::build("Go on. Go on, it costs $5.");
    // go on go on it costs five dollars
    EXPECT_EQ(index.bigramIndex.at("go on"), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(index.bigramIndex.at("on go"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(index.bigramIndex.at("five dollars"), (std::vector<std::int64_t>{6}));
    EXPECT_EQ(index.bigramIndex.size(), 6u);
    EXPECT_TRUE(ScriptIndex::build("Alone").bigramIndex.empty());
}

TEST_F(ScriptIndexTest, EndsSentence) {
    const struct {
        std::string_view word;
        bool ends;
    } cases[] = {
        {"said:", true},   {"\"Stop!\"", true},   {"end.\u201D", true},  {"why?)", true},
        {"done.]}", true}, {"e.g.,", false},      {"word", false},       {"it's", false},
        {"'", false},      {"", false},           {"Stop!\u2019", true}, {"(wait)", false},
        {"...", true},     {"yes.\u201C", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endsSentence(c.word), c.ends) << "'" << c.word << "'";
    }
}

TEST_F(ScriptIndexTest, SentenceStarts) {
    const struct {
        std::string_view text;
        std::vector<std::int64_t> starts;
    } cases[] = {
        {"She said: Paris is here", {0, 2}},
        {"\"Stop!\" Paris is here", {0, 1}},
        {"We use e.g., Paris here", {0}},
        {"Wait . Paris here", {0, 1}},      // a stop in a punctuation run of its own
        {"Wait \u2014 Paris here", {0}},    // a dash ends nothing
        {"He left.) Then more", {0, 2}},    // closing brackets after the stop
        {"Done. [pause] Next one", {0, 1}}, // a stage cue keeps the flag
        {"Done [pause] Next one", {0}},
        {"Ends with a comma,\nNext line", {0, 4}}, // every paragraph starts one
        {"# Heading\nFirst words. Then\n\nmore", {0, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sentenceStarts(c.text), c.starts) << c.text;
    }
}

// The set reaches the normalizer: a capitalized word weighs 1.25 inside a sentence and 1.0 at its
// start.
TEST_F(ScriptIndexTest, SentenceStartsDecideTheWeightOfCapitalizedWords) {
    const ScriptIndex index = ScriptIndex::build("She said: Paris. He said Paris.");
    ASSERT_EQ(index.tokens.size(), 6u);
    EXPECT_EQ(index.tokens[2].salience, 1.0);
    EXPECT_EQ(index.tokens[5].salience, 1.25);
    // The start-of-sentence "Paris" is no phrase; the later one is.
    EXPECT_EQ(index.contextualPhrases, (std::vector<std::string>{"Paris"}));
}

TEST_F(ScriptIndexTest, ContextualPhrasesAreRankedByScoreThenFirstSeen) {
    // Scores: state-of-the-art 6.0, GPU 4.4, iPhone 4.2, B12 3.8, New York 3.6, New 3.4, York 3.4,
    // international 3.3, OK 4.4, everything (five times) 2.45; "IT" is a stopword, "journey"
    // (7 plain letters) and "Today" (a sentence start) score 0, yet "Today GPU" is a name pair
    // (3.6, seen first among the pairs): only its second word must not start a sentence.
    const std::vector<std::string> words{"Today",
                                         "GPU",
                                         "and",
                                         "iPhone",
                                         "B12",
                                         "in",
                                         "New",
                                         "York,",
                                         "IT",
                                         "OK",
                                         "state-of-the-art",
                                         "international",
                                         "journey",
                                         "everything",
                                         "everything",
                                         "everything",
                                         "everything",
                                         "everything"};
    EXPECT_EQ(phrases(words, {0}),
              (std::vector<std::string>{"state-of-the-art", "GPU", "OK", "iPhone", "B12", "Today GPU",
                                        "New York", "New", "York", "international", "everything"}));
    EXPECT_EQ(phrases(words, {0}, 2), (std::vector<std::string>{"state-of-the-art", "GPU"}));
    EXPECT_TRUE(phrases(words, {0}, 0).empty());
    EXPECT_TRUE(phrases(words, {0}, -4).empty());
}

TEST_F(ScriptIndexTest, ContextualPhraseRulesAtTheirEdges) {
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::int64_t> starts;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing distinctive", {"we", "walk", "home", "slowly", "at", "night"}, {0}, {}},
        // Four times: 4.0 without the rarity bonus, so iPhone (4.2) comes first.
        {"a frequent acronym loses its bonus",
         {"GPU", "on", "GPU", "on", "GPU", "on", "GPU", "iPhone"},
         {},
         {"iPhone", "GPU"}},
        {"three times keeps it", {"GPU", "on", "GPU", "on", "GPU", "iPhone"}, {}, {"GPU", "iPhone"}},
        // "Nasa" (3.4) is seen first; "NASA" (4.4) replaces its text and score but keeps its order,
        // so it ranks before GPU (4.4, seen later).
        {"a better form keeps the first order",
         {"we", "like", "Nasa", "and", "GPU", "and", "NASA"},
         {0},
         {"NASA", "GPU"}},
        {"a comma after the first word breaks a name",
         {"in", "York,", "New", "Jersey"},
         {0},
         {"New Jersey", "York", "New", "Jersey"}},
        {"a sentence end breaks a name", {"in", "York.", "New", "things"}, {0, 2}, {"York"}},
        {"the second word may not start a sentence", {"in", "Rome", "Paris"}, {0, 2}, {"Rome"}},
        {"a stopword breaks a name", {"in", "Rome", "The", "City"}, {0}, {"Rome", "City"}},
        {"a skipped empty word breaks a name", {"in", "Rome", "...", "Paris"}, {0}, {"Rome", "Paris"}},
        {"a one-letter word is never a candidate", {"X", "marks", "A", "spot"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(phrases(c.words, c.starts), c.expected);
    }
}

} // namespace
} // namespace morvane
