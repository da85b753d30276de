/*
 * Feeds 16 kHz audio to a pocketsphinx decoder chunk by chunk and turns its state into a stream of
 * reports. The constructor loads the model; each decode call then runs its own sequence of
 * utterances through that decoder, numbered from 0. A change of the speech signal is reported
 * first. Falling silent closes the utterance with a final result and opens the next one, while
 * other chunks yield a partial when there are words.
 */
#include "SpeechChain/Recognizer.h"

#include <algorithm>
#include <pocketsphinx.h>
#include <sstream>
#include <stdexcept>

namespace morvane::speechchain {

RecognizerModel stockEnglishModel() {
    // The build finds the model where pocketsphinx's package says its models are.
    const std::filesystem::path root = MORVANE_POCKETSPHINX_EN_US_MODEL;
    return {root / "en-us", root / "cmudict-en-us.dict", root / "en-us.lm.bin"};
}

struct StreamingRecognizer::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    // Either pointer can still be null, because the constructor below may throw halfway; decoder_
    // is complete by then, so this destructor still runs and releases what was created.
    ~Decoder() {
        if (ps != nullptr) {
            ps_free(ps);
        }
        if (config != nullptr) {
            cmd_ln_free_r(config);
        }
    }
};

StreamingRecognizer::StreamingRecognizer(const RecognizerModel& model)
    : decoder_(std::make_unique<Decoder>()) {
    // Named strings keep the c_str pointers valid during the call below, whose argument list must
    // end with a null pointer.
    const std::string hmm = model.acousticModel.string();
    const std::string dict = model.dictionary.string();
    const std::string lm = model.languageModel.string();
    decoder_->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                                   "-lm", lm.c_str(), "-logfn", "/dev/null", nullptr);
    if (decoder_->config == nullptr) {
        throw std::runtime_error("pocketsphinx rejected its configuration");
    }
    decoder_->ps = ps_init(decoder_->config);
    if (decoder_->ps == nullptr) {
        throw std::runtime_error("pocketsphinx could not load the model " + lm);
    }
}

// Defined here because unique_ptr needs the complete Decoder to delete it.
StreamingRecognizer::~StreamingRecognizer() = default;

std::vector<std::string> hypothesisWords(const char* hypothesis) {
    std::vector<std::string> words;
    if (hypothesis == nullptr) {
        return words;
    }
    std::istringstream stream(hypothesis);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

void StreamingRecognizer::decode(const std::vector<std::int16_t>& samples, double chunkSeconds,
                                 const std::function<void(const RecognitionResult&)>& report) {
    ps_decoder_t* ps = decoder_->ps;
    const std::size_t chunk = static_cast<std::size_t>(chunkSeconds * 16000);
    int utterance = 0;
    bool inSpeech = false;
    ps_start_utt(ps);
    // Ending the utterance before asking for the hypothesis yields its last words. The number goes
    // up only after the report, so a final carries the same number as its partials; it is sent
    // even when it has no words.
    auto finish = [&](double seconds) {
        ps_end_utt(ps);
        int32 score = 0;
        report({seconds, RecognitionResult::Kind::final, utterance, false,
                hypothesisWords(ps_get_hyp(ps, &score))});
        ++utterance;
    };
    for (std::size_t start = 0; start < samples.size(); start += chunk) {
        // The last chunk may be short: 10000 samples at 0.25 s (4000 samples) a chunk give counts
        // of 4000, 4000 and 2000, the last stamped 0.625.
        const std::size_t count = std::min(chunk, samples.size() - start);
        ps_process_raw(ps, samples.data() + start, count, FALSE, FALSE);
        const double seconds = static_cast<double>(start + count) / 16000.0;
        const bool nowInSpeech = ps_get_in_speech(ps) != 0;
        if (nowInSpeech != inSpeech) {
            inSpeech = nowInSpeech;
            report({seconds, RecognitionResult::Kind::voiceActivity, utterance, inSpeech, {}});
            if (!inSpeech) {
                finish(seconds);
                ps_start_utt(ps);
                // The words have just gone out as a final, so this chunk reports no partial.
                continue;
            }
        }
        int32 score = 0;
        std::vector<std::string> words = hypothesisWords(ps_get_hyp(ps, &score));
        if (!words.empty()) {
            report({seconds, RecognitionResult::Kind::partial, utterance, inSpeech, std::move(words)});
        }
    }
    if (inSpeech) { // the audio ends inside speech: the utterance ends with it
        const double end = static_cast<double>(samples.size()) / 16000.0;
        report({end, RecognitionResult::Kind::voiceActivity, utterance, false, {}});
        finish(end);
    }
}

} // namespace morvane::speechchain
