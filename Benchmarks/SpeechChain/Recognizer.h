#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvane::speechchain {

// One result of the streaming recognizer: the words of the current utterance so far (a partial)
// or its last words (a final), at `seconds` of audio.
struct RecognitionResult {
    double seconds = 0;
    int utterance = 0; // counts from 0; a new one starts after each final result
    bool isFinal = false;
    bool inSpeech = false;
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

    // Decodes 16 kHz mono audio `chunkSeconds` at a time. After every chunk it reports a partial
    // result (the current hypothesis, when there is one) and, when speech has just ended, the
    // utterance's final result; the last utterance is finished at the end of the audio.
    void decode(const std::vector<std::int16_t>& samples, double chunkSeconds,
                const std::function<void(const RecognitionResult&)>& report);

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

// The words of a hypothesis text (pocketsphinx separates them by spaces).
std::vector<std::string> hypothesisWords(const char* hypothesis);

} // namespace morvane::speechchain
