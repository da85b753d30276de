#include "AlignmentFixtures.h"
#include "RecognizerFeed.h"
#include "ScriptAlignerTestAccess.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace morvane {
namespace {

using namespace AlignmentFixtures;
using Access = ScriptAlignerTestAccess;

const char* const foxScript = "The quick brown fox jumps over the lazy dog. Then it sleeps.";

std::vector<std::string> historyWords(ScriptAligner& aligner) {
    std::vector<std::string> words;
    for (const auto& token : Access::history(aligner)) {
        words.push_back(token.normalized);
    }
    return words;
}

TEST(ScriptAlignerTests, InitClampsTheStartAndTheSpeakingRate) {
    const struct {
        double baselineWPM;
        double wps;
    } rates[] = {{145, 145.0 / 60.0}, {30, 1.2}, {600, 4.5}, {-10, 1.2}};
    for (const auto& r : rates) {
        ScriptAligner aligner(ScriptIndex::build(foxScript), 0, r.baselineWPM);
        EXPECT_DOUBLE_EQ(aligner.snapshot().estimatedWPS, r.wps) << r.baselineWPM;
    }
    const struct {
        std::string text;
        std::int64_t initial;
        std::int64_t word;
        std::int64_t anchor;
    } starts[] = {
        {foxScript, -5, 0, 0},
        {foxScript, 4, 4, 4},
        {foxScript, 500, 11, 11},
        {"", 3, 0, 0},
        {"# Only a heading", 3, 0, 0},
        {"alpha -\u0301 beta", 1, 1, 1}, // the word without a token anchors on the next token
    };
    for (const auto& s : starts) {
        ScriptAligner aligner(ScriptIndex::build(s.text), s.initial, 150);
        const AlignmentSnapshot snapshot = aligner.snapshot();
        EXPECT_EQ(snapshot, (AlignmentSnapshot{s.word, s.word, AlignmentState::idle, 2.5, 0, 0})) << s.text;
        EXPECT_EQ(Access::anchorTokenIndex(aligner), s.anchor) << s.text;
    }
}

TEST(ScriptAlignerTests, PartialResultsKeepTheirLastTwoWordsTentative) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    RecognizerFeed feed{aligner};

    AlignmentSnapshot s = feed.partial("the quick brown fox");
    EXPECT_TRUE(historyWords(aligner).empty()); // nothing was repeated yet
    EXPECT_EQ(s.committedWordIndex, 0);

    s = feed.partial("the quick brown fox jumps");
    EXPECT_EQ(historyWords(aligner), (std::vector<std::string>{"the", "quick", "brown"}));
    EXPECT_EQ(s.committedWordIndex, 2);
    EXPECT_EQ(s.volatileWordIndex, 4); // "fox jumps" are heard, not yet sure
    EXPECT_EQ(s.state, AlignmentState::tracking);

    s = feed.final("the quick brown fox jumps");
    EXPECT_EQ(historyWords(aligner), (std::vector<std::string>{"the", "quick", "brown", "fox", "jumps"}));
    EXPECT_EQ(s.committedWordIndex, 4);
    EXPECT_EQ(s.volatileWordIndex, 4);

    // A new utterance counts from its own first word.
    feed.partial("over the lazy");
    EXPECT_EQ(historyWords(aligner).size(), 5u);
    s = feed.partial("over the lazy dog");
    EXPECT_EQ(historyWords(aligner).back(), "the");
    EXPECT_EQ(s.committedWordIndex, 6);
}

TEST(ScriptAlignerTests, WordsMarkedFinalInAPartialAreStable) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    std::vector<RecognizedToken> tokens = RecognizerFeed::recognized("the quick brown fox", false);
    tokens[0].isFinal = tokens[1].isFinal = tokens[2].isFinal = true;
    aligner.processUpdate(UUID::random(), tokens, false, 1.0);
    EXPECT_EQ(historyWords(aligner), (std::vector<std::string>{"the", "quick", "brown"}));
}

TEST(ScriptAlignerTests, UpdatesWithoutWordsChangeNothing) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 3, 150);
    RecognizerFeed feed{aligner};
    feed.partial("the quick brown fox");
    feed.partial("the quick brown fox jumps");
    const AlignmentSnapshot before = aligner.snapshot();
    ASSERT_EQ(Access::utteranceCommittedCount(aligner), 3);

    EXPECT_EQ(aligner.processUpdate(feed.utterance, {}, false, 9.0), before);
    EXPECT_EQ(Access::utteranceCommittedCount(aligner), 3);
    // Only punctuation: the snapshot stands, but the new utterance has begun.
    EXPECT_EQ(aligner.processUpdate(UUID::random(), RecognizerFeed::recognized("... !", false), false, 9.0),
              before);
    EXPECT_EQ(Access::utteranceCommittedCount(aligner), 0);

    ScriptAligner empty(ScriptIndex::build("# Heading"), 0, 150);
    const AlignmentSnapshot initial = empty.snapshot();
    EXPECT_EQ(empty.processUpdate(UUID::random(), RecognizerFeed::recognized("hello there", true), true, 1.0),
              initial);
}

TEST(ScriptAlignerTests, AFillerThatMatchesNothingIsNoMiss) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    RecognizerFeed feed{aligner};
    feed.final("um, okay");
    EXPECT_EQ(historyWords(aligner), (std::vector<std::string>{"um", "okay"}));
    EXPECT_EQ(Access::misses(aligner), 1);
}

TEST(ScriptAlignerTests, TwoZeroDeltaHoldsRefreshTheThirdIsAMiss) {
    ScriptAligner aligner(syntheticIndex(std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}), 0,
                          150);
    RecognizerFeed feed{aligner};
    feed.final("alpha");
    ASSERT_EQ(aligner.snapshot().committedWordIndex, 0);
    const double first = feed.clock;
    feed.final("alpha");
    EXPECT_EQ(aligner.snapshot(), (AlignmentSnapshot{0, 0, AlignmentState::tracking, 2.5, 1.0, first + 0.5}));
    feed.final("alpha");
    const AlignmentSnapshot second = aligner.snapshot();
    EXPECT_EQ(second.lastMatchTime, first + 1.0);
    EXPECT_EQ(Access::misses(aligner), 0);
    feed.final("alpha");
    EXPECT_EQ(aligner.snapshot(), second);
    EXPECT_EQ(Access::misses(aligner), 1);
}

TEST(ScriptAlignerTests, MissesEscalateToOffScriptHold) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    RecognizerFeed feed{aligner};
    feed.final("the quick brown");
    ASSERT_EQ(aligner.snapshot().committedWordIndex, 2);
    const double lastMatch = aligner.snapshot().lastMatchTime;
    const char* const offScript[] = {"purple", "elephants", "dancing", "wildly"};
    for (int i = 0; i < 4; ++i) {
        feed.final(offScript[i]);
        EXPECT_EQ(Access::misses(aligner), i + 1);
        EXPECT_EQ(aligner.snapshot().state, i < 3 ? AlignmentState::tracking : AlignmentState::offScriptHold)
            << i;
    }
    EXPECT_EQ(aligner.snapshot(),
              (AlignmentSnapshot{2, 2, AlignmentState::offScriptHold, 2.5, 0, lastMatch}));
    // On hold the volatile word stays on the committed one.
    EXPECT_EQ(feed.partial("jumps over the lazy").volatileWordIndex, 2);
    // Tier 3 alone finds the speaker again.
    const AlignmentSnapshot back = feed.final("jumps over the lazy");
    EXPECT_EQ(back.state, AlignmentState::tracking);
    EXPECT_EQ(back.committedWordIndex, 7);
}

TEST(ScriptAlignerTests, SpeakingRate) {
    // One token per display word; the rate starts at 2.0 words per second.
    const struct {
        const char* name;
        std::int64_t word;
        double seconds;
        double wps;
    } cases[] = {
        {"4 words in 2 s", 4, 2.0, 2.0},
        {"10 words in 2 s: the sample is clamped to 4.5", 10, 2.0, 0.75 * 2.0 + 0.25 * 4.5},
        {"9 words in 3 s, the longest gap", 9, 3.0, 0.75 * 2.0 + 0.25 * 3.0},
        {"a gap over 3 s", 9, 3.01, 2.0},
        {"1 word in 0.12 s, the shortest gap", 1, 0.12, 0.75 * 2.0 + 0.25 * 4.5},
        {"a gap under 0.12 s", 1, 0.1, 2.0},
        {"no move ahead", 0, 1.0, 2.0},
    };
    for (const auto& c : cases) {
        ScriptAligner aligner(syntheticIndex(std::vector<std::string>(20, "word")), 0, 120);
        Access::commit(aligner, 0, 1.0, 1.0, true); // the first match only sets the reference point
        ASSERT_DOUBLE_EQ(Access::ewmaWPS(aligner), 2.0);
        Access::commit(aligner, c.word, 1.0, 1.0 + c.seconds, true);
        EXPECT_NEAR(Access::ewmaWPS(aligner), c.wps, 1e-12) << c.name;
        EXPECT_NEAR(aligner.snapshot().estimatedWPS, c.wps, 1e-12) << c.name;
    }
    // A recovery commit leaves the rate alone and moves the reference point only when it moves.
    ScriptAligner aligner(syntheticIndex(std::vector<std::string>(20, "word")), 0, 120);
    Access::commit(aligner, 0, 1.0, 10.0, true);
    Access::commit(aligner, 0, 1.0, 11.0, false); // same word: the reference stays at 10 s
    Access::commit(aligner, 4, 1.0, 12.0, true);  // 4 words in 2 s
    EXPECT_DOUBLE_EQ(Access::ewmaWPS(aligner), 2.0);
    Access::commit(aligner, 8, 1.0, 13.0, false); // recovery: reference moves to (13 s, 8)
    Access::commit(aligner, 12, 1.0, 14.0, true); // 4 words in 1 s
    EXPECT_DOUBLE_EQ(Access::ewmaWPS(aligner), 0.75 * 2.0 + 0.25 * 4.0);
}

TEST(ScriptAlignerTests, VoiceActivityPausesAndResumesOnlyWhileTracking) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    aligner.setVoiceActivity(false, 1.0);
    EXPECT_EQ(aligner.snapshot().state, AlignmentState::idle);

    RecognizerFeed feed{aligner};
    AlignmentSnapshot s = feed.partial("the quick brown fox jumps");
    ASSERT_EQ(s.state, AlignmentState::tracking);
    ASSERT_GT(s.volatileWordIndex, s.committedWordIndex);
    aligner.setVoiceActivity(false, 2.0);
    s = aligner.snapshot();
    EXPECT_EQ(s.state, AlignmentState::pausedSilence);
    EXPECT_EQ(s.volatileWordIndex, s.committedWordIndex);
    aligner.setVoiceActivity(false, 2.1);
    EXPECT_EQ(aligner.snapshot(), s);
    aligner.setVoiceActivity(true, 3.0);
    EXPECT_EQ(aligner.snapshot().state, AlignmentState::tracking);
}

TEST(ScriptAlignerTests, ACommitOnTheLastWordCompletes) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    RecognizerFeed feed{aligner};
    feed.final("the quick brown fox jumps over the lazy dog then it");
    EXPECT_EQ(aligner.snapshot().state, AlignmentState::tracking);
    feed.final("sleeps");
    EXPECT_EQ(aligner.snapshot().state, AlignmentState::completed);
    EXPECT_EQ(aligner.snapshot().committedWordIndex, 11);
    aligner.setVoiceActivity(false, 30.0);
    EXPECT_EQ(aligner.snapshot().state, AlignmentState::completed);
    // Completed stays on the committed word while words keep coming.
    EXPECT_EQ(feed.partial("and then some more").volatileWordIndex, 11);
}

// The last display word, "-" with a combining accent, yields no token: the speaker is done when
// the last word that can be matched is.
TEST(ScriptAlignerTests, AScriptEndingInWordsWithoutTokensStillCompletes) {
    ScriptAligner aligner(ScriptIndex::build("alpha bravo charlie -\u0301"), 0, 150);
    RecognizerFeed feed{aligner};
    const AlignmentSnapshot s = feed.final("alpha bravo charlie");
    EXPECT_EQ(s.committedWordIndex, 2);
    EXPECT_EQ(s.state, AlignmentState::completed);
    // Re-anchoring and the start still reach the true last word.
    aligner.reanchor(99, 5.0);
    EXPECT_EQ(aligner.snapshot().committedWordIndex, 3);
}

TEST(ScriptAlignerTests, ReanchorKeepsTheRateAndStartsIdle) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    RecognizerFeed feed{aligner};
    feed.final("the quick brown fox");
    const double wps = aligner.snapshot().estimatedWPS;
    aligner.reanchor(7, 20.0);
    EXPECT_EQ(aligner.snapshot(), (AlignmentSnapshot{7, 7, AlignmentState::idle, wps, 1.0, 20.0}));
    EXPECT_TRUE(Access::history(aligner).empty());
    EXPECT_EQ(Access::anchorTokenIndex(aligner), 7);
    aligner.reset(-3);
    EXPECT_EQ(aligner.snapshot(), (AlignmentSnapshot{0, 0, AlignmentState::idle, wps, 1.0, 0}));
    aligner.reanchor(400, 1.0);
    EXPECT_EQ(aligner.snapshot().committedWordIndex, 11);
}

// Jumping while an utterance is still being recognized: its next cumulative result repeats the
// words spoken before the jump. They were processed already and must not be replayed at the new
// place, where they would be misses and pull the aligner back to where the user jumped from.
TEST(ScriptAlignerTests, ReanchoringMidUtteranceDoesNotReplayItsEarlierWords) {
    const std::string script = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima "
                               "mike november oscar papa quebec "
                               "romeo sierra tango uniform victor whiskey xray yankee zulu";
    ScriptAligner aligner(ScriptIndex::build(script), 0, 150);
    RecognizerFeed feed{aligner};
    feed.partial("alpha bravo charlie delta echo foxtrot golf hotel");
    feed.partial("alpha bravo charlie delta echo foxtrot golf hotel india");
    ASSERT_EQ(aligner.snapshot().committedWordIndex, 6);

    aligner.reanchor(20, feed.clock);
    feed.partial("alpha bravo charlie delta echo foxtrot golf hotel india uniform");
    AlignmentSnapshot s =
        feed.partial("alpha bravo charlie delta echo foxtrot golf hotel india uniform victor whiskey");
    EXPECT_EQ(s.committedWordIndex, 20);
    EXPECT_GE(s.volatileWordIndex, 21);
    s = feed.final("alpha bravo charlie delta echo foxtrot golf hotel india uniform victor whiskey xray");
    EXPECT_EQ(s.committedWordIndex, 23);
    EXPECT_EQ(Access::misses(aligner), 0);
    // A different utterance still counts from its own start.
    s = feed.final("yankee zulu");
    EXPECT_EQ(s.committedWordIndex, 25);
}

// A partial that only drops the end of the previous one must not lower the count of processed
// words; a partial that revised a word re-processes the positions past its end.
TEST(ScriptAlignerTests, APurelyTruncatedPartialKeepsTheProcessedCount) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    RecognizerFeed feed{aligner};
    feed.partial("the quick brown fox jumps");
    feed.partial("the quick brown fox jumps over");
    ASSERT_EQ(historyWords(aligner), (std::vector<std::string>{"the", "quick", "brown", "fox"}));

    feed.partial("the quick brown");
    EXPECT_EQ(Access::utteranceCommittedCount(aligner), 4);
    feed.partial("the quick brown fox jumps over the");
    feed.partial("the quick brown fox jumps over the lazy");
    EXPECT_EQ(historyWords(aligner),
              (std::vector<std::string>{"the", "quick", "brown", "fox", "jumps", "over"}));

    // Revised: "brown" became "brow" in a shorter result.
    ScriptAligner revised(ScriptIndex::build(foxScript), 0, 150);
    RecognizerFeed second{revised};
    second.partial("the quick brown fox jumps");
    second.partial("the quick brown fox jumps over");
    second.partial("the quick brow");
    EXPECT_EQ(Access::utteranceCommittedCount(revised), 3);
    second.partial("the quick brow fox jumps over the");
    second.partial("the quick brow fox jumps over the lazy");
    EXPECT_EQ(historyWords(revised),
              (std::vector<std::string>{"the", "quick", "brown", "fox", "fox", "jumps", "over"}));
}

TEST(ScriptAlignerTests, ShortPartialsProcessNothingAndFinalsEverything) {
    ScriptAligner aligner(ScriptIndex::build(foxScript), 0, 150);
    RecognizerFeed feed{aligner};
    feed.partial("the");
    feed.partial("the");
    EXPECT_TRUE(historyWords(aligner).empty());
    feed.final("the");
    EXPECT_EQ(historyWords(aligner), (std::vector<std::string>{"the"}));
}

// Tier 1 keeps what it worked out for each history token; with those memos it must decide exactly
// as it does from scratch, wherever the anchor has moved meanwhile.
TEST(ScriptAlignerTests, MemosOfHistoryTokensChangeNoDecision) {
    ScriptAligner aligner(ScriptIndex::build(std::string(foxScript) + " " + foxScript + " " + foxScript), 0,
                          150);
    RecognizerFeed feed{aligner};
    const std::vector<std::string> spoken{"the",  "quick", "um",    "brown", "fox",   "fox",  "jumps",
                                          "ober", "the",   "lazy",  "dog",   "then",  "it",   "sleep",
                                          "the",  "quack", "brown", "fax",   "jumps", "over", "lazy",
                                          "dog",  "then",  "it",    "sleeps"};
    for (const std::string& word : spoken) {
        feed.final(word);
        for (bool isVolatileLast : {false, true}) {
            const auto fresh = Access::tier1(aligner, Access::history(aligner), isVolatileLast);
            const auto remembered = Access::tier1WithMemos(aligner, isVolatileLast);
            ASSERT_EQ(fresh.has_value(), remembered.has_value()) << word;
            if (fresh) {
                EXPECT_EQ(fresh->endTokenIndex, remembered->endTokenIndex) << word;
                EXPECT_EQ(fresh->totalScore, remembered->totalScore) << word;
                EXPECT_EQ(fresh->matchedCount, remembered->matchedCount) << word;
                EXPECT_EQ(fresh->consecutiveTrailing, remembered->consecutiveTrailing) << word;
                EXPECT_EQ(fresh->meanSim, remembered->meanSim) << word;
                EXPECT_EQ(fresh->isZeroDeltaHold, remembered->isZeroDeltaHold) << word;
            }
        }
    }
    EXPECT_EQ(aligner.snapshot().state, AlignmentState::completed);

    // The words of a partial result keep their memos while they stay, and take them into the
    // history once stable; the tentative position must come out as without any memo.
    ScriptAligner partial(ScriptIndex::build(std::string(foxScript) + " " + foxScript), 0, 150);
    RecognizerFeed second{partial};
    std::string text;
    for (const std::string& word : spoken) {
        text += word + " ";
        second.partial(text);
        EXPECT_EQ(Access::volatileTail(partial, true), Access::volatileTail(partial, false)) << text;
        const auto fresh = Access::tier1(partial, Access::history(partial), false);
        const auto remembered = Access::tier1WithMemos(partial, false);
        ASSERT_EQ(fresh.has_value(), remembered.has_value()) << text;
        if (fresh) {
            EXPECT_EQ(fresh->endTokenIndex, remembered->endTokenIndex) << text;
            EXPECT_EQ(fresh->totalScore, remembered->totalScore) << text;
        }
    }
}

// The memos must never outlive what they were worked out for: a partial result that revises or
// drops words, a re-anchoring in the middle of an utterance, a new utterance, words going from
// tentative to stable and out of the history. A random stream of all of these, checked after
// every step.
TEST(ScriptAlignerTests, MemosStayTrueThroughRevisionsReanchoringAndNewUtterances) {
    const std::string script = "We took the notebook home and opened the data base. The sun flower grew "
                               "near the keyboard, and the note book stayed shut. ";
    ScriptAligner aligner(ScriptIndex::build(script + script + script), 0, 150);
    const std::size_t scriptWords = RecognizerFeed::wordsOf(script).size();
    const std::vector<std::string> words =
        RecognizerFeed::wordsOf(script + "um uh zebra notebooks sunflower keys data");
    std::mt19937 random(7);
    RecognizerFeed feed{aligner};
    std::vector<std::string> partial;
    auto text = [&] {
        std::string out;
        for (const std::string& word : partial) {
            out += word + " ";
        }
        return out;
    };
    std::size_t next = 0;
    for (int step = 0; step < 600; ++step) {
        const unsigned what = random() % 20;
        if (what < 11 || partial.empty()) {
            // Mostly the script in order, now and then any word.
            partial.push_back(random() % 4 ? words[next++ % scriptWords] : words[random() % words.size()]);
            feed.partial(text());
        } else if (what < 13) {
            partial[random() % partial.size()] = words[random() % words.size()]; // revised
            feed.partial(text());
        } else if (what < 15) {
            partial.resize(partial.size() - std::min<std::size_t>(partial.size(), 1 + random() % 3));
            if (partial.empty()) {
                continue;
            }
            feed.partial(text()); // dropped from the end
        } else if (what < 17) {
            feed.final(text());
            partial.clear();
        } else if (what < 19) {
            aligner.reanchor(static_cast<std::int64_t>(random() % 60), feed.clock);
        } else {
            aligner.setVoiceActivity(random() % 2 == 0, feed.clock);
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + text());
        ASSERT_EQ(Access::staleMemoCells(aligner), 0);
        EXPECT_EQ(Access::volatileTail(aligner, true), Access::volatileTail(aligner, false));
        const auto fresh = Access::tier1(aligner, Access::history(aligner), false);
        const auto remembered = Access::tier1WithMemos(aligner, false);
        ASSERT_EQ(fresh.has_value(), remembered.has_value());
        if (fresh) {
            EXPECT_EQ(fresh->endTokenIndex, remembered->endTokenIndex);
            EXPECT_EQ(fresh->totalScore, remembered->totalScore);
        }
    }
}

// snapshot() on one thread while updates run on another always reads a value that some update
// published whole.
TEST(ScriptAlignerTests, SnapshotIsConsistentDuringUpdates) {
    std::string script;
    for (int i = 0; i < 40; ++i) {
        script += "the quick brown fox jumps over the lazy dog and runs away. ";
    }
    ScriptAligner aligner(ScriptIndex::build(script), 0, 150);
    auto key = [](const AlignmentSnapshot& s) {
        return std::make_tuple(s.committedWordIndex, s.volatileWordIndex, static_cast<int>(s.state),
                               s.estimatedWPS, s.confidence, s.lastMatchTime);
    };
    std::set<decltype(key(AlignmentSnapshot{}))> published{key(aligner.snapshot())};
    std::mutex publishedLock;
    std::atomic<bool> done{false};
    std::vector<AlignmentSnapshot> seen;

    std::thread reader([&] {
        while (!done.load()) {
            seen.push_back(aligner.snapshot());
        }
    });
    {
        RecognizerFeed feed{aligner};
        const std::vector<std::string> words{"the", "quick", "brown", "fox", "jumps", "over",
                                             "the", "lazy",  "dog",   "and", "runs",  "away"};
        for (int round = 0; round < 30; ++round) {
            std::string text;
            for (const std::string& word : words) {
                text += word + " ";
                // The lock around the set only orders this bookkeeping; the aligner locks itself.
                const AlignmentSnapshot s = feed.partial(text);
                std::lock_guard guard(publishedLock);
                published.insert(key(s));
            }
            const AlignmentSnapshot s = feed.final(text);
            std::lock_guard guard(publishedLock);
            published.insert(key(s));
        }
    }
    done = true;
    reader.join();
    ASSERT_FALSE(seen.empty());
    for (const AlignmentSnapshot& s : seen) {
        ASSERT_TRUE(published.contains(key(s))) << s.committedWordIndex << " " << s.volatileWordIndex;
    }
}

} // namespace
} // namespace morvane
