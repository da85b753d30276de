/*
 * Times two entry points of the text normalizer on text built in memory: one call over a whole
 * lower-case transcript, and one call per word over a punctuated script body. Inputs are made
 * before the timed loops, from a fixed seed and fixed lines, so repeated runs of one build measure
 * the same text. The script words are views into the body string, which therefore has to outlive
 * them. Both benchmarks report counters for the amount of text beside the timings.
 */
#include "MorvaneCore/Alignment/TextNormalizer.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A recognizer transcript of `wordCount` words: ordinary spoken English in lower case, with
// fillers, contractions and now and then a number written in digits.
std::string transcript(std::size_t wordCount) {
    static const char* const words[] = {
        "the",     "and",      "so",       "we",        "you",       "i",        "it",     "that",
        "is",      "was",      "to",       "of",        "a",         "in",       "for",    "on",
        "with",    "about",    "really",   "think",     "know",      "people",   "going",  "right",
        "just",    "like",     "actually", "today",     "morning",   "weather",  "river",  "town",
        "bridge",  "council",  "meeting",  "budget",    "project",   "summer",   "season", "footpath",
        "mayor",   "promised", "everyone", "letters",   "week",      "camera",   "story",  "minutes",
        "don't",   "it's",     "we're",    "can't",     "i'm",       "they'll",  "um",     "uh",
        "okay",    "well",     "thanks",   "welcome",   "evening",   "tonight",  "guests", "cafe",
        "quietly", "winter",   "nothing",  "something", "important", "question", "answer", "because",
        "would",   "could",    "should",   "there",     "their",     "where",    "when",   "what",
        "5",       "20",       "1999",     "3rd",       "$40",       "50%",      "2024",   "1,200",
    };
    // The seed fixes the engine's sequence, but how the distribution maps it to indices is left to
    // the standard library, so the text may differ between toolchains.
    std::mt19937 random(2026);
    // Both bounds are inclusive, hence the minus one: the last index drawn is that of the last
    // entry.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string text;
    for (std::size_t k = 0; k < wordCount; ++k) {
        if (k > 0) {
            text.push_back(' ');
        }
        text += words[pick(random)];
    }
    return text;
}

// About 3.7 KB of a script body as writers type it: capitals, punctuation, curly quotes, dashes,
// contractions, compounds, acronyms, amounts and years.
std::string scriptBody() {
    const char* const lines[] = {
        "Good evening, and welcome back to the show. Tonight we talk about the river and the town.\n",
        "\xE2\x80\x9CIt\xE2\x80\x99s been a long winter,\xE2\x80\x9D she said \xE2\x80\x94 and then, "
        "quietly\xE2\x80\xA6 nothing.\n",
        "The council\xE2\x80\x99s budget for 2024 is $4.5m, up 12% from last year\xE2\x80\x99s plan.\n",
        "Our guests run a small caf\xC3\xA9 by the old bridge; their state-of-the-art espresso machine "
        "came from the U.K.\n",
        "Take a breath here. Look up at the camera, smile, and let the pause do the work for you.\n",
        "NASA and the FBI don't usually share a stage, but on the 3rd of May they did \xE2\x80\x93 "
        "at 9:30 a.m.\n",
        "The mayor has promised a new footpath along the water by the end of the summer season.\n",
        "R&D costs rose to 1,200 dollars per I/O board, and the iPhone team wasn't happy about it.\n",
        "Thanks to everyone who wrote in last week; we read every letter, even the angry ones.\n",
    };
    std::string text;
    // The size is tested before a whole line is added, so the body ends at a newline, at 3700
    // bytes or a little beyond.
    for (std::size_t k = 0; text.size() < 3700; ++k) {
        text += lines[k % std::size(lines)];
    }
    return text;
}

struct ScriptWord {
    std::string_view text;
    bool isSentenceStart;
};

// Splits at spaces and newlines alone, so punctuation stays attached for the normalizer to deal
// with. A sentence start is the first word, or one after a word whose last byte is '.', '!' or
// '?'. Abbreviations count too: the word after "U.K." would be flagged, while one after a curly
// quote or the ellipsis character is not.
std::vector<ScriptWord> scriptWords(const std::string& body) {
    std::vector<ScriptWord> words;
    bool sentenceStart = true;
    std::size_t k = 0;
    while (k < body.size()) {
        while (k < body.size() && (body[k] == ' ' || body[k] == '\n')) {
            ++k;
        }
        const std::size_t start = k;
        while (k < body.size() && body[k] != ' ' && body[k] != '\n') {
            ++k;
        }
        // The newline that ends the body leaves an empty run at the end; without this test, back()
        // would be called on an empty view.
        if (k > start) {
            const std::string_view word = std::string_view(body).substr(start, k - start);
            words.push_back({word, sentenceStart});
            const char last = word.back();
            sentenceStart = last == '.' || last == '!' || last == '?';
        }
    }
    return words;
}

void normalizeSpokenTranscript(benchmark::State& state) {
    const std::string text = transcript(static_cast<std::size_t>(state.range(0)));
    std::size_t tokens = 0;
    for (auto _ : state) {
        const auto normalized = morvane::TextNormalizer::normalizeSpoken(text);
        // Saved outside the loop, because the result itself is gone when the iteration ends.
        tokens = normalized.size();
        benchmark::DoNotOptimize(normalized.data());
    }
    state.counters["tokens"] = static_cast<double>(tokens);
    // Items are input words, not resulting tokens, so the rate stays comparable if the
    // normalizer's token count changes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void normalizeScriptWords(benchmark::State& state) {
    const std::string body = scriptBody();
    const std::vector<ScriptWord> words = scriptWords(body);
    for (auto _ : state) {
        // One iteration covers the whole body, so the reported time is per script, while the item
        // rate is per word.
        for (const ScriptWord& word : words) {
            auto tokens = morvane::TextNormalizer::normalizeScriptWord(word.text, word.isSentenceStart);
            benchmark::DoNotOptimize(tokens.data());
        }
    }
    state.counters["words"] = static_cast<double>(words.size());
    state.counters["bytes"] = static_cast<double>(body.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
}

} // namespace

// The argument reaches the function as state.range(0), the transcript's word count.
BENCHMARK(normalizeSpokenTranscript)->ArgName("words")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(normalizeScriptWords)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
