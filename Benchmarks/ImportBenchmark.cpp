/*
 * Times the extraction of plain text from RTF and the decoding of raw bytes to text, each on one
 * large regular input and on one of random bytes. An input is built once, in a function-local
 * static initialized before the timed loop, so repeated calls by the benchmark library reuse it.
 * The two shared loops derive throughput from iterations times input size.
 */
#include "MorvaneCore/Import/RTFPlainText.h"
#include "MorvaneCore/Import/detail/ScriptImport.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>

namespace {

// A word processor's paragraph: formatting words, a hexadecimal and a Unicode escape with its
// fallback, a surrogate pair, an ignorable group, raw UTF-8.
std::string rtfDocument(std::size_t size) {
    const std::string paragraph =
        "{\\pard\\plain \\s17\\loch\\sl276\\slmult1\\sb0\\sa140{\\loch\\b Caf\\u233\\'e9\\b0  opening "
        "\\u8212\\'97 next week, na\\u239\\'efvely \\uc0 \\u55357\\uc1 \\u56960\\'3f Zo\xC3\xAB}"
        "{\\*\\bkmkstart p}\\par}\n";
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times New Roman;}}";
    // Only whole paragraphs are added, which keeps the braces balanced; the result therefore
    // passes `size` by up to one paragraph plus the closing brace.
    while (rtf.size() < size) {
        rtf += paragraph;
    }
    // Closes the group that "{\rtf1" opened.
    return rtf + "}";
}

std::string randomBytes(std::size_t size) {
    // The fixed seed gives the same bytes on every run, which keeps timings comparable.
    std::mt19937_64 random(18);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        // The cast keeps the low eight bits of each draw, so any byte value can occur, zero
        // included.
        b = static_cast<char>(random());
    }
    return bytes;
}

void extractPlainTextFromRTF(benchmark::State& state, const std::string& rtf) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvane::RTFPlainText::extractPlainTextFromRTF(rtf));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rtf.size()));
}

void rtfDocument50MB(benchmark::State& state) {
    static const std::string rtf = rtfDocument(50'000'000);
    extractPlainTextFromRTF(state, rtf);
}

// Half the bytes are non-ASCII: nearly every character goes to ICU's segmentation.
void rtfRandomBytes10MB(benchmark::State& state) {
    static const std::string rtf = randomBytes(10'000'000);
    extractPlainTextFromRTF(state, rtf);
}

void decodeText(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvane::ScriptImport::decodeText(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void decodeUTF8Text50MB(benchmark::State& state) {
    static const std::string text = [] {
        std::string made;
        while (made.size() < 50'000'000) {
            // The space after \xA9 also ends the hexadecimal escape; a letter from a to f there
            // would be read as part of it.
            made += "Good evening \xE2\x80\x94 and welcome, caf\xC3\xA9 friends.\r\n";
        }
        return made;
    }();
    decodeText(state, text);
}

// Refused as UTF-8 near the start, read as Mac OS Roman.
void decodeEightBitText50MB(benchmark::State& state) {
    static const std::string text = randomBytes(50'000'000);
    decodeText(state, text);
}

BENCHMARK(rtfDocument50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(rtfRandomBytes10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeUTF8Text50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeEightBitText50MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
