/*
 * Turns a script into a bigram model that a recognizer can load. The vocabulary comes from a
 * pronunciation dictionary, so that the model holds no script word the recognizer cannot
 * pronounce. Counts of words and pairs are gathered first, then written as log10 probabilities,
 * each word with the back-off weight that applies to followers never seen after it.
 */
#include "SpeechChain/ScriptLanguageModel.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

namespace morvane::speechchain {

std::unordered_set<std::string> dictionaryWords(const std::filesystem::path& dictionary) {
    std::ifstream in(dictionary);
    if (!in) {
        throw std::runtime_error("cannot read the dictionary " + dictionary.string());
    }
    std::unordered_set<std::string> words;
    for (std::string line; std::getline(in, line);) {
        // Without a space, find returns npos and the whole line is the word; "read(2) R EH D"
        // gives "read(2)", then "read".
        std::string word = line.substr(0, line.find(' '));
        if (auto paren = word.find('('); paren != std::string::npos) {
            word.resize(paren);
        }
        if (!word.empty()) {
            words.insert(word);
        }
    }
    return words;
}

void writeBigramLanguageModel(const std::vector<std::vector<std::string>>& sentences,
                              const std::unordered_set<std::string>& vocabulary,
                              const std::filesystem::path& path) {
    // Taken off every pair count. It must stay below 1, the smallest count, or the logarithm of a
    // pair's probability would be undefined.
    constexpr double discount = 0.5;
    std::map<std::string, double> unigramCounts;
    std::map<std::string, std::map<std::string, double>> bigramCounts;
    double total = 0;
    for (const auto& sentence : sentences) {
        std::string previous = "<s>";
        unigramCounts[previous] += 1;
        for (const std::string& word : sentence) {
            // previous stays as it was, so the neighbours of a dropped word become a pair: "a x b"
            // without x counts "a b".
            if (!vocabulary.contains(word)) {
                continue;
            }
            unigramCounts[word] += 1;
            bigramCounts[previous][word] += 1;
            total += 1;
            previous = word;
        }
        unigramCounts["</s>"] += 1;
        bigramCounts[previous]["</s>"] += 1;
        total += 1;
    }
    const double types = static_cast<double>(unigramCounts.size());
    // The sentence start is never predicted, only used as a history, so it gets probability 0 and
    // is left out of total.
    auto unigram = [&](const std::string& word) {
        return word == "<s>" ? 0.0 : (unigramCounts.at(word) + 1.0) / (total + types);
    };
    std::size_t bigramTotal = 0;
    for (const auto& [history, followers] : bigramCounts) {
        bigramTotal += followers.size();
    }

    std::ofstream out(path);
    out << "\\data\\\nngram 1=" << unigramCounts.size() << "\nngram 2=" << bigramTotal << "\n\n\\1-grams:\n";
    char line[64];
    for (const auto& [word, count] : unigramCounts) {
        const double probability = unigram(word);
        // ARPA files write -99 for a probability of zero, which has no logarithm.
        const double logProbability = probability > 0 ? std::log10(probability) : -99.0;
        double backoff = 0;
        if (auto found = bigramCounts.find(word); found != bigramCounts.end()) {
            double historyCount = 0;
            double seenUnigramMass = 0;
            for (const auto& [next, pairCount] : found->second) {
                historyCount += pairCount;
                seenUnigramMass += unigram(next);
            }
            // The discounted mass is spread over the unseen followers in proportion to their
            // unigrams. For the single sentence "a b", total is 3 and types 4, so unigram(a) is
            // 2/7; after "<s>" the left-over is 0.5 * 1 / 1 = 0.5 and the weight 0.5 / (5/7) =
            // 0.7.
            const double leftOver = discount * static_cast<double>(found->second.size()) / historyCount;
            backoff = std::log10(leftOver / std::max(1e-9, 1.0 - seenUnigramMass));
        }
        // Only numbers pass through the fixed buffer; words go straight to the stream, so their
        // length does not matter.
        std::snprintf(line, sizeof line, "%.6f", logProbability);
        out << line << ' ' << word;
        std::snprintf(line, sizeof line, " %.6f\n", backoff);
        out << line;
    }
    out << "\n\\2-grams:\n";
    for (const auto& [history, followers] : bigramCounts) {
        double historyCount = 0;
        for (const auto& [next, pairCount] : followers) {
            historyCount += pairCount;
        }
        for (const auto& [next, pairCount] : followers) {
            // A pair seen 2 times in 4 gets (2 - 0.5) / 4 = 0.375.
            std::snprintf(line, sizeof line, "%.6f", std::log10((pairCount - discount) / historyCount));
            out << line << ' ' << history << ' ' << next << '\n';
        }
    }
    out << "\n\\end\\\n";
    // Stream errors stick, so a file that could not be opened is reported here too.
    if (!out) {
        throw std::runtime_error("cannot write the language model " + path.string());
    }
}

} // namespace morvane::speechchain
