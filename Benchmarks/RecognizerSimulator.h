#pragma once

// A stand-in for a streaming speech recognizer, for the aligner's benchmarks: it reads a script
// at a chosen rate and produces the cumulative partial results and the final result of every
// utterance, with controllable noise (misheard words, skipped words, fillers, repeats, split and
// merged words, off-script passages and jumps). It also writes English-like scripts of any
// length. Deterministic for a given seed.

#include "MorvaneCore/Alignment/RecognizedToken.h"
#include "MorvaneCore/Alignment/ScriptIndex.h"
#include "MorvaneCore/Platform/UUID.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace morvane::simulation {

struct Options {
    double wordsPerSecond = 2.5;
    // Chance per script word of one of the word-level faults, shared out as: misheard 35%,
    // skipped 20%, filler 20%, repeat 10%, split 7.5%, merged 7.5%.
    double noise = 0.10;
    // Chance per script word that an off-script passage (5 to 15 words) begins before it, and
    // that the speaker jumps 20 to 400 words away from it.
    double passageChance = 0.004;
    double jumpChance = 0.003;
    std::uint32_t seed = 1;
};

struct Update {
    UUID utterance;
    std::vector<RecognizedToken> tokens;
    bool isFinal = false;
    double timestamp = 0;
    // The display word index of the last script word delivered so far (this result or earlier).
    std::int64_t delivered = 0;
    // Script words delivered since the speaker came back from a passage or a jump (1 for the
    // first, up to 8); 0 outside such a recovery.
    std::int64_t sinceResume = 0;
    // Counts recoveries, so that updates can be grouped by the one they belong to.
    std::int64_t recovery = -1;
    // The recovery follows a jump (else an off-script passage, after which the speaker goes on
    // where they left).
    bool afterJump = false;
};

namespace detail {

inline const std::vector<std::string>& functionWords() {
    static const std::vector<std::string> words{
        "the", "a",    "and",   "of",   "to",   "in",    "is",   "that",  "it",   "for",  "on",   "with",
        "as",  "was",  "we",    "you",  "they", "this",  "are",  "be",    "at",   "by",   "from", "or",
        "but", "not",  "have",  "had",  "his",  "her",   "our",  "their", "can",  "will", "when", "what",
        "all", "more", "there", "some", "one",  "about", "into", "than",  "then", "so"};
    return words;
}

inline const std::vector<std::string>& contentWords() {
    static const std::vector<std::string> words{
        "people",    "time",      "year",        "way",        "day",        "world",      "life",
        "hand",      "part",      "child",       "eye",        "woman",      "place",      "work",
        "week",      "case",      "point",       "company",    "number",     "group",      "problem",
        "fact",      "water",     "money",       "story",      "month",      "book",       "night",
        "question",  "business",  "system",      "program",    "government", "school",     "country",
        "family",    "student",   "market",      "history",    "morning",    "evening",    "weather",
        "mountain",  "river",     "village",     "city",       "garden",     "window",     "kitchen",
        "teacher",   "doctor",    "farmer",      "reporter",   "engineer",   "president",  "audience",
        "camera",    "picture",   "music",       "language",   "science",    "research",   "energy",
        "power",     "light",     "sound",       "voice",      "message",    "letter",     "paper",
        "computer",  "network",   "software",    "hardware",   "battery",    "engine",     "vehicle",
        "airport",   "station",   "harbor",      "island",     "forest",     "valley",     "desert",
        "ocean",     "border",    "bridge",      "castle",     "church",     "hospital",   "library",
        "museum",    "theater",   "stadium",     "restaurant", "breakfast",  "dinner",     "coffee",
        "chocolate", "potatoes",  "barley",      "tomatoes",   "vegetables", "medicine",   "health",
        "education", "economy",   "industry",    "product",    "customer",   "service",    "quality",
        "season",    "winter",    "summer",      "autumn",     "spring",     "holiday",    "journey",
        "adventure", "discovery", "experiment",  "theory",     "evidence",   "solution",   "decision",
        "strategy",  "challenge", "opportunity", "important",  "different",  "beautiful",  "difficult",
        "simple",    "quickly",   "slowly",      "carefully",  "together",   "yesterday",  "tomorrow",
        "tonight",   "always",    "never",       "often",      "sometimes",  "really",     "already",
        "travel",    "visit",     "build",       "create",     "remember",   "understand", "believe",
        "discover",  "explain",   "imagine",     "consider",   "continue",   "develop",    "improve",
        "measure",   "protect",   "prepare",     "provide",    "receive",    "return",     "follow",
        "change",    "grow",      "close",       "open",       "begin",      "finish",     "listen",
        "speak",     "write",     "read",        "watch",      "learn",      "teach",      "move",
        "small",     "large",     "early",       "late",       "young",      "old",        "local",
        "national",  "public",    "private",     "modern",     "ancient",    "natural",    "special",
        "notebook",  "database",  "sunflower",   "keyboard",   "headline",   "newspaper",  "weekend",
        "Norway",    "London",    "Paris",       "Amazon",     "Tokyo",      "Berlin",     "Mary",
        "Johnson",   "Peter",     "Elena"};
    return words;
}

inline const std::vector<std::string>& specialWords() {
    static const std::vector<std::string> words{"$5",   "2024", "15%",    "NASA",       "GPU",
                                                "3rd",  "1990", "$1,200", "well-known", "state-of-the-art",
                                                "AT&T", "I/O",  "e-mail", "twenty-one", "COVID-19"};
    return words;
}

inline const std::vector<std::string>& offScriptWords() {
    static const std::vector<std::string> words{
        "sorry",  "hold",    "wait",     "okay",     "yeah",      "right",     "basically", "anyway",
        "folks",  "guess",   "honestly", "actually", "literally", "seriously", "awesome",   "cool",
        "lunch",  "traffic", "phone",    "zebra",    "giraffe",   "pizza",     "guitar",    "rocket",
        "planet", "puppy",   "kitten",   "banana",   "jacket",    "pillow",    "bicycle",   "marble",
        "violin", "yogurt",  "cactus",   "walrus"};
    return words;
}

inline std::string capitalized(std::string word) {
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') {
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
    }
    return word;
}

// A word as a recognizer writes it: no sentence punctuation, case as spoken.
inline std::string spokenForm(const std::string& displayWord) {
    std::string out;
    for (char c : displayWord) {
        if (c != '.' && c != '!' && c != '?' && c != ',' && c != ';' && c != ':' && c != '"') {
            out += c;
        }
    }
    return out.empty() ? displayWord : out;
}

// A misheard spelling that sounds alike: one inner vowel changed, or a consonant doubled.
inline std::string phoneticNeighbour(const std::string& word, std::mt19937& random) {
    static const std::string vowels = "aeiou";
    std::vector<std::size_t> inner;
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (vowels.find(word[i]) != std::string::npos) {
            inner.push_back(i);
        }
    }
    std::string out = word;
    if (!inner.empty() && word.size() >= 4) {
        const std::size_t at = inner[random() % inner.size()];
        char replacement = vowels[random() % vowels.size()];
        if (replacement == out[at]) {
            replacement = vowels[(vowels.find(replacement) + 1) % vowels.size()];
        }
        out[at] = replacement;
    } else if (word.size() >= 2) {
        const std::size_t at = 1 + random() % (word.size() - 1);
        out.insert(at, 1, out[at]);
    }
    return out;
}

} // namespace detail

// A script of `wordCount` display words: sections, paragraphs and sentences of common English
// words (roughly Zipf-distributed), with some numbers, amounts, acronyms and hyphenated words.
inline std::string generateScript(std::size_t wordCount, std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto& function = detail::functionWords();
    const auto& content = detail::contentWords();
    const auto& special = detail::specialWords();
    auto zipf = [&](std::size_t size) {
        // Index i drawn with weight about 1 / (i + 2).
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        const double top = std::log(static_cast<double>(size) + 2.0) - std::log(2.0);
        const auto index = static_cast<std::size_t>(std::exp(u * top + std::log(2.0)) - 2.0);
        return std::min(index, size - 1);
    };
    std::string text;
    std::size_t words = 0;
    std::size_t sentences = 0;
    int section = 1;
    text += "# Section 1\n\n";
    while (words < wordCount) {
        const std::size_t length = std::min<std::size_t>(5 + random() % 12, wordCount - words);
        for (std::size_t i = 0; i < length; ++i) {
            std::string word;
            const unsigned kind = random() % 100;
            if (kind < 42) {
                word = function[zipf(function.size())];
            } else if (kind < 98) {
                word = content[random() % content.size()];
            } else {
                word = special[random() % special.size()];
            }
            if (i == 0) {
                word = detail::capitalized(word);
            }
            if (i + 1 == length) {
                const unsigned end = random() % 10;
                word += end < 8 ? "." : end < 9 ? "?" : "!";
            } else if (random() % 12 == 0) {
                word += ",";
            }
            text += word;
            text += ' ';
            ++words;
        }
        ++sentences;
        if (sentences % 5 == 0) {
            text += "\n\n";
        }
        if (sentences % 30 == 0) {
            text += "## Section " + std::to_string(++section) + "\n\n";
        }
    }
    return text;
}

// What the speaker says, piece by piece, before the pieces are grouped into utterances.
struct Piece {
    std::string text;
    std::int64_t displayWord = -1; // the script word it delivers; -1 for noise
    bool resumes = false;          // the first script word after a passage or a jump
    bool afterJump = false;        // ... and that was a jump
};

inline std::vector<Piece> speakScript(const ScriptIndex& index, const Options& options,
                                      std::mt19937& random) {
    const std::vector<std::string>& words = index.parsed.plainSpokenWords;
    const auto count = static_cast<std::int64_t>(words.size());
    std::uniform_real_distribution<double> chance(0, 1);
    std::vector<Piece> pieces;
    bool resumed = false;
    bool jumped = false;
    auto deliver = [&](std::string text, std::int64_t word) {
        pieces.push_back({std::move(text), word, resumed, jumped});
        resumed = false;
        jumped = false;
    };
    std::int64_t p = 0;
    while (p < count) {
        if (chance(random) < options.passageChance) {
            const int length = 5 + static_cast<int>(random() % 11);
            for (int i = 0; i < length; ++i) {
                const auto& off = detail::offScriptWords();
                pieces.push_back({off[random() % off.size()], -1, false, false});
            }
            resumed = true;
        }
        if (chance(random) < options.jumpChance) {
            const std::int64_t distance = 20 + static_cast<std::int64_t>(random() % 381);
            const std::int64_t target = random() % 2 == 0 ? p + distance : p - distance;
            if (target >= 0 && target < count) {
                p = target;
                resumed = true;
                jumped = true;
            }
        }
        const std::string spoken = detail::spokenForm(words[static_cast<std::size_t>(p)]);
        const double fault = chance(random);
        const double n = options.noise;
        if (fault < n * 0.35) {
            deliver(detail::phoneticNeighbour(spoken, random), p);
        } else if (fault < n * 0.55) {
            // Skipped: nothing said for this word.
        } else if (fault < n * 0.75) {
            pieces.push_back({random() % 2 ? "um" : "uh", -1, false, false});
            deliver(spoken, p);
        } else if (fault < n * 0.85) {
            deliver(spoken, p);
            deliver(spoken, p);
        } else if (fault < n * 0.925 && spoken.size() >= 6) {
            const std::size_t cut = 2 + random() % (spoken.size() - 3);
            pieces.push_back({spoken.substr(0, cut), -1, false, false});
            deliver(spoken.substr(cut), p);
        } else if (fault < n && p + 1 < count) {
            deliver(spoken + detail::spokenForm(words[static_cast<std::size_t>(p + 1)]), p + 1);
            ++p;
        } else {
            deliver(spoken, p);
        }
        ++p;
    }
    return pieces;
}

// Groups the pieces into utterances of 6 to 14 pieces, each heard as cumulative partial results
// (one more piece each) and closed by a final result.
inline std::vector<Update> simulate(const ScriptIndex& index, const Options& options) {
    std::mt19937 random(options.seed);
    const std::vector<Piece> pieces = speakScript(index, options, random);
    std::vector<Update> updates;
    double clock = 1.0;
    std::int64_t delivered = 0;
    std::int64_t recovery = -1;
    bool inRecovery = false;
    bool afterJump = false;
    std::int64_t sinceResume = 0;
    std::size_t next = 0;
    while (next < pieces.size()) {
        const std::size_t length = std::min<std::size_t>(6 + random() % 9, pieces.size() - next);
        const UUID utterance = UUID::random();
        std::vector<RecognizedToken> tokens;
        for (std::size_t i = 0; i < length; ++i) {
            const Piece& piece = pieces[next + i];
            clock += 1.0 / options.wordsPerSecond;
            tokens.push_back(
                RecognizedToken{piece.text, false, std::nullopt, clock, 1.0 / options.wordsPerSecond});
            if (piece.resumes) {
                inRecovery = true;
                afterJump = piece.afterJump;
                sinceResume = 0;
                ++recovery;
            }
            if (piece.displayWord >= 0) {
                delivered = piece.displayWord;
                if (inRecovery && ++sinceResume > 8) {
                    inRecovery = false;
                }
            }
            updates.push_back(Update{utterance, tokens, false, clock, delivered, inRecovery ? sinceResume : 0,
                                     recovery, afterJump});
        }
        std::vector<RecognizedToken> finalTokens = tokens;
        for (RecognizedToken& token : finalTokens) {
            token.isFinal = true;
        }
        clock += 0.05;
        updates.push_back(Update{utterance, std::move(finalTokens), true, clock, delivered,
                                 inRecovery ? sinceResume : 0, recovery, afterJump});
        next += length;
    }
    return updates;
}

} // namespace morvane::simulation
