// Whole recognizer sequences (cumulative partial results, then a final one per utterance) for
// short scripts, checked snapshot by snapshot.

#include "RecognizerFeed.h"
#include "ScriptAlignerTestAccess.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace morvane {
namespace {

using Access = ScriptAlignerTestAccess;

// Sentences of one or few-token words. "The weather there changes quickly." occurs twice.
const std::vector<std::string> newsSentences{
    "Welcome to the evening news.",
    "Tonight we travel to the mountains of Norway.",
    "The weather there changes quickly.",
    "Local farmers grow potatoes and barley.",
    "Every winter the roads close for months.",
    "The weather there changes quickly.",
    "Our reporter visited a small village near the border.",
};

std::string join(const std::vector<std::string>& sentences) {
    std::string text;
    for (const std::string& sentence : sentences) {
        text += sentence + " ";
    }
    return text;
}

// The display word index at which each sentence starts.
std::vector<std::int64_t> sentenceStarts(const std::vector<std::string>& sentences) {
    std::vector<std::int64_t> starts;
    std::int64_t at = 0;
    for (const std::string& sentence : sentences) {
        starts.push_back(at);
        std::istringstream in(sentence);
        for (std::string word; in >> word;) {
            ++at;
        }
    }
    return starts;
}

struct Step {
    std::int64_t delivered; // words of the utterance so far
    AlignmentSnapshot snapshot;
};

// Speaks `text` as one utterance: a partial result per word, then the final result.
std::vector<Step> speak(RecognizerFeed& feed, const std::string& text) {
    std::vector<Step> steps;
    std::string sofar;
    const std::vector<std::string> words = RecognizerFeed::wordsOf(text);
    for (std::size_t i = 0; i < words.size(); ++i) {
        sofar += (i ? " " : "") + words[i];
        steps.push_back({static_cast<std::int64_t>(i + 1), feed.partial(sofar)});
    }
    steps.push_back({static_cast<std::int64_t>(words.size()), feed.final(sofar)});
    return steps;
}

class NewsScenario : public ::testing::Test {
protected:
    ScriptAligner aligner{ScriptIndex::build(join(newsSentences)), 0, 150};
    RecognizerFeed feed{aligner};
    std::vector<std::int64_t> starts = sentenceStarts(newsSentences);

    std::int64_t lastWordOf(std::size_t sentence) const {
        return sentence + 1 < starts.size()
                   ? starts[sentence + 1] - 1
                   : static_cast<std::int64_t>(aligner.index().parsed.spokenWordCount) - 1;
    }
    void readSentence(std::size_t sentence) {
        const std::vector<Step> steps = speak(feed, newsSentences[sentence]);
        for (const Step& step : steps) {
            SCOPED_TRACE("sentence " + std::to_string(sentence) + ", " + std::to_string(step.delivered) +
                         " words");
            const std::int64_t delivered = starts[sentence] + step.delivered - 1;
            EXPECT_NE(step.snapshot.state, AlignmentState::offScriptHold);
            if (&step == &steps.back()) {
                EXPECT_EQ(step.snapshot.committedWordIndex, lastWordOf(sentence));
                EXPECT_EQ(step.snapshot.volatileWordIndex, lastWordOf(sentence));
            } else if (step.delivered >= 3) {
                // The last two words of a partial stay tentative, so the committed word trails the
                // delivered one by two. A word followed by a short word that adds no sound ("Tonight
                // we", "visited a") also matches the pair as one spoken word for two script words,
                // which weighs more than the word alone: the anchor runs one word early, and the
                // next word moves it back. So one word either way.
                EXPECT_GE(step.snapshot.committedWordIndex, delivered - 3);
                EXPECT_LE(step.snapshot.committedWordIndex, delivered - 1);
                EXPECT_GE(step.snapshot.volatileWordIndex, delivered - 1);
                EXPECT_LE(step.snapshot.volatileWordIndex, delivered + 1);
            }
        }
    }
};

TEST_F(NewsScenario, SteadyReading) {
    for (std::size_t sentence = 0; sentence < newsSentences.size(); ++sentence) {
        readSentence(sentence);
    }
    EXPECT_EQ(aligner.snapshot().state, AlignmentState::completed);
    EXPECT_GT(aligner.snapshot().estimatedWPS, 1.2);
}

TEST_F(NewsScenario, ASkippedSentenceIsFoundAgain) {
    readSentence(0);
    readSentence(1);
    // Sentence 2 is skipped: sentence 3 is 5 words on.
    const std::vector<Step> steps = speak(feed, newsSentences[3]);
    for (const Step& step : steps) {
        EXPECT_NE(step.snapshot.state, AlignmentState::offScriptHold);
        EXPECT_LE(step.snapshot.committedWordIndex, lastWordOf(3));
    }
    EXPECT_EQ(steps.back().snapshot.committedWordIndex, lastWordOf(3));
    readSentence(4);
}

TEST_F(NewsScenario, APhraseThatOccursTwiceIsTakenWhereTheSpeakerIs) {
    for (std::size_t sentence = 0; sentence <= 5; ++sentence) {
        readSentence(sentence);
    }
    // The second "The weather there changes quickly." was followed; the first lies 14 words back.
    EXPECT_EQ(aligner.snapshot().committedWordIndex, lastWordOf(5));

    // Lost after sentence 0, the speaker says only the repeated phrase: either occurrence would
    // fit, so the aligner does not move until words that occur once follow.
    ScriptAligner lost(ScriptIndex::build(join(newsSentences)), 0, 150);
    RecognizerFeed other{lost};
    speak(other, newsSentences[0]);
    speak(other, "and some words of my own here");
    for (const Step& step : speak(other, newsSentences[5])) {
        EXPECT_EQ(step.snapshot.committedWordIndex, lastWordOf(0)) << step.delivered;
    }
    const std::vector<Step> after = speak(other, newsSentences[6]);
    EXPECT_EQ(after.back().snapshot.committedWordIndex, lastWordOf(6));
}

TEST_F(NewsScenario, FillersAndRepeats) {
    readSentence(0);
    readSentence(1);
    readSentence(2);
    const std::vector<Step> steps = speak(feed, "Local um farmers farmers grow uh potatoes and and barley.");
    std::int64_t previous = 0;
    for (const Step& step : steps) {
        EXPECT_GE(step.snapshot.committedWordIndex, previous) << step.delivered; // never backwards
        EXPECT_EQ(step.snapshot.state, AlignmentState::tracking);
        previous = step.snapshot.committedWordIndex;
    }
    EXPECT_EQ(steps.back().snapshot.committedWordIndex, lastWordOf(3));
    EXPECT_EQ(Access::misses(aligner), 0);
}

TEST_F(NewsScenario, AMisheardWord) {
    readSentence(0);
    readSentence(1);
    readSentence(2);
    // "tomatoes" for "potatoes", "barely" for "barley".
    const std::vector<Step> steps = speak(feed, "Local farmers grow tomatoes and barely");
    EXPECT_EQ(steps.back().snapshot.committedWordIndex, lastWordOf(3));
    readSentence(4);
}

// A script of about 800 words made of plain sentences from a fixed vocabulary.
std::vector<std::string> longScript() {
    const std::vector<std::string> vocabulary{
        "river",   "garden",    "window",  "morning", "silver",  "engine",  "harbor",  "market", "pencil",
        "thunder", "castle",    "meadow",  "bridge",  "lantern", "forest",  "island",  "mirror", "candle",
        "valley",  "orchard",   "compass", "ladder",  "blanket", "kitchen", "painter", "sailor", "farmer",
        "teacher", "doctor",    "baker",   "carries", "builds",  "watches", "finds",   "paints", "opens",
        "follows", "remembers", "quietly", "slowly",  "bright",  "heavy",   "narrow",  "golden", "ancient",
        "wooden",  "distant",   "frozen",  "gentle",  "hidden"};
    std::mt19937 random(2024);
    std::vector<std::string> words;
    while (words.size() < 800) {
        const std::size_t length = 6 + random() % 5;
        for (std::size_t i = 0; i < length; ++i) {
            std::string word = vocabulary[random() % vocabulary.size()];
            if (i == 0) {
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            }
            words.push_back(i + 1 == length ? word + "." : word);
        }
    }
    return words;
}

TEST(ScriptAlignerLongScenario, OffScriptForFifteenWordsThenResumingFarAhead) {
    const std::vector<std::string> words = longScript();
    std::string text;
    for (const std::string& word : words) {
        text += word + " ";
    }
    ScriptAligner aligner(ScriptIndex::build(text), 0, 150);
    ASSERT_EQ(aligner.index().tokens.size(), words.size());
    RecognizerFeed feed{aligner};
    auto span = [&](std::size_t from, std::size_t count) {
        std::string spoken;
        for (std::size_t i = from; i < from + count; ++i) {
            spoken += words[i] + " ";
        }
        return spoken;
    };

    speak(feed, span(0, 10));
    speak(feed, span(10, 10));
    ASSERT_EQ(aligner.snapshot().committedWordIndex, 19);

    // Fifteen words that are not in the script, in three utterances.
    for (const char* offScript :
         {"sorry let me check my notes", "okay where was I again", "yes right so continuing now"}) {
        for (const Step& step : speak(feed, offScript)) {
            EXPECT_EQ(step.snapshot.committedWordIndex, 19) << offScript;
            EXPECT_EQ(step.snapshot.volatileWordIndex, 19) << offScript;
        }
    }
    EXPECT_EQ(aligner.snapshot().state, AlignmentState::offScriptHold);
    EXPECT_EQ(aligner.snapshot().confidence, 0);

    // Resuming 400 words (and tokens) on.
    const std::size_t resume = 420;
    const std::vector<Step> steps = speak(feed, span(resume, 10));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.delivered);
        if (step.snapshot.committedWordIndex != 19) {
            // Once re-acquired, never elsewhere than on the words spoken.
            EXPECT_GE(step.snapshot.committedWordIndex, static_cast<std::int64_t>(resume));
            EXPECT_LE(step.snapshot.committedWordIndex,
                      static_cast<std::int64_t>(resume) + step.delivered - 1);
        }
    }
    // Three stable words seed tier 3: back after the fifth delivered word at the latest.
    EXPECT_EQ(steps[4].snapshot.committedWordIndex, static_cast<std::int64_t>(resume) + 2);
    EXPECT_EQ(steps.back().snapshot.committedWordIndex, static_cast<std::int64_t>(resume) + 9);
    EXPECT_EQ(steps.back().snapshot.state, AlignmentState::tracking);
}

} // namespace
} // namespace morvane
