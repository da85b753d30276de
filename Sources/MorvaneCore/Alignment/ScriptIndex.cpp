/*
 * Builds the searchable form of a script and maps display words to tokens. The text is parsed,
 * sentence starts are collected, each word is normalized into tokens with sound codes, and
 * adjacent tokens are indexed as pairs. Sentence starts come first because both the normalizer and
 * the phrase extraction take them as input. Tokens are appended in word order, which the binary
 * search in tokenIndex relies on.
 */
#include "MorvaneCore/Alignment/ScriptIndex.h"

#include "MorvaneCore/Alignment/DoubleMetaphone.h"
#include "MorvaneCore/Alignment/TextNormalizer.h"
#include "MorvaneCore/ScriptText/ScriptParser.h"

#include <algorithm>
#include <array>
#include <utility>

namespace morvane {

namespace {

// The marks that may follow a sentence's stop: closing quotes and brackets, and the space.
constexpr std::array<std::string_view, 8> closingMarks{"\"", "'", "\u201D", "\u2019", ")", "]", "}", " "};

// `text` without closing marks at either end.
std::string_view trimmedOfClosingMarks(std::string_view text) noexcept {
    // Gives the mark's size in bytes, since the curly quotes take three each; 0 means no mark and
    // ends the loops below.
    auto markAt = [&](bool end) -> std::size_t {
        for (std::string_view mark : closingMarks) {
            if (end ? text.ends_with(mark) : text.starts_with(mark)) {
                return mark.size();
            }
        }
        return 0;
    };
    while (std::size_t size = markAt(false)) {
        text.remove_prefix(size);
    }
    while (std::size_t size = markAt(true)) {
        text.remove_suffix(size);
    }
    return text;
}

bool endsWithStop(std::string_view trimmed) noexcept {
    // A word made only of closing marks is empty by now and ends no sentence.
    if (trimmed.empty()) {
        return false;
    }
    const char last = trimmed.back();
    return last == '.' || last == '!' || last == '?' || last == ':';
}

} // namespace

bool ScriptIndex::endsSentence(std::string_view word) {
    return endsWithStop(trimmedOfClosingMarks(word));
}

ScriptIndex::SentenceStarts ScriptIndex::sentenceStarts(const ParsedScript& parsed) {
    SentenceStarts starts;
    for (const ScriptBlock& block : parsed.blocks) {
        const ScriptBlock::Paragraph* paragraph = block.paragraphValue();
        if (!paragraph) {
            continue;
        }
        bool nextStartsSentence = true;
        for (const ScriptTextRun& run : paragraph->runs) {
            if (const ScriptTextRun::Word* word = run.wordValue()) {
                if (nextStartsSentence) {
                    starts.insert(word->index);
                }
                // A word sets the flag either way, while punctuation below can only raise it.
                // After "Yes", "." and a dash, the next word therefore still starts a sentence.
                nextStartsSentence = endsSentence(word->text);
            } else if (const ScriptTextRun::Punctuation* punctuation = run.punctuationValue()) {
                if (endsSentence(punctuation->text)) {
                    nextStartsSentence = true;
                }
            }
        }
    }
    return starts;
}

ScriptIndex ScriptIndex::build(std::string_view text) {
    ScriptIndex index;
    index.parsed = ScriptParser::parse(text);
    const SentenceStarts starts = sentenceStarts(index.parsed);
    const std::vector<std::string>& words = index.parsed.plainSpokenWords;

    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto displayWordIndex = static_cast<std::int64_t>(i);
        const UTF16Range range =
            i < index.parsed.wordSourceRanges.size() ? index.parsed.wordSourceRanges[i] : UTF16Range{};
        for (NormalizedToken& normalized :
             TextNormalizer::normalizeScriptWord(words[i], starts.contains(displayWordIndex))) {
            // Encodes before normalized is moved into the token. The limit of 6 equals codeLength
            // in the aligner; codes cut at different lengths could fail to compare equal.
            DoubleMetaphone::Code code = DoubleMetaphone::encode(normalized.normalized, 6);
            ScriptToken token;
            // Taken before the push, so the size is the position this token is about to get.
            token.tokenIndex = static_cast<std::int64_t>(index.tokens.size());
            token.displayWordIndex = displayWordIndex;
            token.rawText = words[i];
            token.normalized = std::move(normalized.normalized);
            token.aliases = std::move(normalized.aliases);
            token.metaphonePrimary = std::move(code.primary);
            token.metaphoneSecondary = std::move(code.secondary);
            token.salience = normalized.salience;
            token.utf16Range = range;
            index.tokens.push_back(std::move(token));
        }
    }

    // Written as k + 1 < size because size - 1 would wrap around without tokens. The tokens "to",
    // "be", "to", "be" give "to be" the entries 0 and 2, and "be to" the entry 1.
    for (std::size_t k = 0; k + 1 < index.tokens.size(); ++k) {
        index.bigramIndex[index.tokens[k].normalized + " " + index.tokens[k + 1].normalized].push_back(
            static_cast<std::int64_t>(k));
    }

    index.contextualPhrases = extractContextualPhrases(words, starts, 80);
    return index;
}

std::int64_t ScriptIndex::tokenIndex(std::int64_t displayWordIndex) const noexcept {
    if (tokens.empty()) {
        return 0;
    }
    // If word 2 yields no token, asking for it gives the first token of the next word that has
    // one.
    const auto found = std::lower_bound(
        tokens.begin(), tokens.end(), displayWordIndex,
        [](const ScriptToken& token, std::int64_t word) { return token.displayWordIndex < word; });
    if (found == tokens.end()) {
        return tokens.back().tokenIndex;
    }
    return found->tokenIndex;
}

} // namespace morvane
