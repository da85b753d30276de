#include "MorvaneCore/Text/LocalizedComparison.h"
#include "MorvaneCore/Text/Unicode.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

// About 4 KB of script-like text: plain ASCII, or the same with accents, curly quotes and emoji.
std::string sample(bool ascii) {
    const std::string sentence =
        ascii ? "Good evening, and welcome to the show. Tonight we talk about the river.\n"
              : "Bonsoir et bienvenue \xE2\x80\x94 \xC2\xAB"
                "caf\xC3\xA9 cr\xC3\xA8me\xC2\xBB, \xC3\xA9t\xC3\xA9 "
                "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD na\xC3\xAFve.\n";
    std::string text;
    while (text.size() < 4096) {
        text += sentence;
    }
    return text;
}

void characterCount(benchmark::State& state) {
    const std::string text = sample(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvane::Unicode::characterCount(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void lowercased(benchmark::State& state) {
    const std::string text = sample(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvane::Unicode::lowercased(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void localizedCaseInsensitiveContains(benchmark::State& state) {
    const bool ascii = state.range(0) != 0;
    const std::string text = sample(ascii);
    const std::string needle = ascii ? "THE OCEAN" : "CAF\xC3\x89 NOIR"; // absent: the whole text is searched
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvane::Unicode::localizedCaseInsensitiveContains(text, needle));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// About 3.7 KB of a realistic script body: English prose with the odd curly quote, dash,
// ellipsis, accented word, emoji (with variation selector and skin tone) and a CJK line.
std::string scriptBody() {
    const char* const lines[] = {
        "Good evening, and welcome back to the show. Tonight we talk about the river and the town.\n",
        "\xE2\x80\x9CIt\xE2\x80\x99s been a long winter,\xE2\x80\x9D she said \xE2\x80\x94 and then, "
        "quietly\xE2\x80\xA6 "
        "nothing.\n",
        "Our guests tonight run a small caf\xC3\xA9 by the old bridge; their na\xC3\xAFve "
        "r\xC3\xA9sum\xC3\xA9 "
        "says it all.\n",
        "Take a breath here. Look up at the camera, smile, and let the pause do the work for you.\n",
        "We\xE2\x80\x99ll be right back after these messages \xE2\x80\x93 stay with us! "
        "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD "
        "\xE2\x9D\xA4\xEF\xB8\x8F\n",
        "The mayor has promised a new footpath along the water by the end of the summer season.\n",
        "\xE4\xBB\x8A\xE5\xA4\xA9\xE7\x9A\x84\xE8\x8A\x82\xE7\x9B\xAE\xE5\x88\xB0\xE6\xAD\xA4\xE7\xBB\x93"
        "\xE6\x9D\x9F\xE3\x80\x82\n",
        "Thanks to everyone who wrote in last week; we read every letter, even the angry ones.\n",
    };
    std::string text;
    for (std::size_t k = 0; text.size() < 3700; ++k) {
        text += lines[k % std::size(lines)];
    }
    return text;
}

// The search of one script body by the MCP tool: argument 1: the needle occurs (near the
// end); 0: it does not, the common case.
void localizedCaseInsensitiveContainsScriptBody(benchmark::State& state) {
    const std::string text = scriptBody();
    const std::string needle = state.range(0) != 0 ? "EVEN THE ANGRY" : "the ocean";
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvane::Unicode::localizedCaseInsensitiveContains(text, needle));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same by ICU's StringSearch alone, for comparison.
void localizedCaseInsensitiveContainsScriptBodyICU(benchmark::State& state) {
    const std::string text = scriptBody();
    const std::string needle = state.range(0) != 0 ? "EVEN THE ANGRY" : "the ocean";
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvane::Unicode::detail::localizedCaseInsensitiveContainsICU(text, needle));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

// Argument 1: ASCII text; 0: text with non-ASCII characters.
BENCHMARK(characterCount)->ArgName("ascii")->Arg(1)->Arg(0);
BENCHMARK(lowercased)->ArgName("ascii")->Arg(1)->Arg(0);
BENCHMARK(localizedCaseInsensitiveContains)->ArgName("ascii")->Arg(1)->Arg(0);

// Argument 1: the needle occurs; 0: it does not.
BENCHMARK(localizedCaseInsensitiveContainsScriptBody)->ArgName("found")->Arg(0)->Arg(1);
BENCHMARK(localizedCaseInsensitiveContainsScriptBodyICU)->ArgName("found")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
