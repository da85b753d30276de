#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace morvane::speechchain {

// The words a pronunciation dictionary knows (its first column, alternates "word(2)" folded).
std::unordered_set<std::string> dictionaryWords(const std::filesystem::path& dictionary);

// Writes a bigram language model in ARPA form, trained on `sentences` (each a sequence of
// lower-case words; words missing from `vocabulary` are dropped), with absolute discounting and
// back-off to add-one unigrams. It biases a recognizer towards a script's words and word pairs,
// as a host biases its recognizer with a script's phrases.
void writeBigramLanguageModel(const std::vector<std::vector<std::string>>& sentences,
                              const std::unordered_set<std::string>& vocabulary,
                              const std::filesystem::path& path);

} // namespace morvane::speechchain
