#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvane::speechchain {

// One report of the streaming recognizer at `seconds` of audio: the words of the current
// utterance so far (a partial), its last words (a final), or a change of its speech signal.
struct RecognitionResult {
    enum class Kind { partial, final, voiceActivity };
    double seconds = 0;
    Kind kind = Kind::partial;
    int utterance = 0;     // counts from 0; a new one starts after each final result
    bool inSpeech = false; // for voiceActivity: speech has started (true) or ended (false)
    std::vector<std::string> words;
};

struct RecognizerModel {
    std::filesystem::path acousticModel;
    std::filesystem::path dictionary;
    std::filesystem::path languageModel; // binary or ARPA n-gram model
};

// The Debian package's US English model: acoustic model, dictionary and general n-gram model.
RecognizerModel stockEnglishModel();

// pocketsphinx decoding audio in fixed chunks. Not thread-safe.
class StreamingRecognizer {
public:
    explicit StreamingRecognizer(const RecognizerModel& model);
    ~StreamingRecognizer();
    StreamingRecognizer(const StreamingRecognizer&) = delete;
    StreamingRecognizer& operator=(const StreamingRecognizer&) = delete;

    // Decodes 16 kHz mono audio `chunkSeconds` at a time. After every chunk it reports a change
    // of the speech signal, then a partial result (the current hypothesis, when there is one) or,
    // when speech has just ended, the utterance's final result; the last utterance is finished
    // at the end of the audio.
    void decode(const std::vector<std::int16_t>& samples, double chunkSeconds,
                const std::function<void(const RecognitionResult&)>& report);

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

// The words of a hypothesis text (pocketsphinx separates them by spaces).
std::vector<std::string> hypothesisWords(const char* hypothesis);

} // namespace morvane::speechchain
