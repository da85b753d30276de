/*
 * Speaks a word list through espeak-ng and recovers when each word starts. The words become one
 * SSML document with numbered marks; while espeak-ng speaks it, the callback gathers samples and
 * mark times in a Capture passed along as user data. Once synthesis is over, the samples are
 * resampled to the wanted rate, while the mark times, being in seconds, are kept unchanged.
 */
#include "SpeechChain/Synthesizer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <espeak-ng/speak_lib.h>
#include <limits>
#include <samplerate.h>
#include <stdexcept>

namespace morvane::speechchain {
namespace {

struct Capture {
    std::vector<std::int16_t> samples;
    std::vector<double> markSeconds;
    int sampleRate = 22050;
};

// Called repeatedly, with a piece of audio and its events each time. The event list has at least
// its terminator, so the first entry can supply the user data even when wave is null.
int onSynthesized(short* wave, int count, espeak_EVENT* events) {
    auto* capture = static_cast<Capture*>(events->user_data);
    if (wave != nullptr && count > 0) {
        capture->samples.insert(capture->samples.end(), wave, wave + count);
    }
    for (espeak_EVENT* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type != espeakEVENT_MARK || event->id.name == nullptr) {
            continue;
        }
        std::size_t index = 0;
        const char* name = event->id.name;
        auto [end, error] = std::from_chars(name, name + std::strlen(name), index);
        // The mark's name is the word's index: "12" at audio position 1500 ms sets entry 12 to
        // 1.5. Names that are no number or lie past the word list are ignored, which keeps the
        // write inside the vector.
        if (error == std::errc() && index < capture->markSeconds.size()) {
            capture->markSeconds[index] = event->audio_position / 1000.0;
        }
    }
    return 0; // go on
}

// Works in a single pass, so the ampersand that starts an entity is not escaped again. Bytes of
// multi-byte UTF-8 characters never equal these ASCII characters and pass through unchanged.
void appendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
}

std::vector<std::int16_t> resample(const std::vector<std::int16_t>& input, int from, int to) {
    if (from == to || input.empty()) {
        return input;
    }
    std::vector<float> in(input.size());
    src_short_to_float_array(input.data(), in.data(), static_cast<int>(input.size()));
    const double ratio = static_cast<double>(to) / from;
    // Room for the rounded-up length plus a margin: 1001 samples from 32000 to 16000 Hz give 501 +
    // 16 = 517. The converter reports how many it really produced, and the result takes that size.
    std::vector<float> out(static_cast<std::size_t>(std::ceil(input.size() * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    if (int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); error != 0) {
        throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(error));
    }
    std::vector<std::int16_t> result(static_cast<std::size_t>(data.output_frames_gen));
    src_float_to_short_array(out.data(), result.data(), static_cast<int>(result.size()));
    return result;
}

} // namespace

namespace {

// Closing quotes and brackets are passed over first, so a word ending in a full stop and a quote
// still counts. An empty word, or one made only of such characters, does not.
bool endsSentence(const std::string& word) {
    const std::size_t last = word.find_last_not_of("\"')]");
    return last != std::string::npos && (word[last] == '.' || word[last] == '!' || word[last] == '?');
}

} // namespace

std::string markedSSML(const std::vector<std::string>& words, int sentencePauseMilliseconds) {
    std::string ssml = "<speak>";
    for (std::size_t k = 0; k < words.size(); ++k) {
        ssml += "<mark name=\"" + std::to_string(k) + "\"/>";
        appendEscaped(ssml, words[k]);
        ssml += ' ';
        // The break comes before the next word's mark, so the pause is not counted as part of that
        // word.
        if (sentencePauseMilliseconds > 0 && endsSentence(words[k])) {
            ssml += "<break time=\"" + std::to_string(sentencePauseMilliseconds) + "ms\"/>";
        }
    }
    ssml += "</speak>";
    return ssml;
}

SynthesizedSpeech synthesize(const std::vector<std::string>& words, const SynthesizerVoice& voice,
                             int targetSampleRate) {
    // Runs once per process and gives the sample rate, or an error value that makes this and every
    // later call throw. The option makes espeak-ng return on failure instead of ending the
    // process.
    static const int nativeRate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 500, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (nativeRate <= 0) {
        throw std::runtime_error("espeak-ng could not be initialised");
    }
    if (espeak_SetVoiceByName(voice.name.c_str()) != EE_OK) {
        throw std::runtime_error("espeak-ng has no voice \"" + voice.name + "\"");
    }
    espeak_SetParameter(espeakRATE, voice.wordsPerMinute, 0);
    espeak_SetSynthCallback(onSynthesized);

    Capture capture;
    capture.sampleRate = nativeRate;
    // Sized before synthesis because the callback only fills existing entries; those without a
    // mark keep NaN.
    capture.markSeconds.assign(words.size(), std::numeric_limits<double>::quiet_NaN());
    const std::string ssml = markedSSML(words, voice.sentencePauseMilliseconds);
    // The size includes the terminating null character.
    if (espeak_Synth(ssml.c_str(), ssml.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakSSML,
                     nullptr, &capture) != EE_OK) {
        throw std::runtime_error("espeak-ng could not speak the text");
    }
    // The callback writes into the local capture, so synthesis must be over before it is read or
    // goes out of scope.
    espeak_Synchronize();

    SynthesizedSpeech speech;
    speech.samples = resample(capture.samples, nativeRate, targetSampleRate);
    speech.sampleRate = targetSampleRate;
    speech.wordStartSeconds = std::move(capture.markSeconds);
    return speech;
}

} // namespace morvane::speechchain
