// The distinctive words and two-word names of a script (acronyms, names, mixed-case,
// alphanumeric, joined and long words), offered to the host application's speech recognizer.

#include "MorvaneCore/Alignment/ScriptIndex.h"
#include "MorvaneCore/Alignment/TextNormalizer.h"
#include "MorvaneCore/Alignment/detail/NormalizerRules.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

namespace morvane {

namespace {

struct WordEntry {
    // Position in the original word list, so a word dropped as empty leaves a gap that the pair
    // pass can detect.
    std::int64_t displayIdx = 0;
    std::string cleaned; // trimmed of the normalizer's outer trim set
    std::string lower;
    bool isSentenceStart = false;
    // Needs cleaned to stay in place: a short string may keep its bytes inside the object, so
    // moving the entry would leave these views dangling.
    std::vector<std::string_view> characters; // of cleaned
};

struct Candidate {
    std::string phrase;
    double score = 0;
    // Index among the kept entries (a pair takes its first word's); breaks ties between equal
    // scores.
    std::int64_t firstSeenOrder = 0;
};

// Only the leading code point decides whether a character is a letter or number; marks that follow
// it are ignored.
char32_t firstCodePoint(std::string_view character) noexcept {
    std::size_t at = 0;
    return Unicode::decodeNext(character, at);
}

// The length is counted in characters, not bytes, so the entry's characters must be filled first.
bool isAcronym(const WordEntry& e) noexcept {
    const std::size_t count = e.characters.size();
    return count >= 2 && count <= 5 && TextNormalizer::detail::isAllCapsAcronym(e.cleaned);
}

// Adds up independent bonuses; 0 means an ordinary word. "McDonald" inside a sentence, seen once,
// gets 3.0 capitalized, 3.8 mixed case, 2.15 for eight letters and 0.4 rare: 9.35. At a sentence
// start it loses the 3.0.
double singleWordScore(const WordEntry& e, std::int64_t frequency) {
    const std::vector<std::string_view>& chars = e.characters;
    const std::size_t count = chars.size();
    bool upperAfterFirst = false;
    bool lowerAfterFirst = false;
    for (std::size_t i = 1; i < count; ++i) {
        upperAfterFirst = upperAfterFirst || Unicode::isUppercaseCharacter(chars[i]);
        lowerAfterFirst = lowerAfterFirst || Unicode::isLowercaseCharacter(chars[i]);
    }
    const bool firstUpper = count > 0 && Unicode::isUppercaseCharacter(chars[0]);
    const bool anyLower = lowerAfterFirst || (count > 0 && Unicode::isLowercaseCharacter(chars[0]));
    bool hasLetter = false;
    bool hasNumber = false;
    bool onlyLettersHyphensApostrophes = true;
    for (std::string_view character : chars) {
        const char32_t codePoint = firstCodePoint(character);
        const bool letter = Unicode::isLetter(codePoint);
        hasLetter = hasLetter || letter;
        hasNumber = hasNumber || Unicode::isNumber(codePoint);
        onlyLettersHyphensApostrophes =
            onlyLettersHyphensApostrophes && (letter || character == "-" || character == "'");
    }
    // More than three characters are required, so "and/or" counts but "A/B" does not.
    const bool joined =
        (e.cleaned.find('-') != std::string::npos || e.cleaned.find('/') != std::string::npos) && count > 3;
    const bool isLong = count >= 8 && onlyLettersHyphensApostrophes;

    double score = 0;
    if (isAcronym(e)) {
        score += 4.0;
    }
    // A capital at a sentence start says nothing about the word, so it earns no bonus there.
    if (!e.isSentenceStart && firstUpper && lowerAfterFirst) {
        score += 3.0; // capitalized
    }
    if (upperAfterFirst && anyLower) {
        score += 3.8; // mixed case
    }
    if (hasLetter && hasNumber) {
        score += 3.4; // alphanumeric
    }
    if (joined) {
        score += 2.6;
    }
    if (isLong) {
        // Eight characters give 2.15, thirteen give 2.9, and from fourteen on the bonus stays at
        // 3.0.
        score += 2 + std::min(0.15 * static_cast<double>(count - 7), 1.0);
    }
    // Rarity only lifts a word that already scored, or every uncommon plain word would gain
    // points.
    if (score > 0 && frequency <= 3) {
        score += 0.4; // rare
    }
    return score;
}

} // namespace

// Cleans the words and counts them regardless of case, collects single words and then adjacent
// capitalized pairs as candidates, and returns the best `limit` phrases. Empty input gives an
// empty list.
std::vector<std::string>
ScriptIndex::extractContextualPhrases(const std::vector<std::string>& words,
                                      const SentenceStarts& sentenceStartDisplayIndices, std::int64_t limit) {
    std::vector<WordEntry> entries;
    std::unordered_map<std::string, std::int64_t> frequency;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string cleaned(TextNormalizer::detail::trimmedOfOuterTrimSet(words[i]));
        if (cleaned.empty()) {
            continue;
        }
        WordEntry entry;
        entry.displayIdx = static_cast<std::int64_t>(i);
        // Has to come before cleaned is moved into the entry.
        entry.lower = Unicode::lowercased(cleaned);
        entry.cleaned = std::move(cleaned);
        entry.isSentenceStart = sentenceStartDisplayIndices.contains(entry.displayIdx);
        ++frequency[entry.lower];
        entries.push_back(std::move(entry));
    }
    // The views point into the entries' own strings, which no longer move.
    for (WordEntry& entry : entries) {
        entry.characters = Unicode::characters(entry.cleaned);
    }

    std::unordered_map<std::string, Candidate> candidates;
    // Keeps one candidate per phrase regardless of case. A later spelling replaces the stored one
    // only with a strictly higher score, and the first-seen order stays that of the first
    // occurrence.
    auto consider = [&](std::string phrase, double score, std::int64_t order) {
        std::string key = Unicode::lowercased(phrase);
        const auto found = candidates.find(key);
        if (found == candidates.end()) {
            candidates.emplace(std::move(key), Candidate{std::move(phrase), score, order});
        } else if (score > found->second.score) {
            found->second.phrase = std::move(phrase);
            found->second.score = score;
        }
    };
    const auto& stopwords = TextNormalizer::stopwords();

    for (std::size_t j = 0; j < entries.size(); ++j) {
        const WordEntry& e = entries[j];
        if (stopwords.contains(e.lower) || e.characters.size() < 2) {
            continue;
        }
        const double score = singleWordScore(e, frequency[e.lower]);
        // The smallest single bonus is 2.15, so this drops just the words that scored 0.
        if (score >= 2.0) {
            consider(e.cleaned, score, static_cast<std::int64_t>(j));
        }
    }

    // Written as j + 1 < size because size - 1 would wrap around when there are no entries.
    for (std::size_t j = 0; j + 1 < entries.size(); ++j) {
        const WordEntry& a = entries[j];
        const WordEntry& b = entries[j + 1];
        // The two words must be neighbours in the script itself, with no dropped word between
        // them, and must not straddle a sentence boundary.
        if (b.displayIdx != a.displayIdx + 1 || b.isSentenceStart) {
            continue;
        }
        // Punctuation is tested on the raw word, since trimming may have removed it from cleaned.
        const std::string& rawA = words[static_cast<std::size_t>(a.displayIdx)];
        if (endsSentence(rawA) || rawA.ends_with(",")) {
            continue;
        }
        if (a.characters.size() < 2 || b.characters.size() < 2 ||
            !Unicode::isUppercaseCharacter(a.characters[0]) ||
            !Unicode::isUppercaseCharacter(b.characters[0]) || stopwords.contains(a.lower) ||
            stopwords.contains(b.lower)) {
            continue;
        }
        // The fixed 3.6 puts a pair above a rare word that is merely capitalized (3.4) and below
        // an acronym (at least 4.0).
        consider(a.cleaned + " " + b.cleaned, 3.6, static_cast<std::int64_t>(j));
    }

    std::vector<Candidate> ranked;
    ranked.reserve(candidates.size());
    // The map yields its entries in no particular order, so the ranking rests entirely on the sort
    // below.
    for (auto& [key, candidate] : candidates) {
        ranked.push_back(std::move(candidate));
    }
    // Score descending, then first seen first: a strict weak order, so the standard sort serves.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Candidate& x, const Candidate& y) {
        if (x.score != y.score) {
            return x.score > y.score;
        }
        return x.firstSeenOrder < y.firstSeenOrder;
    });
    std::vector<std::string> phrases;
    // A negative limit gives no phrases, and one above the number of candidates gives them all.
    const auto take = static_cast<std::size_t>(
        std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(ranked.size())));
    for (std::size_t i = 0; i < take; ++i) {
        phrases.push_back(std::move(ranked[i].phrase));
    }
    return phrases;
}

} // namespace morvane
