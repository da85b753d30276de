/*
 * Times the parsing and the counting of script text on the same three generated scripts (ASCII,
 * non-ASCII and mixed), so that both operations can be compared across kinds of text. One builder
 * cycles through a word list and adds whole sections until the text is long enough. Each script is
 * made on first use, outside the timed loop, and kept for the rest of the run.
 */
#include "MorvaneCore/ScriptText/ScriptParser.h"

#include <benchmark/benchmark.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A script of about 3.7 KB in the shape writers use: sections, paragraphs of prose with
// emphasis, bracketed and parenthesized stage cues, a quote and a rule.
std::string script(const std::vector<std::string_view>& words, std::string_view space) {
    std::string text;
    // Shared by all calls of `prose` and never reset, so sections start at different words: with
    // 20 words, the first section uses 52 and the second begins at index 12.
    std::size_t next = 0;
    const auto prose = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                text += space;
            }
            const std::string_view word = words[next++ % words.size()];
            // Positions decide the markup, so it is the same on every run: in a 40-word paragraph
            // words 3, 14, 25 and 36 are bold and 7, 20 and 33 italic, counted from zero.
            if (i % 11 == 3) {
                text += "**";
                text += word;
                text += "**";
            } else if (i % 13 == 7) {
                text += "*";
                text += word;
                text += "*";
            } else {
                text += word;
            }
            // Cues follow the word, outside its emphasis marks. Even the 12-word quote gets both
            // kinds, "(pause)" after word 5 and "[smile]" after word 9.
            if (i % 17 == 9) {
                text += " [smile]";
            } else if (i % 19 == 5) {
                text += " (pause)";
            }
        }
        text += "\n";
    };
    // The size is tested only between sections, so the text always ends with a complete one. It
    // counts bytes, so words in multi-byte characters reach the limit in fewer sections.
    for (int section = 1; text.size() < 3600; ++section) {
        text += "## Section " + std::to_string(section) + "\n\n";
        prose(40);
        text += "\n> ";
        prose(12);
        // `prose` has already ended its line, so this newline leaves a blank one; in Markdown,
        // dashes directly below a paragraph's text can turn it into a heading.
        text += "\n---\n\n";
    }
    return text;
}

const std::string& asciiScript() {
    static const std::string text =
        script({"Welcome", "back,", "everyone.", "Today", "we",   "look", "at",  "the",  "numbers", "from",
                "2024,",   "and",   "what",      "they",  "mean", "for",  "our", "next", "quarter", "plan."},
               " ");
    return text;
}

const std::string& nonASCIIScript() {
    // In UTF-8 the Cyrillic, Hebrew and Arabic letters here take two bytes each and the Japanese
    // characters three.
    static const std::string text = script({"今日は", "皆さん", "ありがとう", "ございます。", "Привет,",
                                            "друзья!", "Здравствуйте", "שלום", "לכולם", "مرحبا", "بالجميع",
                                            "café", "naïve", "résumé", "数字を", "見て", "みましょう"},
                                           " ");
    return text;
}

// English prose with the odd character from outside ASCII in every paragraph: curly quotes, dashes,
// an ellipsis, accented words and an emoji.
const std::string& mixedScript() {
    static const std::string text =
        script({"“Welcome", "back,”",       "everyone.", "Today",   "we’ll",  "look", "at",    "the",
                "café",     "numbers—from", "2024,",     "and",     "what",   "they", "mean…", "for",
                "our",      "naïve",        "next",      "quarter", "plan 🎉", "it’s", "déjà",  "vu."},
               " ");
    return text;
}

void parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // Keeps the result observable, so the optimizer cannot drop it as unused.
        benchmark::DoNotOptimize(morvane::ScriptParser::parse(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    // Sizes differ between the three texts, so the exact one is reported beside the time.
    state.counters["script_bytes"] = static_cast<double>(text.size());
}

void count(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvane::ScriptParser::count(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void ParseASCII(benchmark::State& state) {
    parse(state, asciiScript());
}
void ParseNonASCII(benchmark::State& state) {
    parse(state, nonASCIIScript());
}
void ParseMixedText(benchmark::State& state) {
    parse(state, mixedScript());
}
void CountASCII(benchmark::State& state) {
    count(state, asciiScript());
}
void CountNonASCII(benchmark::State& state) {
    count(state, nonASCIIScript());
}
void CountMixedText(benchmark::State& state) {
    count(state, mixedScript());
}

} // namespace

// Without a Unit call, times are reported in nanoseconds, the library's default.
BENCHMARK(ParseASCII);
BENCHMARK(ParseNonASCII);
BENCHMARK(ParseMixedText);
BENCHMARK(CountASCII);
BENCHMARK(CountNonASCII);
BENCHMARK(CountMixedText);

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
