#pragma once

#include "MorvaneCore/Alignment/ScriptAligner.h"

#include <sstream>
#include <string>
#include <vector>

namespace morvane {

// Feeds an aligner the way a streaming recognizer does: results of one utterance are cumulative.
struct RecognizerFeed {
    ScriptAligner& aligner;
    UUID utterance = UUID::random();
    double clock = 1.0;

    // `words` is split at spaces; every word of a partial result is tentative.
    AlignmentSnapshot partial(const std::string& words) { return send(words, false); }
    AlignmentSnapshot final(const std::string& words) {
        AlignmentSnapshot snapshot = send(words, true);
        utterance = UUID::random();
        return snapshot;
    }
    AlignmentSnapshot send(const std::string& words, bool isFinal) {
        clock += 0.5; // exact in binary, so tests can compare times
        return aligner.processUpdate(utterance, recognized(words, isFinal), isFinal, clock);
    }
    // Every word of `text` as its own final utterance.
    void finalWords(const std::string& text) {
        std::istringstream in(text);
        for (std::string word; in >> word;) {
            final(word);
        }
    }

    static std::vector<RecognizedToken> recognized(const std::string& words, bool isFinal) {
        std::vector<RecognizedToken> tokens;
        for (const std::string& word : wordsOf(words)) {
            tokens.push_back(RecognizedToken{word, isFinal, std::nullopt, std::nullopt, std::nullopt});
        }
        return tokens;
    }
    // `text` split at white space.
    static std::vector<std::string> wordsOf(const std::string& text) {
        std::vector<std::string> words;
        std::istringstream in(text);
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        return words;
    }
};

} // namespace morvane
