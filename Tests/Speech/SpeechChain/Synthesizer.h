#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::speechchain {

// Speech with ground truth: the audio of a sequence of words and, for every word, the time at
// which the synthesizer starts speaking it.
struct SynthesizedSpeech {
    std::vector<std::int16_t> samples; // mono, at `sampleRate`
    int sampleRate = 0;
    std::vector<double> wordStartSeconds; // one per input word; NaN where no mark arrived
};

struct SynthesizerVoice {
    std::string name = "en-us";
    int wordsPerMinute = 150;
    int sentencePauseMilliseconds = 0; // an extra pause after a word that ends a sentence
};

// Speaks `words` with espeak-ng as SSML, a mark before word k, and resamples the audio to
// `targetSampleRate`. Throws std::runtime_error when espeak-ng cannot be initialised or the voice
// is unknown. Not thread-safe: espeak-ng keeps process-wide state.
SynthesizedSpeech synthesize(const std::vector<std::string>& words, const SynthesizerVoice& voice,
                             int targetSampleRate);

// The SSML document that `synthesize` speaks (text escaped, a mark named k before word k, and the
// voice's sentence pause as a break after a word ending in ".", "!" or "?").
std::string markedSSML(const std::vector<std::string>& words, int sentencePauseMilliseconds);

} // namespace morvane::speechchain
