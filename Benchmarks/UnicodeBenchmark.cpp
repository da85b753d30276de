#include "MorvaneCore/Platform/Unicode.h"

#include <benchmark/benchmark.h>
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

} // namespace

// Argument 1: ASCII text; 0: text with non-ASCII characters.
BENCHMARK(characterCount)->ArgName("ascii")->Arg(1)->Arg(0);
BENCHMARK(lowercased)->ArgName("ascii")->Arg(1)->Arg(0);
BENCHMARK(localizedCaseInsensitiveContains)->ArgName("ascii")->Arg(1)->Arg(0);

BENCHMARK_MAIN();
